#include "engine/paint/Vector.h"

#include "engine/css/Style.h"
#include "engine/html/Parser.h"
#include "engine/layout/Font.h"
#include "engine/paint/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace pellium::paint {

svg::Host SvgHost(GdiFonts& fonts, std::function<const css::ComputedStyle*(const dom::Element&)> styleOf) {
    svg::Host host;
    host.styleOf = std::move(styleOf);
    host.textPath = [&fonts](const css::ComputedStyle& style, std::wstring_view text, double& advance) {
        return fonts.outline(layout::fontOf(style), text, advance);
    };
    host.fontBox = [&fonts](const css::ComputedStyle& style) {
        const layout::FontMetrics m = fonts.metrics(layout::fontOf(style));
        return std::make_pair(static_cast<double>(m.ascent), static_cast<double>(m.descent));
    };
    return host;
}

std::shared_ptr<const draw::FontFace> CanvasFont(GdiFonts& fonts, const layout::FontDesc& font) {
    auto face = std::make_shared<draw::FontFace>();
    const layout::FontMetrics m = fonts.metrics(font);
    face->ascent = m.ascent;
    face->descent = m.descent;
    face->outline = [&fonts, font](std::wstring_view text, double& advance) { return fonts.outline(font, text, advance); };
    return face;
}

bool LooksLikeSvg(const std::vector<std::uint8_t>& bytes) {
    // Raster formats begin with their signatures; an SVG file with markup, after an
    // optional byte-order mark, white space, an XML declaration or comments.
    const std::size_t n = std::min<std::size_t>(bytes.size(), 4096);
    std::string head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (head.rfind("\xEF\xBB\xBF", 0) == 0) head.erase(0, 3);
    const std::size_t first = head.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || head[first] != '<') return false;
    return head.find("<svg") != std::string::npos;
}

std::unique_ptr<SvgImage> SvgImage::parse(const std::vector<std::uint8_t>& bytes) {
    if (!LooksLikeSvg(bytes)) return nullptr;
    // UTF-8 text through the HTML parser: the <svg> root and everything in it land in the
    // SVG namespace with their names cased as SVG writes them; self-closing tags close.
    std::wstring text;
    text.reserve(bytes.size());
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
    const int wide = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data()), size, nullptr, 0);
    text.resize(static_cast<std::size_t>(std::max(0, wide)));
    if (wide > 0) MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data()), size, text.data(), wide);
    // The XML prolog and doctype would only be comments or bogus tokens to the HTML parser: cut them.
    const std::size_t svgAt = text.find(L"<svg");
    if (svgAt == std::wstring::npos) return nullptr;
    auto image = std::make_unique<SvgImage>();
    image->document_ = dom::Document::create();
    html::DocumentParser parser(*image->document_, L"<!DOCTYPE html><body>" + text.substr(svgAt), {});
    parser.pump();
    for (dom::Node* n = image->document_->firstChild(); n; n = n->nextInTree(image->document_.get()))
        if (const dom::Element* e = dom::asElement(n); e && svg::IsSvgElement(*e, L"svg")) {
            image->root_ = e;
            break;
        }
    if (!image->root_) return nullptr;
    css::StyleInputs inputs;
    image->styles_ = std::make_unique<css::DocumentStyle>(css::computeStyles(*image->document_, inputs));
    const svg::Size s = svg::IntrinsicSize(*image->root_);
    image->width_ = s.width;
    image->height_ = s.height;
    return image;
}

const draw::Image& SvgImage::render(int w, int h, GdiFonts& fonts) {
    if (w == cacheW_ && h == cacheH_) return cache_;
    cacheW_ = w;
    cacheH_ = h;
    cache_ = draw::Image();
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxVectorPixels) return cache_;
    cache_ = draw::Image(w, h);
    const svg::Host host = SvgHost(fonts, [this](const dom::Element& e) { return styles_->styleOf(e); });
    // The file's own width and height are its viewport, stretched to the size it is shown at.
    svg::Render(*root_, width_, height_, draw::Matrix::scaling(w / width_, h / height_), cache_, host);
    return cache_;
}

