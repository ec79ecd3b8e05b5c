// The canvas 2D context in C++: read back through getImageData as script
// would, its PNG decoded by Windows' own codecs, and its errors and limits.
#include "engine/draw/Canvas2D.h"
#include "engine/draw/PathData.h"
#include "engine/paint/Gdi.h"
#include "engine/paint/Vector.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using namespace pellium::draw;

namespace {

// Reads one pixel through getImageData, as script would, and returns its four RGBA bytes in the 0
// to 255 range.
std::array<int, 4> Rgba(const Canvas2D& c, int x, int y) {
    const ImageData d = c.getImageData(x, y, 1, 1);
    return {d.data[0], d.data[1], d.data[2], d.data[3]};
}

// Transparent black, what any untouched pixel reads as.
const std::array<int, 4> kClear{0, 0, 0, 0};

}  // namespace

TEST(Canvas, FillRectStateAndTransforms) {
    Canvas2D c(100, 100);
    c.setFillStyle(Paint::solid({1, 0, 0, 1}));
    c.fillRect(10, 10, 20, 20);
    EXPECT_EQ(Rgba(c, 15, 15), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(Rgba(c, 35, 15), kClear);
    // save and restore bring back both the fill style and the transform, so the next red rectangle
    // lands unshifted.
    c.save();
    c.translate(50, 0);
    c.setFillStyle(Paint::solid({0, 0, 1, 1}));
    c.fillRect(10, 10, 20, 20);
    c.restore();
    EXPECT_EQ(Rgba(c, 65, 15), (std::array<int, 4>{0, 0, 255, 255}));
    c.fillRect(10, 50, 20, 20);  // restored: red, no translation
    EXPECT_EQ(Rgba(c, 15, 55), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(Rgba(c, 65, 55), kClear);
    // setTransform replaces the matrix instead of multiplying it, and the NaN rotation leaves it
    // unchanged.
    c.setTransform(2, 0, 0, 2, 0, 0);
    EXPECT_EQ(c.getTransform(), (Matrix{2, 0, 0, 2, 0, 0}));
    c.rotate(std::numeric_limits<double>::quiet_NaN());  // ignored
    EXPECT_EQ(c.getTransform(), (Matrix{2, 0, 0, 2, 0, 0}));
    c.clearRect(0, 0, 10, 10);  // 20 x 20 pixels under the transform
    EXPECT_EQ(Rgba(c, 15, 15), kClear);
    // The cleared area covers pixels 0 to 20 under the scale of 2, so (25, 25) inside the red
    // square at 10 to 30 keeps its colour.
    EXPECT_EQ(Rgba(c, 25, 25), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(Canvas, PathsArcsAndHitTests) {
    Canvas2D c(100, 100);
    c.beginPath();
    c.arc(50, 50, 30, 0, 2 * kPi, false);
    c.fill();
    EXPECT_EQ(Rgba(c, 50, 50)[3], 255);
    // The circle of radius 30 around (50, 50) spans y 20 to 80, so (50, 15) lies outside it.
    EXPECT_EQ(Rgba(c, 50, 15)[3], 0);
    EXPECT_TRUE(c.isPointInPath(50, 50));
    EXPECT_FALSE(c.isPointInPath(5, 5));
    c.setLineWidth(10);
    // (50, 83) is 33 from the centre, inside the stroke band 25 to 35 for width 10; the centre is
    // not on the stroke.
    EXPECT_TRUE(c.isPointInStroke(50, 83));
    EXPECT_FALSE(c.isPointInStroke(50, 50));
    // Even-odd against nonzero on a Path2D from SVG path data.
    Path ring;
    // Both squares are traced in the same direction, so (30, 30) has winding 2: filled under
    // nonzero, a hole under even-odd.
    ASSERT_TRUE(ParsePathData(L"M0 0H60V60H0Z M20 20H40V40H20Z", ring));
    EXPECT_TRUE(c.isPointInPath(ring, 30, 30, FillRule::NonZero));
    EXPECT_FALSE(c.isPointInPath(ring, 30, 30, FillRule::EvenOdd));
    CanvasError error = CanvasError::None;
    // Errors come back through the optional out-parameter: a negative radius gives IndexSize, and
    // five corner radii give Range.
    c.arc(0, 0, -1, 0, 1, false, &error);
    EXPECT_EQ(error, CanvasError::IndexSize);
    error = CanvasError::None;
    c.roundRect(0, 0, 10, 10, {1, 2, 3, 4, 5}, &error);
    EXPECT_EQ(error, CanvasError::Range);
    // arcTo rounds a corner: the corner's own pixel stays empty, the edges are filled.
    Canvas2D r(60, 60);
    r.beginPath();
    r.moveTo(10, 50);
    // The arc replaces the sharp corner at (10, 10) with a curve of radius 20, leaving the pixel
    // just inside the corner unfilled.
    r.arcTo(10, 10, 50, 10, 20);
    r.lineTo(50, 10);
    r.lineTo(50, 50);
    r.closePath();
    r.fill();
    EXPECT_EQ(Rgba(r, 11, 11)[3], 0);
    EXPECT_EQ(Rgba(r, 12, 45)[3], 255);
    EXPECT_EQ(Rgba(r, 45, 12)[3], 255);
}

TEST(Canvas, CompositingAlphaClipAndShadow) {
    Canvas2D c(60, 60);
    c.setFillStyle(Paint::solid({0, 0, 1, 1}));
    c.fillRect(0, 0, 30, 30);
    // DestinationOver draws underneath existing pixels, so red shows only where the canvas was
    // still empty.
    c.setGlobalCompositeOperation(Composite::DestinationOver);
    c.setFillStyle(Paint::solid({1, 0, 0, 1}));
    c.fillRect(0, 0, 60, 30);
    EXPECT_EQ(Rgba(c, 10, 10), (std::array<int, 4>{0, 0, 255, 255}));  // blue stays on top
    EXPECT_EQ(Rgba(c, 40, 10), (std::array<int, 4>{255, 0, 0, 255}));
    c.setGlobalCompositeOperation(Composite::SourceOver);
    c.setGlobalAlpha(0.5);
    c.setGlobalAlpha(7);  // ignored
    // An alpha outside 0 to 1 is ignored, so the earlier 0.5 is kept.
    EXPECT_EQ(c.globalAlpha(), 0.5);
    c.setFillStyle(Paint::solid({0, 1, 0, 1}));
    c.fillRect(0, 40, 10, 10);
    // Half alpha gives alpha 128 with green still at 255, so getImageData returns colours
    // unpremultiplied.
    EXPECT_EQ(Rgba(c, 5, 45), (std::array<int, 4>{0, 255, 0, 128}));
    c.setGlobalAlpha(1);
    c.save();
    c.beginPath();
    c.rect(0, 0, 20, 60);
    c.clip();
    c.fillRect(0, 52, 60, 8);
    c.restore();
    EXPECT_EQ(Rgba(c, 10, 55)[3], 255);
    // Only x below 20 was inside the clip, and restore drops the clip for later drawing.
    EXPECT_EQ(Rgba(c, 30, 55)[3], 0);
    // A shadow offset without blur: the shape's copy in the shadow colour, under the shape.
    Canvas2D s(60, 60);
    // From the tests, the arguments after the colour are blur, then the x and y offsets. Here the
    // shadow lands at 25 to 45, under the shape but clear of (50, 10).
    s.setShadow({0, 0, 0, 1}, 0, 20, 20);
    s.setFillStyle(Paint::solid({1, 1, 0, 1}));
    s.fillRect(5, 5, 20, 20);
    EXPECT_EQ(Rgba(s, 10, 10), (std::array<int, 4>{255, 255, 0, 255}));
    EXPECT_EQ(Rgba(s, 40, 40), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(Rgba(s, 50, 10), kClear);
    // With blur the shadow's edge is soft.
    Canvas2D b(60, 60);
    b.setShadow({0, 0, 0, 1}, 8, 0, 0);
    b.fillRect(20, 20, 20, 20);
    // (17, 30) is 3 pixels outside the square, so a blur of 8 gives it partial, not full or zero,
    // alpha.
    const int edge = Rgba(b, 17, 30)[3];
    EXPECT_GT(edge, 10);
    EXPECT_LT(edge, 200);
}

TEST(Canvas, ImageDataRoundTripsAndIgnoresTheState) {
    Canvas2D c(10, 10);
    ImageData d = Canvas2D::createImageData(2, 2);
    ASSERT_EQ(d.data.size(), 16u);
    const std::uint8_t pixels[16] = {10, 20, 30, 255, 200, 100, 50, 255, 0, 0, 0, 0, 1, 2, 3, 255};
    std::copy(pixels, pixels + 16, d.data.begin());
    c.translate(5, 5);
    c.setGlobalAlpha(0.1);
    // putImageData ignores the transform and global alpha, so the bytes come back exactly, the
    // fully transparent pixel included.
    c.putImageData(d, 3, 4);
    const ImageData back = c.getImageData(3, 4, 2, 2);
    EXPECT_EQ(back.data, d.data);
    // Outside the canvas reads as transparent black; negative sizes read the rectangle flipped.
    const ImageData outside = c.getImageData(-5, -5, 3, 3);
    EXPECT_EQ(outside.data, std::vector<std::uint8_t>(36, 0));
    // The size of -2 counts back from (5, 6), giving x 3 to 5 and y 4 to 6, the same rectangle
    // that was written.
    const ImageData flipped = c.getImageData(5, 6, -2, -2);
    EXPECT_EQ(flipped.data, d.data);
    CanvasError error = CanvasError::None;
    // A zero width gives IndexSize, while a size too large to allocate gives Range.
    c.getImageData(0, 0, 0, 5, &error);
    EXPECT_EQ(error, CanvasError::IndexSize);
    error = CanvasError::None;
    c.getImageData(0, 0, 1e9, 1e9, &error);
    EXPECT_EQ(error, CanvasError::Range);
    // Canvases too large to hold, or of no size, have no pixels and draw nothing.
    Canvas2D huge(100000, 100000), none(0, 0);
    // The oversized canvas gets no pixels and reports width 0; drawing on it does nothing.
    EXPECT_EQ(huge.width(), 0);
    huge.fillRect(0, 0, 10, 10);
    none.fillRect(0, 0, 10, 10);
    EXPECT_EQ(none.toDataUrl(), "data:,");
}

TEST(Canvas, DrawImageForms) {
    Image src(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src.at(x, y) = (x < 2) == (y < 2) ? 0xFFFF0000u : 0xFF0000FFu;  // red/blue quadrants
    Canvas2D c(40, 40);
    // With smoothing off, the scaled copies keep hard edges, so single pixels can be checked
    // exactly.
    c.setImageSmoothingEnabled(false);
    c.drawImage(src, 0, 0);
    EXPECT_EQ(Rgba(c, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(Rgba(c, 3, 0), (std::array<int, 4>{0, 0, 255, 255}));
    c.drawImage(src, 10, 10, 20, 20);  // scaled five times
    EXPECT_EQ(Rgba(c, 15, 15), (std::array<int, 4>{255, 0, 0, 255}));
    // At scale 5, (15, 15) maps to source (1, 1), red, and (25, 15) to source (3, 1), blue.
    EXPECT_EQ(Rgba(c, 25, 15), (std::array<int, 4>{0, 0, 255, 255}));
    // The source rectangle x 2 to 4, y 0 to 2 is the blue quadrant, stretched over 30 to 40.
    c.drawImage(src, 2, 0, 2, 2, 30, 30, 10, 10);  // the top-right (blue) quadrant only
    EXPECT_EQ(Rgba(c, 31, 31), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(Rgba(c, 38, 38), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST(Canvas, PngDecodesToTheSamePixels) {
    Canvas2D c(37, 5);  // a width whose rows are not a multiple of four bytes
    c.setFillStyle(Paint::solid({0.2f, 0.4f, 0.6f, 1}));
    c.fillRect(0, 0, 20, 5);
    c.setFillStyle(Paint::solid({1, 0, 0, 0.5f}));
    c.fillRect(20, 0, 17, 5);
    const std::vector<std::uint8_t> png = c.toPng();
    const auto decoded = pellium::paint::decodeImage(png);  // Windows' codec, not ours
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 37);
    EXPECT_EQ(decoded->height, 5);
    DIBSECTION dib{};
    ASSERT_EQ(GetObjectW(decoded->bitmap, sizeof dib, &dib), static_cast<int>(sizeof dib));
    const auto* px = static_cast<const std::uint32_t*>(dib.dsBm.bmBits);
    // The decoded DIB rows are 37 pixels of 4 bytes with no padding, so row 2, column 5 is index 2
    // * 37 + 5. Its raw value must equal the canvas's own pixel.
    EXPECT_EQ(px[2 * 37 + 5], c.image().at(5, 2));
    // The top byte is alpha; the half-transparent red decodes to 128, give or take 1.
    EXPECT_NEAR(static_cast<int>(px[2 * 37 + 30] >> 24), 128, 1);
    EXPECT_EQ(c.toDataUrl().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
}

TEST(Canvas, TextInTheHostsFont) {
    pellium::paint::GdiFonts fonts;
    pellium::layout::FontDesc desc;
    desc.families = {L"sans-serif"};
    desc.size = 20;
    Canvas2D c(200, 60);
    // No font is set yet, so the width is 0.
    EXPECT_EQ(c.measureText(L"Hello").width, 0);  // no font: nothing measured or drawn
    c.setFont(pellium::paint::CanvasFont(fonts, desc));
    const TextMetrics m = c.measureText(L"Hello");
    EXPECT_NEAR(m.width, fonts.width(desc, L"Hello"), 0.01);  // the width layout gives the same text
    EXPECT_GT(m.actualBoundingBoxAscent, 10);
    EXPECT_LT(m.actualBoundingBoxAscent, m.fontBoundingBoxAscent + 1);
    // Ink only within [x, x + width] for the alignments, the text's left edge where they put it.
    auto inkColumns = [&](TextAlign align, double x, std::optional<double> maxWidth) {
        c.clearRect(0, 0, 200, 60);
        c.setTextAlign(align);
        c.fillText(L"Hello", x, 40, maxWidth);
        int first = -1, last = -1;
        for (int px = 0; px < 200; ++px)
            for (int py = 0; py < 60; ++py)
                if (Rgba(c, px, py)[3] > 128) {
                    if (first < 0) first = px;
                    last = px;
                    break;
                }
        return std::make_pair(first, last);
    };
    const auto left = inkColumns(TextAlign::Left, 100, std::nullopt);
    EXPECT_GE(left.first, 100);
    EXPECT_LE(left.second, 100 + static_cast<int>(m.width) + 1);
    const auto right = inkColumns(TextAlign::Right, 100, std::nullopt);
    EXPECT_LE(right.second, 101);
    EXPECT_GE(right.first, 100 - static_cast<int>(m.width) - 1);
    const auto centre = inkColumns(TextAlign::Center, 100, std::nullopt);
    EXPECT_NEAR((centre.first + centre.second) / 2.0, 100, 4);
    // The maxWidth of 20 squeezes the text, so its ink must end by column 31: x 10, plus 20, plus
    // one for rounding.
    const auto squeezed = inkColumns(TextAlign::Left, 10, 20.0);
    EXPECT_LE(squeezed.second, 31);
    c.setTextBaseline(TextBaseline::Top);  // the text hangs below y
    c.clearRect(0, 0, 200, 60);
    c.setTextAlign(TextAlign::Left);
    c.fillText(L"Hello", 10, 5);
    int topInk = 60;
    for (int py = 0; py < 60 && topInk == 60; ++py)
        for (int px = 0; px < 200; ++px)
            if (Rgba(c, px, py)[3] > 128) {
                topInk = py;
                break;
            }
    // With the Top baseline, the highest ink is expected between rows 5 and 15, just below y.
    EXPECT_GE(topInk, 5);
    EXPECT_LT(topInk, 15);
}
