// Fonts as layout sees them: a description, its metrics and text widths,
// behind one interface. The paint stage implements it with GDI; tests may use
// a fixed-width one so that box dumps stay exact.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellium::layout {

struct FontDesc {
    std::vector<std::wstring> families;  // as the style lists them, generic names included
    float size = 16;                     // CSS px
    int weight = 400;
    bool italic = false;
    friend bool operator==(const FontDesc&, const FontDesc&) = default;
};

struct FontMetrics {
    float ascent = 0;   // px above the baseline
    float descent = 0;  // px below it
    float lineGap = 0;  // what line-height: normal adds
    float xHeight = 0;
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual FontMetrics metrics(const FontDesc& font) = 0;
    // The advance width of the text in px, letter spacing not included.
    virtual float width(const FontDesc& font, std::wstring_view text) = 0;
};

// Every character is 0.5 em wide, ascent 0.8 em, descent 0.2 em: exact numbers for tests.
class FixedMeasurer final : public TextMeasurer {
public:
    FontMetrics metrics(const FontDesc& font) override {
        return {font.size * 0.8f, font.size * 0.2f, 0, font.size * 0.5f};
    }
    float width(const FontDesc& font, std::wstring_view text) override {
        return static_cast<float>(text.size()) * font.size * 0.5f;
    }
};

}  // namespace pellium::layout
