// The drawing backend against pixels worked out by hand: coverage of edges,
// fill rules, strokes, gradients, compositing, clips, and the same picture at
// other scales; and input that must neither crash nor run away.
#include "engine/draw/Painter.h"
#include "engine/draw/PathData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

using namespace pellium::draw;

namespace {

int Alpha(const Image& img, int x, int y) { return static_cast<int>(img.at(x, y) >> 24); }
int Red(const Image& img, int x, int y) { return static_cast<int>(img.at(x, y) >> 16 & 255); }
int Green(const Image& img, int x, int y) { return static_cast<int>(img.at(x, y) >> 8 & 255); }
int Blue(const Image& img, int x, int y) { return static_cast<int>(img.at(x, y) & 255); }

double CoverageSum(const Image& img) {
    double sum = 0;
    for (std::uint32_t p : img.pixels) sum += static_cast<double>(p >> 24) / 255;
    return sum;
}

const Paint kBlack = Paint::solid({0, 0, 0, 1});

Path Circle(double cx, double cy, double r) {
    Path p;
    p.ellipse({cx, cy}, r, r, 0, 0, 2 * kPi, false);
    p.close();
    return p;
}

}  // namespace

TEST(Raster, EdgesOnPixelBoundariesAreSharp) {
    Image img(10, 10);
    Path p;
    p.rect(2, 3, 4, 5);
    Painter(img).fill(p, {}, kBlack);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            EXPECT_EQ(Alpha(img, x, y), inside ? 255 : 0) << x << "," << y;
        }
    }
}

TEST(Raster, PartialPixelsGetTheirExactArea) {
    struct Case {
        double x, y, w, h;
        int px, py, alpha;
    } cases[] = {
        {2.5, 2, 3, 4, 2, 3, 128},      // half a column
        {2, 2.25, 3, 4, 3, 2, 191},     // three quarters of a row
        {2.5, 2.5, 3, 3, 2, 2, 64},     // a quarter of a corner pixel
        {2.5, 2.5, 0.25, 0.5, 2, 2, 32},  // a rectangle smaller than a pixel: its area
    };
    for (const Case& c : cases) {
        Image img(10, 10);
        Path p;
        p.rect(c.x, c.y, c.w, c.h);
        Painter(img).fill(p, {}, kBlack);
        EXPECT_NEAR(Alpha(img, c.px, c.py), c.alpha, 1) << c.x << "," << c.y;
    }
}

TEST(Raster, DiagonalEdgeCoversHalfOfEachPixelItCrosses) {
    Image img(8, 8);
    Path p;
    p.moveTo({0, 0});
    p.lineTo({8, 8});
    p.lineTo({0, 8});
    p.close();
    Painter(img).fill(p, {}, kBlack);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(Alpha(img, i, i), 128, 1);
        if (i > 0) {
            EXPECT_EQ(Alpha(img, i - 1, i), 255);
        }
        if (i < 7) {
            EXPECT_EQ(Alpha(img, i + 1, i), 0);
        }
    }
}

TEST(Raster, CircleAreaAndTheSamePictureAtOtherScales) {
    // 96, 120 and 144 pixels per inch: the same circle scaled covers the scaled area.
    for (double scale : {1.0, 1.25, 1.5}) {
        const int size = static_cast<int>(std::ceil(64 * scale));
        Image img(size, size);
        Painter(img).fill(Circle(32.3, 31.7, 20), Matrix::scaling(scale, scale), kBlack);
        const double expected = kPi * 20 * 20 * scale * scale;
        EXPECT_NEAR(CoverageSum(img), expected, expected * 0.003) << scale;
        // On the centre's row the leftmost and rightmost pixels share one pixel's worth of
        // coverage (the fractions of the edges' positions), less the little the curve bends.
        const int cy = static_cast<int>(31.7 * scale);
        EXPECT_NEAR(Alpha(img, static_cast<int>((32.3 - 20) * scale), cy) + Alpha(img, static_cast<int>((32.3 + 20) * scale), cy), 250, 12)
            << scale;
    }
}

