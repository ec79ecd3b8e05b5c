// Text as outlines for SVG: the glyphs' TrueType curves from GDI, unhinted,
// read at a large size and scaled, placed at the advances layout measures.
#include "engine/paint/Gdi.h"

#include <cmath>

namespace pellium::paint {

namespace {

constexpr float kOutlineSize = 256;  // px of the font the curves are read from

double Fixed(const FIXED& f) { return f.value + f.fract / 65536.0; }

}  // namespace

draw::Path GdiFonts::outline(const layout::FontDesc& desc, std::wstring_view text, double& advance) {
    draw::Path path;
    advance = 0;
    if (text.empty() || !(desc.size > 0)) return path;
    layout::FontDesc big = desc;
    big.size = kOutlineSize;
    HFONT font = this->font(big, 1);
    HGDIOBJ old = SelectObject(dc_, font);
    const double scale = desc.size / kOutlineSize;
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    double x = 0;
    std::vector<std::uint8_t> buffer;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t ch = text[i];
        GLYPHMETRICS gm{};
        const DWORD size = GetGlyphOutlineW(dc_, ch, GGO_NATIVE | GGO_UNHINTED, &gm, 0, nullptr, &identity);
        if (size != GDI_ERROR && size > 0 && size < (1u << 20)) {
            buffer.assign(size, 0);
            if (GetGlyphOutlineW(dc_, ch, GGO_NATIVE | GGO_UNHINTED, &gm, size, buffer.data(), &identity) != GDI_ERROR) {
                // y grows upwards in the outline; the baseline is at y = 0.
                auto pt = [&](const POINTFX& p) { return draw::Point{x + Fixed(p.x) * scale, -Fixed(p.y) * scale}; };
                std::size_t at = 0;
                while (at + sizeof(TTPOLYGONHEADER) <= size) {
                    const auto* header = reinterpret_cast<const TTPOLYGONHEADER*>(buffer.data() + at);
                    if (header->cb < sizeof(TTPOLYGONHEADER) || at + header->cb > size) break;
                    draw::Point current = pt(header->pfxStart);
                    path.moveTo(current);
                    std::size_t c = at + sizeof(TTPOLYGONHEADER);
                    while (c + sizeof(TTPOLYCURVE) - sizeof(POINTFX) <= at + header->cb) {
                        const auto* curve = reinterpret_cast<const TTPOLYCURVE*>(buffer.data() + c);
                        const std::size_t n = curve->cpfx;
                        if (c + 4 + n * sizeof(POINTFX) > at + header->cb) break;
                        if (curve->wType == TT_PRIM_LINE) {
                            for (std::size_t k = 0; k < n; ++k) path.lineTo(current = pt(curve->apfx[k]));
                        } else if (curve->wType == TT_PRIM_QSPLINE) {
                            // A chain of quadratic pieces whose on-curve points lie midway between controls.
                            for (std::size_t k = 0; k + 1 < n; ++k) {
                                const draw::Point control = pt(curve->apfx[k]);
                                const draw::Point end = k + 2 < n ? (control + pt(curve->apfx[k + 1])) * 0.5 : pt(curve->apfx[k + 1]);
                                path.quadTo(control, end);
                                current = end;
                            }
                        } else if (curve->wType == TT_PRIM_CSPLINE) {
                            for (std::size_t k = 0; k + 2 < n; k += 3)
                                path.cubicTo(pt(curve->apfx[k]), pt(curve->apfx[k + 1]), current = pt(curve->apfx[k + 2]));
                        }
                        c += 4 + n * sizeof(POINTFX);
                    }
                    path.close();
                    at += header->cb;
                }
            }
        }
        x += (size != GDI_ERROR ? gm.gmCellIncX : 0) * scale;
    }
    SelectObject(dc_, old);
    // The advance layout gives the whole text (its design widths, kerned), so anchors match.
    advance = width(desc, text);
    if (!(advance > 0)) advance = x;
    return path;
}

}  // namespace pellium::paint
