// SVG in the page: inline <svg> elements and SVG files as images, drawn by
// the SVG renderer into premultiplied images and put on the DC.
#pragma once

#include "engine/css/Style.h"
#include "engine/dom/Node.h"
#include "engine/draw/Canvas2D.h"
#include "engine/draw/Image.h"
#include "engine/layout/Font.h"
#include "engine/svg/Svg.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pellium::paint {

class GdiFonts;

// The renderer's host: styles from `styleOf`, text outlines from the fonts layout uses.
svg::Host SvgHost(GdiFonts& fonts, std::function<const css::ComputedStyle*(const dom::Element&)> styleOf);

// A canvas font from a CSS font: GDI's glyph outlines of the face layout uses, its ascent and descent.
std::shared_ptr<const draw::FontFace> CanvasFont(GdiFonts& fonts, const layout::FontDesc& font);

// An SVG file shown as an image: its own document and styles, drawn at whatever size it
// is shown at (sharp at any zoom), the last drawing kept for the next paint.
class SvgImage {
public:
    // Nullptr when the bytes are not an SVG document.
    static std::unique_ptr<SvgImage> parse(const std::vector<std::uint8_t>& bytes);
    double width() const { return width_; }
    double height() const { return height_; }
    // The picture scaled into w by h device pixels.
    const draw::Image& render(int w, int h, GdiFonts& fonts);

private:
    dom::RefPtr<dom::Document> document_;
    std::unique_ptr<css::DocumentStyle> styles_;
    const dom::Element* root_ = nullptr;
    double width_ = 300, height_ = 150;
    draw::Image cache_;
    int cacheW_ = -1, cacheH_ = -1;
};

// True when the bytes look like an SVG document rather than a raster format.
bool LooksLikeSvg(const std::vector<std::uint8_t>& bytes);

// Puts a premultiplied image on the DC with its top-left corner at (x, y).
void DrawPremultiplied(HDC dc, const draw::Image& image, int x, int y);

// Images larger than this many device pixels are not drawn: a page cannot make the engine
// allocate without bound through an SVG's size.
constexpr long long kMaxVectorPixels = 4096LL * 4096LL;

}  // namespace pellium::paint