TEST(Raster, FillRules) {
    // Two squares turned the same way, one inside the other.
    Path p;
    p.rect(1, 1, 10, 10);
    p.rect(4, 4, 4, 4);
    Image nonzero(12, 12), evenodd(12, 12);
    Painter(nonzero).fill(p, {}, kBlack, {FillRule::NonZero});
    Painter(evenodd).fill(p, {}, kBlack, {FillRule::EvenOdd});
    EXPECT_EQ(Alpha(nonzero, 5, 5), 255);
    EXPECT_EQ(Alpha(evenodd, 5, 5), 0);
    EXPECT_EQ(Alpha(evenodd, 2, 2), 255);
    // The inner square turned the other way is a hole under both rules.
    Path q;
    q.rect(1, 1, 10, 10);
    q.moveTo({4, 4});
    q.lineTo({4, 8});
    q.lineTo({8, 8});
    q.lineTo({8, 4});
    q.close();
    Image holed(12, 12);
    Painter(holed).fill(q, {}, kBlack, {FillRule::NonZero});
    EXPECT_EQ(Alpha(holed, 5, 5), 0);
}

TEST(Raster, ShapesPastTheEdgesAreCut) {
    Image img(10, 10);
    Path p;
    p.rect(-100, -5, 105.5, 1000);
    Painter(img).fill(p, {}, kBlack);
    EXPECT_EQ(Alpha(img, 0, 0), 255);
    EXPECT_EQ(Alpha(img, 4, 9), 255);
    EXPECT_NEAR(Alpha(img, 5, 9), 128, 1);
    EXPECT_EQ(Alpha(img, 6, 9), 0);
}

TEST(Stroke, CapsAndWidth) {
    struct Case {
        LineCap cap;
        int leftmost, rightmost;  // columns fully inked on row 10
    } cases[] = {{LineCap::Butt, 5, 14}, {LineCap::Square, 3, 16}, {LineCap::Round, 4, 15}};
    for (const Case& c : cases) {
        Image img(24, 24);
        Path p;
        p.moveTo({5, 10});
        p.lineTo({15, 10});
        StrokeStyle s;
        s.width = 4;
        s.cap = c.cap;
        Painter(img).stroke(p, {}, s, kBlack);
        EXPECT_EQ(Alpha(img, c.leftmost, 10), 255) << static_cast<int>(c.cap);
        EXPECT_EQ(Alpha(img, c.rightmost, 10), 255) << static_cast<int>(c.cap);
        EXPECT_LT(Alpha(img, c.leftmost - 1, 10), 255) << static_cast<int>(c.cap);
        EXPECT_LT(Alpha(img, c.rightmost + 1, 10), 255) << static_cast<int>(c.cap);
        EXPECT_EQ(Alpha(img, 10, 8), 255);
        EXPECT_EQ(Alpha(img, 10, 7), 0);
        EXPECT_EQ(Alpha(img, 10, 12), 0);
    }
}

TEST(Stroke, JoinsAndMiterLimit) {
    // A right angle at (20, 20): the miter fills the outer corner square, a bevel cuts it.
    auto corner = [](LineJoin join, double limit) {
        Image img(40, 40);
        Path p;
        p.moveTo({5, 20});
        p.lineTo({20, 20});
        p.lineTo({20, 35});
        StrokeStyle s;
        s.width = 8;
        s.join = join;
        s.miterLimit = limit;
        Painter(img).stroke(p, {}, s, kBlack);
        return img;
    };
    const Image miter = corner(LineJoin::Miter, 10), bevel = corner(LineJoin::Bevel, 10), limited = corner(LineJoin::Miter, 1.2),
                round = corner(LineJoin::Round, 10);
    EXPECT_EQ(Alpha(miter, 23, 16), 255);
    EXPECT_EQ(Alpha(bevel, 23, 16), 0);
    EXPECT_EQ(Alpha(limited, 23, 16), 0);  // sqrt(2) > 1.2: beveled
    EXPECT_LT(Alpha(round, 23, 16), 128);
    EXPECT_EQ(Alpha(round, 22, 18), 255);
    EXPECT_EQ(Alpha(bevel, 21, 18), 255);
}

TEST(Stroke, DashesFollowThePatternAndOffset) {
    Image img(40, 6);
    Path p;
    p.moveTo({0, 3});
    p.lineTo({40, 3});
    StrokeStyle s;
    s.width = 2;
    s.dashes = {4, 2, 2};  // odd: 4 2 2 4 2 2
    s.dashOffset = 1;
    Painter(img).stroke(p, {}, s, kBlack);
    // From -1: dash [-1,3) gap [3,5) dash [5,7) gap [7,11) dash [11,13) gap [13,15) dash [15,19)...
    const char* expected = "ooo..oo....oo..oooo";
    for (int x = 0; x < 19; ++x) EXPECT_EQ(Alpha(img, x, 3) == 255, expected[x] == 'o') << x;
}

