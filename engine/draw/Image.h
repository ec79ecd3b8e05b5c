// Pixels of the drawing backend: premultiplied BGRA in one 32-bit word each
// (0xAARRGGBB), the layout of a 32-bit top-down DIB section, so a finished
// image goes to the screen as it is.
#pragma once

#include <cstdint>
#include <vector>

namespace pellium::draw {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    Image() = default;
    Image(int w, int h) : width(w > 0 && h > 0 ? w : 0), height(w > 0 && h > 0 ? h : 0),
                          pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u) {}
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
    std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
    bool empty() const { return pixels.empty(); }
};

// A coverage mask of the target's size (a clip), 0 to 255.
struct Mask {
    int width = 0, height = 0;
    std::vector<std::uint8_t> alpha;
};

// Unpremultiplied colour with components in [0, 1].
struct ColorF {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const ColorF&, const ColorF&) = default;
};

inline std::uint32_t Pack(float r, float g, float b, float a) {  // premultiplied components in [0, 1]
    auto q = [](float v) { return static_cast<std::uint32_t>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255 + 0.5f); };
    return q(a) << 24 | q(r) << 16 | q(g) << 8 | q(b);
}

}  // namespace pellium::draw
