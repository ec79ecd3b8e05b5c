// The GDI side of painting: fonts (which are also layout's text measurer),
// decoded images, and the backend that replays a display list into an HDC.
#pragma once

#include "engine/draw/Image.h"
#include "engine/draw/Path.h"
#include "engine/layout/Font.h"
#include "engine/paint/ControlText.h"
#include "engine/paint/DisplayList.h"
#include "engine/paint/Kerning.h"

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
//
// Metrics and advances are the font's design values scaled to the size, as a
// browser lays text out: vertical metrics from the font's tables, widths from a
// large reference size (GDI's hinted advances at small sizes run several per
// cent wider), kerned by the face's pairs within each word. Drawing places each
// glyph at those positions.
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
    // Device-pixel advances for drawing the text from device x `x` at a zoom factor:
    // each glyph at its scaled design position, rounded as a whole.
    std::vector<INT> advances(const layout::FontDesc& font, std::wstring_view text, float zoom, float x, float letterSpacing);
    // The glyphs' outlines of the text in CSS px, its baseline's start at (0, 0), for SVG text;
    // `advance` receives the text's width as layout measures it.
    draw::Path outline(const layout::FontDesc& font, std::wstring_view text, double& advance);

private:
    struct Entry {
        HFONT font = nullptr;
        layout::FontMetrics metrics;
        std::unordered_map<std::wstring, float> widths;  // reference entries: widths at the reference size
        // The advances of the face's embedded bitmap strike at this pixel size, by glyph index:
        // its glyphs are drawn from it and advance by its whole-pixel widths. Empty without one.
        std::unordered_map<WORD, int> strike;
        // Reference entries: the face's pair kerning, read when first asked for.
        std::optional<PairKerning> kerning;
        int unitsPerEm = 0;
    };
    Entry& entry(const layout::FontDesc& font, float zoom);
    Entry make(const layout::FontDesc& font, float zoom);
    // The same face at the reference size, whose advances are scaled to any size.
    Entry& reference(const layout::FontDesc& font);
    // The entry of this font at this zoom when its size has a bitmap strike, whose advances
    // its text then takes; else null, and the text takes the reference font's, scaled.
    Entry* strikeEntry(const layout::FontDesc& font, float zoom);
    // The text's width from the design outlines: the reference size's advances, kerned, scaled.
    float designWidth(const layout::FontDesc& font, std::wstring_view text);
    // Where each character ends from the text's start (device px at the zoom) on an entry with a
    // strike: its glyphs by the strike, the others (spaces) by the scaled design advances.
    std::vector<double> strikeEnds(Entry& e, const layout::FontDesc& font, float zoom, std::wstring_view text);
    // The face's kerning from the text's start to after each character, in ems: pairs within a
    // word only, as a browser shapes text word by word. Empty when nothing in the text kerns.
    std::vector<double> kerningSums(const layout::FontDesc& font, std::wstring_view text);
    // Adds that kerning, scaled to the size at the zoom, to the ends of the text's characters.
    void addKerning(std::vector<double>& ends, const layout::FontDesc& font, float zoom, std::wstring_view text);
    bool installed(const std::wstring& face);

    HDC dc_ = nullptr;  // a memory DC for measuring
    std::map<std::wstring, Entry> entries_;
    Entry* last_ = nullptr;  // the entry of lastFont_ at lastZoom_
    layout::FontDesc lastFont_;
    float lastZoom_ = 0;
    Entry* lastReference_ = nullptr;  // the reference entry of lastReferenceFont_
    layout::FontDesc lastReferenceFont_;
    std::unordered_map<std::wstring, bool> installed_;
};

class SvgImage;

// A decoded image: premultiplied BGRA in a DIB section, or an SVG document drawn at the
// size it is shown at (then `bitmap` is null).
struct DecodedImage {
    int width = 0, height = 0;
    HBITMAP bitmap = nullptr;
    std::unique_ptr<SvgImage> svg;
    DecodedImage();
    ~DecodedImage();
};

// Decodes SVG, PNG, JPEG (and whatever else WIC knows) from bytes; nullptr when it cannot.
std::unique_ptr<DecodedImage> decodeImage(const std::vector<std::uint8_t>& bytes);

struct PaintParams {
    float zoom = 1;
    float scrollY = 0;  // CSS px
    RECT dirty{};       // device pixels
    const EditState* edit = nullptr;  // the control being edited: its selection and caret
    // Inline <svg>: the picture of an item drawn into `width` by `height` device pixels whose
    // top-left corner is at device (left, top); null or empty draws nothing.
    std::function<const draw::Image*(const DisplayItem& item, int left, int top, int width, int height)> vector;
};

// Replays the list; items outside the dirty rectangle are skipped.
void replay(HDC dc, const DisplayList& list, const PaintParams& params, GdiFonts& fonts,
            const std::function<const DecodedImage*(const std::wstring& url)>& imageOf);

}  // namespace pellium::paint