TEST(Stroke, ScaledWithTheTransform) {
    Image img(40, 40);
    Path p;
    p.moveTo({2, 5});
    p.lineTo({18, 5});
    StrokeStyle s;
    s.width = 1;
    Painter(img).stroke(p, Matrix::scaling(2, 4), s, kBlack);  // 2 px wide in x, 4 px tall
    EXPECT_EQ(Alpha(img, 10, 18), 255);
    EXPECT_EQ(Alpha(img, 10, 21), 255);
    EXPECT_EQ(Alpha(img, 10, 17), 0);
    EXPECT_EQ(Alpha(img, 10, 22), 0);
}

TEST(Paint, Gradients) {
    Image img(101, 3);
    Path p;
    p.rect(0, 0, 101, 3);
    Paint g;
    g.kind = Paint::Kind::Linear;
    g.p0 = {0.5, 0};
    g.p1 = {100.5, 0};
    g.stops = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
    Painter(img).fill(p, {}, g);
    EXPECT_EQ(Red(img, 0, 1), 255);
    EXPECT_EQ(Blue(img, 100, 1), 255);
    EXPECT_NEAR(Red(img, 50, 1), 128, 2);
    EXPECT_NEAR(Blue(img, 50, 1), 128, 2);

    Image r(41, 41);
    Path q;
    q.rect(0, 0, 41, 41);
    Paint radial;
    radial.kind = Paint::Kind::Radial;
    radial.p0 = radial.p1 = {20.5, 20.5};
    radial.r0 = 0;
    radial.r1 = 20;
    radial.stops = {{0, {1, 1, 1, 1}}, {1, {0, 0, 0, 1}}};
    Painter(r).fill(q, {}, radial);
    EXPECT_GT(Red(r, 20, 20), 245);
    EXPECT_NEAR(Red(r, 30, 20), 128, 4);  // halfway out
    EXPECT_EQ(Red(r, 40, 20), 0);         // padded past the edge
    EXPECT_EQ(Red(r, 0, 0), 0);

    Image c(40, 40);
    Paint conic;
    conic.kind = Paint::Kind::Conic;
    conic.p0 = {20, 20};
    conic.stops = {{0, {1, 0, 0, 1}}, {1, {0, 1, 0, 1}}};
    Path all;
    all.rect(0, 0, 40, 40);
    Painter(c).fill(all, {}, conic);
    EXPECT_GT(Red(c, 39, 20), 240);                 // angle 0: the first stop
    EXPECT_NEAR(Green(c, 0, 20), 128, 8);           // half a turn
    EXPECT_NEAR(Green(c, 20, 0), 191, 8);           // three quarters (y grows downwards)
}

TEST(Paint, CompositeOperators) {
    // Destination: opaque blue, or half-transparent blue; source: half-transparent red.
    const std::uint32_t blue = 0xFF0000FF, halfBlue = 0x80000080;
    struct Case {
        Composite op;
        std::uint32_t dst;
        std::uint32_t expected;
    } cases[] = {
        {Composite::SourceOver, blue, 0xFF80007F},
        {Composite::DestinationOver, blue, 0xFF0000FF},
        {Composite::DestinationOver, halfBlue, 0xC0400080},
        {Composite::Copy, blue, 0x80800000},
        {Composite::DestinationOut, blue, 0x7F00007F},
        {Composite::Lighter, blue, 0xFF8000FF},
        {Composite::Multiply, blue, 0xFF00007F},
        {Composite::SourceIn, halfBlue, 0x40400000},
        {Composite::DestinationIn, halfBlue, 0x40000040},
    };
    for (const Case& c : cases) {
        const std::uint32_t got = Blend(c.dst, 0.5f, 0, 0, 0.5f, 1, c.op);
        for (int shift : {0, 8, 16, 24})
            EXPECT_NEAR(static_cast<int>(got >> shift & 255), static_cast<int>(c.expected >> shift & 255), 1)
                << static_cast<int>(c.op) << " channel " << shift;
    }
}

