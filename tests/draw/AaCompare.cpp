// The measure that chose the drawing backend: the shapes of aa-shapes.svg drawn
// through GDI+ (anti-aliased, as the engine asks it) and through engine/draw,
// each written as a grey PGM in the current folder (gdiplus.pgm, ours.pgm), to
// compare with Chromium's screenshot of the same SVG (engine/README.md).
#include "engine/draw/Painter.h"
#include "engine/draw/PathData.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>

using namespace pellium::draw;

namespace {

// Both drawings use this size, and Save writes exactly kWidth * kHeight bytes from the pixels it
// is given.
constexpr int kWidth = 200, kHeight = 100;

// Writes a binary "P5" PGM with one byte per pixel, taken from bits 8 to 15 of each 32-bit pixel.
// The shapes are black on white, so a single channel carries the coverage.
bool Save(const char* name, const std::uint32_t* pixels) {
    FILE* f = std::fopen(name, "wb");
    if (!f) return false;
    std::fprintf(f, "P5 %d %d 255\n", kWidth, kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) std::fputc(static_cast<int>(pixels[i] >> 8 & 255), f);  // green
    return std::fclose(f) == 0;
}

bool DrawWithGdiplus() {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = kWidth;
    // A negative height makes the DIB top-down, so row 0 is the top row, the same order that Save
    // reads.
    bi.bmiHeader.biHeight = -kHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    {
        // Graphics lives in its own scope, so it is destroyed before the bits are read.
        Gdiplus::Graphics g(dc);
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        // With the half-pixel offset, pixel centres sit at .5 coordinates.
        g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255)), black(Gdiplus::Color(255, 0, 0, 0));
        g.FillRectangle(&white, 0, 0, kWidth, kHeight);
        g.FillEllipse(&black, 12.3f, 11.7f, 40.0f, 40.0f);
        const Gdiplus::PointF quad[4] = {{70, 80}, {120, 10}, {125, 12}, {77, 84}};
        g.FillPolygon(&black, quad, 4);
        // The quadratic Q160 0 190 60 from (140, 90) as the cubic GDI+ takes.
        Gdiplus::GraphicsPath curve;
        // Each cubic control point lies 2/3 of the way from an end point to the quadratic control
        // point (160, 0). From (140, 90) that is (153.3, 30); from (190, 60) it is (170, 20).
        curve.AddBezier(140.0f, 90.0f, 140 + 2 * 20 / 3.0f, 90 - 2 * 90 / 3.0f, 190 - 2 * 30 / 3.0f, 60 - 2 * 60 / 3.0f, 190.0f, 60.0f);
        curve.CloseFigure();
        g.FillPath(&black, &curve);
        Gdiplus::Pen pen(Gdiplus::Color(255, 0, 0, 0), 1.5f);
        g.DrawLine(&pen, 10.0f, 90.0f, 60.0f, 70.0f);
    }
    // Flushes pending GDI work so the section's memory holds the finished drawing before Save
    // reads it.
    GdiFlush();
    const bool saved = Save("gdiplus.pgm", static_cast<const std::uint32_t*>(bits));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    Gdiplus::GdiplusShutdown(token);
    return saved;
}

bool DrawWithOurs() {
    Image img(kWidth, kHeight);
    // Opaque white background, matching the white rectangle filled through GDI+.
    for (std::uint32_t& p : img.pixels) p = 0xFFFFFFFF;
    Painter painter(img);
    const Paint black = Paint::solid({0, 0, 0, 1});
    Path circle;
    circle.ellipse({32.3, 31.7}, 20, 20, 0, 0, 2 * kPi, false);
    painter.fill(circle, {}, black);
    Path shapes;
    // The same quadrilateral and curve as the GDI+ drawing, given as SVG path data; each Z closes
    // its subpath.
    ParsePathData(L"M70 80 L120 10 L125 12 L77 84 Z M140 90 Q160 0 190 60 Z", shapes);
    painter.fill(shapes, {}, black);
    Path line;
    line.moveTo({10, 90});
    line.lineTo({60, 70});
    StrokeStyle pen;
    pen.width = 1.5;
    painter.stroke(line, {}, pen, black);
    return Save("ours.pgm", img.pixels.data());
}

}  // namespace

// Exits with 0 only when both files were written; if GDI+ fails, && skips the engine's own
// drawing.
int main() { return DrawWithGdiplus() && DrawWithOurs() ? 0 : 1; }