namespace {

// Whether the DIB's rows run from the top down in memory. GetObject does not keep the sign of
// the height the section was made with (Wine gives it positive), so one pixel is asked: a marker
// written where a top-down row would hold it, read back through GDI. Kept for the last bitmap.
std::optional<bool> RowsTopDown(HDC dc, HGDIOBJ bitmap, const DIBSECTION& dib, const RECT& clip) {
    static HGDIOBJ lastBitmap = nullptr;
    static void* lastBits = nullptr;
    static bool lastTopDown = true;
    if (bitmap == lastBitmap && dib.dsBm.bmBits == lastBits) return lastTopDown;
    const int height = std::abs(dib.dsBm.bmHeight);
    const int px = clip.left, py = clip.top;
    if (px < 0 || py < 0 || px >= dib.dsBm.bmWidth || py >= height || height < 2 || 2 * py + 1 == height) return std::nullopt;
    auto* bits = static_cast<std::uint8_t*>(dib.dsBm.bmBits);
    auto* top = reinterpret_cast<std::uint32_t*>(bits + static_cast<std::size_t>(py) * static_cast<std::size_t>(dib.dsBm.bmWidthBytes)) + px;
    auto* bottom = reinterpret_cast<std::uint32_t*>(bits + static_cast<std::size_t>(height - 1 - py) * static_cast<std::size_t>(dib.dsBm.bmWidthBytes)) + px;
    const std::uint32_t savedTop = *top, savedBottom = *bottom;
    *top = 0x00123456;
    *bottom = 0x00654321;
    const COLORREF seen = GetPixel(dc, px, py);
    *top = savedTop;
    *bottom = savedBottom;
    if (seen == RGB(0x12, 0x34, 0x56)) lastTopDown = true;
    else if (seen == RGB(0x65, 0x43, 0x21)) lastTopDown = false;
    else return std::nullopt;
    lastBitmap = bitmap;
    lastBits = dib.dsBm.bmBits;
    return lastTopDown;
}

// Source-over of premultiplied pixels straight into the DC's 32-bit DIB section (the view's back
// buffer), within its clip rectangle: no bitmap made and selected for each picture. False when the
// DC is not such a target (another bitmap kind, a clip that is not one rectangle, moved origins).
bool BlendIntoDib(HDC dc, const draw::Image& image, int x, int y) {
    HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    DIBSECTION dib{};
    if (!bitmap || GetObjectW(bitmap, sizeof dib, &dib) != static_cast<int>(sizeof dib)) return false;
    if (dib.dsBm.bmBitsPixel != 32 || !dib.dsBm.bmBits || dib.dsBmih.biCompression != BI_RGB) return false;
    POINT viewport{}, window{};
    GetViewportOrgEx(dc, &viewport);
    GetWindowOrgEx(dc, &window);
    if (viewport.x || viewport.y || window.x || window.y || GetGraphicsMode(dc) != GM_COMPATIBLE) return false;
    RECT clip{};
    const int kind = GetClipBox(dc, &clip);
    if (kind == NULLREGION) return true;
    if (kind != SIMPLEREGION) return false;
    GdiFlush();
    const int width = dib.dsBm.bmWidth, height = std::abs(dib.dsBm.bmHeight);
    const std::optional<bool> topDown = RowsTopDown(dc, bitmap, dib, clip);
    if (!topDown) return false;
    const bool bottomUp = !*topDown;
    const int left = std::max({x, static_cast<int>(clip.left), 0}), top = std::max({y, static_cast<int>(clip.top), 0});
    const int right = std::min({x + image.width, static_cast<int>(clip.right), width});
    const int bottom = std::min({y + image.height, static_cast<int>(clip.bottom), height});
    auto* bits = static_cast<std::uint8_t*>(dib.dsBm.bmBits);
    for (int row = top; row < bottom; ++row) {
        auto* dst = reinterpret_cast<std::uint32_t*>(bits + static_cast<std::size_t>(bottomUp ? height - 1 - row : row) *
                                                                 static_cast<std::size_t>(dib.dsBm.bmWidthBytes));
        const std::uint32_t* src = &image.pixels[static_cast<std::size_t>(row - y) * static_cast<std::size_t>(image.width)];
        for (int col = left; col < right; ++col) {
            const std::uint32_t s = src[col - x];
            const std::uint32_t a = s >> 24;
            if (a == 0) continue;
            if (a == 255) {
                dst[col] = s;
                continue;
            }
            const std::uint32_t d = dst[col], k = 255 - a;
            auto mix = [&](int shift) {
                return std::min<std::uint32_t>(255, (s >> shift & 255) + ((d >> shift & 255) * k + 127) / 255) << shift;
            };
            dst[col] = mix(24) | mix(16) | mix(8) | mix(0);
        }
    }
    return true;
}

}  // namespace

void DrawPremultiplied(HDC dc, const draw::Image& image, int x, int y) {
    if (image.empty()) return;
    if (BlendIntoDib(dc, image, x, y)) return;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = image.width;
    bi.bmiHeader.biHeight = -image.height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        return;
    }
    std::memcpy(bits, image.pixels.data(), image.pixels.size() * 4);
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, bitmap);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, x, y, image.width, image.height, src, 0, 0, image.width, image.height, blend);
    SelectObject(src, old);
    DeleteDC(src);
    DeleteObject(bitmap);
}

}  // namespace pellium::paint