TEST(Paint, ClipAndAlpha) {
    Image img(20, 20);
    Painter painter(img);
    Path clip;
    clip.rect(0, 0, 10, 20);
    const Mask mask = painter.mask(clip, {}, FillRule::NonZero);
    Path p;
    p.rect(0, 0, 20, 20);
    DrawOptions o;
    o.clip = &mask;
    o.alpha = 0.5f;
    painter.fill(p, {}, Paint::solid({0, 1, 0, 1}), o);
    EXPECT_NEAR(Alpha(img, 5, 5), 128, 1);
    EXPECT_NEAR(Green(img, 5, 5), 128, 1);
    EXPECT_EQ(Alpha(img, 15, 5), 0);
    // Copy changes what the shape misses too, inside the clip only.
    Path dot;
    dot.rect(0, 0, 2, 2);
    o.op = Composite::Copy;
    o.alpha = 1;
    painter.fill(dot, {}, Paint::solid({1, 0, 0, 1}), o);
    EXPECT_EQ(Red(img, 1, 1), 255);
    EXPECT_EQ(Alpha(img, 5, 5), 0);
}

TEST(PathData, EveryCommand) {
    struct Case {
        const wchar_t* d;
        bool ok;
        double minX, minY, maxX, maxY;  // bounds of the points (control points included)
    } cases[] = {
        {L"M10 10 L20 10 L20 20z", true, 10, 10, 20, 20},
        {L"m10,10 l10,0 0,10 z", true, 10, 10, 20, 20},
        {L"M0 0H5V6h-1v1", true, 0, 0, 5, 7},
        {L"M0 0C1 2 3 4 5 6S9 10 11 12", true, 0, 0, 11, 12},
        {L"M0 0Q5 10 10 0T20 0", true, 0, -10, 20, 10},
        {L"M0 0A5 5 0 0 1 10 0", true, 0, -5, 10, 0},
        {L"M0 0a5 5 0 1010 0", true, 0, 0, 10, 5},  // flags run together
        {L"M-1.5.5-.5e1 1", true, -5, 0.5, -1.5, 1},  // "-1.5.5" is -1.5 then .5
        {L"M0 0 L10 10 L20 oops 30", false, 0, 0, 10, 10},  // garbage halfway: the part before stays
        {L"L10 10", false, 0, 0, 0, 0},                   // must begin with a move
        {L"M0 0 Z 5 5", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Path p;
        EXPECT_EQ(ParsePathData(c.d, p), c.ok) << std::string(c.d, c.d + wcslen(c.d));
        Point mn, mx;
        if (!p.bounds(mn, mx)) {
            EXPECT_EQ(c.maxX, 0);
            continue;
        }
        EXPECT_NEAR(mn.x, c.minX, 0.01) << std::string(c.d, c.d + wcslen(c.d));
        EXPECT_NEAR(mn.y, c.minY, 0.01);
        EXPECT_NEAR(mx.x, c.maxX, 0.01);
        EXPECT_NEAR(mx.y, c.maxY, 0.01);
    }
}

TEST(BadInput, NothingCrashesOrRunsAway) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Image img(100, 100);
    Painter painter(img);
    const auto start = std::chrono::steady_clock::now();
    Path p;
    p.moveTo({nan, 0});
    p.lineTo({10, inf});
    p.ellipse({50, 50}, inf, inf, 0, 0, 6, false);
    p.arcTo({1, 1}, {2, 2}, nan);
    p.rect(10, 10, 20, 20);
    painter.fill(p, {}, kBlack);
    EXPECT_EQ(Alpha(img, 15, 15), 255);  // the sound parts are drawn
    // A transform of 1e-300 and one of 1e300.
    painter.fill(Circle(50, 50, 40), Matrix::scaling(1e-300, 1e-300), kBlack);
    painter.fill(Circle(50, 50, 40), Matrix::scaling(1e300, 1e300), kBlack);
    StrokeStyle s;
    s.width = 1e300;
    painter.stroke(Circle(50, 50, 40), {}, s, kBlack);
    // A million segments, and a dash pattern far finer than a pixel over a long line.
    Path many;
    many.moveTo({0, 0});
    for (int i = 0; i < 1000000; ++i) many.lineTo({static_cast<double>(i % 100), static_cast<double>((i * 7) % 100)});
    painter.fill(many, {}, kBlack, {FillRule::EvenOdd});
    Path line;
    line.moveTo({0, 50});
    line.lineTo({1e7, 50});
    s.width = 1;
    s.dashes = {1e-3, 1e-3};
    painter.stroke(line, {}, s, kBlack);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20);
    // Path data that is nothing but garbage, and an arc with radii of zero (a line).
    Path g;
    EXPECT_FALSE(ParsePathData(L"\x01\x02 M M M 1e999 0", g));
    Path z;
    EXPECT_TRUE(ParsePathData(L"M0 0 A0 0 0 0 0 10 10", z));
    EXPECT_EQ(z.verbs().back(), Path::Verb::Line);
}
