// The GDI side of painting: fonts (which are also layout's text measurer),
// decoded images, and the backend that replays a display list into an HDC.
#pragma once

#include "engine/layout/Font.h"
#include "engine/paint/DisplayList.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pellium::paint {

// Fonts by description and pixel size. Families are tried in order; generic
// names map to installed faces; a family that is not installed falls back to
// the next, then to a face that is (Tahoma ships with Wine).
class GdiFonts final : public layout::TextMeasurer {
public:
    GdiFonts();
    ~GdiFonts() override;
    GdiFonts(const GdiFonts&) = delete;
    GdiFonts& operator=(const GdiFonts&) = delete;

    layout::FontMetrics metrics(const layout::FontDesc& font) override;
    float width(const layout::FontDesc& font, std::wstring_view text) override;
    // The font at a zoom factor, for drawing; owned here.
    HFONT font(const layout::FontDesc& font, float zoom);
    // The installed face a description resolves to.
    std::wstring faceOf(const layout::FontDesc& font);

private:
    struct Entry {
        HFONT font = nullptr;
        layout::FontMetrics metrics;
        std::unordered_map<std::wstring, float> widths;
    };
    Entry& entry(const layout::FontDesc& font, float zoom);
    Entry make(const layout::FontDesc& font, float zoom);
    bool installed(const std::wstring& face);

    HDC dc_ = nullptr;  // a memory DC for measuring
    std::map<std::wstring, Entry> entries_;
    Entry* last_ = nullptr;  // the entry of lastFont_ at lastZoom_
    layout::FontDesc lastFont_;
    float lastZoom_ = 0;
    std::unordered_map<std::wstring, bool> installed_;
};

// A decoded image: premultiplied BGRA in a DIB section.
struct DecodedImage {
    int width = 0, height = 0;
    HBITMAP bitmap = nullptr;
    ~DecodedImage();
};

// Decodes PNG, JPEG (and whatever else WIC knows) from bytes; nullptr when it cannot.
std::unique_ptr<DecodedImage> decodeImage(const std::vector<std::uint8_t>& bytes);

struct PaintParams {
    float zoom = 1;
    float scrollY = 0;  // CSS px
    RECT dirty{};       // device pixels
};

// Replays the list; items outside the dirty rectangle are skipped.
void replay(HDC dc, const DisplayList& list, const PaintParams& params, GdiFonts& fonts,
            const std::function<const DecodedImage*(const std::wstring& url)>& imageOf);

}  // namespace pellium::paint
