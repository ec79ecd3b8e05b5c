// The frame through real GDI: pages painted into a bitmap, images decoded with
// WIC from the project's own pictures, scrolling, zoom, hit testing and
// partial repaint. The demo pages are painted to out/frame-*.bmp for viewing.
#include "engine/html/Parser.h"
#include "engine/paint/Frame.h"
#include "engine/paint/Gdi.h"

#include "SourcePaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <iterator>
#include <string>
#include <vector>

using namespace pellium;

namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::wstring ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    const int n = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

// A 32-bit top-down bitmap the frame paints into.
struct Canvas {
    int width, height;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    std::uint32_t* pixels = nullptr;
    HGDIOBJ old = nullptr;

    Canvas(int w, int h) : width(w), height(h) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels), nullptr, 0);
        old = SelectObject(dc, bitmap);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    void paint(paint::Frame& frame) {
        const RECT all{0, 0, width, height};
        frame.paint(dc, all);
        GdiFlush();
    }
    std::uint32_t at(int x, int y) const { return pixels[y * width + x] & 0xFFFFFF; }
    // Pixels in a rectangle that are not the given colour.
    int countOther(RECT r, std::uint32_t colour) const {
        int n = 0;
        for (int y = std::max(0L, r.top); y < std::min<LONG>(height, r.bottom); ++y)
            for (int x = std::max(0L, r.left); x < std::min<LONG>(width, r.right); ++x)
                if (at(x, y) != colour) ++n;
        return n;
    }
    void save(const std::string& path) const {
        BITMAPFILEHEADER fh{};
        BITMAPINFOHEADER ih{};
        ih.biSize = sizeof(ih);
        ih.biWidth = width;
        ih.biHeight = -height;
        ih.biPlanes = 1;
        ih.biBitCount = 32;
        fh.bfType = 0x4D42;
        fh.bfOffBits = sizeof(fh) + sizeof(ih);
        fh.bfSize = fh.bfOffBits + static_cast<DWORD>(width * height * 4);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&fh), sizeof(fh));
        out.write(reinterpret_cast<const char*>(&ih), sizeof(ih));
        // GDI leaves the alpha byte at zero; a viewer would show the picture as transparent.
        std::vector<std::uint32_t> opaque(pixels, pixels + static_cast<std::size_t>(width) * height);
        for (std::uint32_t& p : opaque) p |= 0xFF000000u;
        out.write(reinterpret_cast<const char*>(opaque.data()), static_cast<std::streamsize>(opaque.size() * 4));
    }
};

constexpr std::uint32_t kWhite = 0xFFFFFF;

struct Requests : paint::FrameClient {
    std::vector<std::wstring> urls;
    void requestImage(const std::wstring& url) override { urls.push_back(url); }
};

RECT Device(const paint::RectF& r) {
    return {static_cast<LONG>(r.x), static_cast<LONG>(r.y), static_cast<LONG>(r.x + r.width), static_cast<LONG>(r.y + r.height)};
}

}  // namespace

TEST(Frame, PaintsTextWhereItsBoxIs) {
    paint::Frame frame;
    frame.setDocument(html::parseDocument(L"<p id=t>Hello, world</p><p id=e></p>"));
    frame.setViewport(400, 300);
    Canvas canvas(400, 300);
    canvas.paint(frame);
    const auto text = frame.boundingClientRect(*frame.document()->getElementById(L"t"));
    ASSERT_TRUE(text);
    EXPECT_GT(text->width, 300);  // a block spans the body
    EXPECT_GT(canvas.countOther(Device(*text), kWhite), 20);
    // Nothing is drawn below the text.
    EXPECT_EQ(canvas.countOther(RECT{0, static_cast<LONG>(text->y + text->height + 2), 400, 300}, kWhite), 0);
    EXPECT_EQ(frame.hitTest(static_cast<int>(text->x + 5), static_cast<int>(text->y + 5)), frame.document()->getElementById(L"t"));
}

TEST(Frame, ImagesAreAskedForOnceAndDecodedWithWic) {
    Requests client;
    paint::Frame frame(&client);
    frame.setDocument(html::parseDocument(
        L"<img id=a src=items/item5.png><img id=b src='/pics/x.jpg'><img id=c src=broken.png><img id=d src=items/item5.png>",
        L"http://127.0.0.1:8787/Quorvex/index.html"));
    frame.setViewport(400, 200);
    frame.update();
    frame.update();
    EXPECT_EQ(client.urls, (std::vector<std::wstring>{L"http://127.0.0.1:8787/Quorvex/items/item5.png",
                                                       L"http://127.0.0.1:8787/pics/x.jpg",
                                                       L"http://127.0.0.1:8787/Quorvex/broken.png"}));
    frame.provideImage(client.urls[0], ReadFile(QUORVEX_SOURCE_DIR "/resources/items/item5.png"));
    frame.provideImage(client.urls[1], ReadFile(QUORVEX_FIXTURE_DIR "/red.jpg"));
    frame.provideImage(client.urls[2], {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    const RECT damage = frame.update();
    EXPECT_GT(damage.right, damage.left);
    const auto a = frame.boundingClientRect(*frame.document()->getElementById(L"a"));
    const auto c = frame.boundingClientRect(*frame.document()->getElementById(L"c"));
    ASSERT_TRUE(a && c);
    EXPECT_EQ(a->width, 60);
    EXPECT_EQ(a->height, 60);
    EXPECT_EQ(c->width, 0);  // undecodable: no size, nothing drawn, no crash
    Canvas canvas(400, 200);
    canvas.paint(frame);
    EXPECT_GT(canvas.countOther(Device(*a), kWhite), 600);
    const auto b = frame.boundingClientRect(*frame.document()->getElementById(L"b"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->width, 8);
    EXPECT_EQ(b->height, 6);
    const std::uint32_t mid = canvas.at(static_cast<int>(b->x + b->width / 2), static_cast<int>(b->y + b->height / 2));
    EXPECT_GT((mid >> 16) & 0xFF, 200u);  // red, in BGRA
    EXPECT_LT(mid & 0xFF, 60u);
}

TEST(Frame, ScrollAndZoomMoveHitsAndBoxes) {
    std::wstring page = L"<div id=top>top</div>";
    for (int i = 0; i < 100; ++i) page += L"<p>line " + std::to_wstring(i) + L"</p>";
    page += L"<div id=end>end</div>";
    paint::Frame frame;
    frame.setDocument(html::parseDocument(page));
    frame.setViewport(300, 200);
    const int height = frame.contentHeight();
    EXPECT_GT(height, 2000);
    EXPECT_FALSE(frame.scrollTo(-50));
    EXPECT_TRUE(frame.scrollTo(1000000));
    EXPECT_EQ(frame.scrollY(), height - 200);
    dom::Element* end = frame.document()->getElementById(L"end");
    const auto box = frame.boundingClientRect(*end);
    ASSERT_TRUE(box);
    EXPECT_LT(box->y, 200);  // scrolled into view
    EXPECT_GT(box->y, 100);
    EXPECT_EQ(frame.hitTest(static_cast<int>(box->x + 2), static_cast<int>(box->y + 2)), end);

    frame.scrollTo(0);
    frame.setZoom(2);
    EXPECT_GT(frame.contentHeight(), height * 2 - 50);
    const auto top = frame.boundingClientRect(*frame.document()->getElementById(L"top"));
    ASSERT_TRUE(top);
    // Client points are device pixels: twice the CSS position.
    EXPECT_EQ(frame.hitTest(static_cast<int>(top->x * 2 + 4), static_cast<int>(top->y * 2 + 4)),
              frame.document()->getElementById(L"top"));
}

TEST(Frame, ChangesRepaintOnlyTheirArea) {
    paint::Frame frame;
    frame.setDocument(html::parseDocument(L"<p id=a>first</p><p id=b>second</p><p id=c>third</p>"));
    frame.setViewport(400, 300);
    const RECT first = frame.update();
    EXPECT_EQ(first.right - first.left, 400);  // a new document: everything
    EXPECT_EQ(frame.update().right, 0);         // nothing changed since
    dom::Element* b = frame.document()->getElementById(L"b");
    dom::asText(b->firstChild())->setData(L"changed");
    const RECT damage = frame.update();
    const auto box = frame.boundingClientRect(*b);
    ASSERT_TRUE(box);
    EXPECT_LE(damage.top, box->y);
    EXPECT_GE(damage.bottom, box->y + box->height - 1);
    EXPECT_LT(damage.bottom - damage.top, 100);  // the one line, not the page
    // A change in shape (a new line) repaints everything.
    b->appendChild(*frame.document()->createElement(L"br"));
    b->appendChild(*frame.document()->createTextNode(L"more"));
    EXPECT_EQ(frame.update().bottom, 300);
}

TEST(Frame, DemoPagesPaint) {
    for (const char* name : {"index", "equip", "cast"}) {
        SCOPED_TRACE(name);
        paint::Frame frame;
        frame.setDocument(html::parseDocument(ReadText(std::string(QUORVEX_SOURCE_DIR "/web/Quorvex/") + name + ".html"),
                                              L"http://127.0.0.1:8787/Quorvex/"));
        frame.setViewport(1200, 800);
        Canvas canvas(1200, 800);
        canvas.paint(frame);
        // The first text of the body shows where its element's box is.
        dom::Element* first = nullptr;
        for (dom::Node* n = frame.document()->body(); n && !first; n = n->nextInTree(frame.document()->body()))
            if (dom::Text* t = dom::asText(n); t && t->data().find_first_not_of(L" \n\t") != std::wstring::npos)
                first = n->parentElement();
        ASSERT_NE(first, nullptr);
        const auto box = frame.boundingClientRect(*first);
        ASSERT_TRUE(box);
        EXPECT_GT(canvas.countOther(Device(*box), canvas.at(1199, 799)), 50);
        canvas.save(std::string(QUORVEX_OUT_ROOT "/frame-") + name + ".bmp");
    }
}

// The main page's lineup cards, as its script writes them: inline-blocks of inline-blocks.
TEST(Frame, DemoLineupCardsSitSideBySide) {
    paint::Frame frame;
    frame.setDocument(html::parseDocument(ReadText(QUORVEX_SOURCE_DIR "/web/Quorvex/index.html"), L"http://127.0.0.1:8787/Quorvex/"));
    frame.setViewport(1200, 800);
    std::wstring cards;
    for (const wchar_t* name : {L"Iron Vanguard", L"Arcane Storm", L"Shadow Blades"}) {
        cards += L"<div class=\"card\"><h3><span class=\"tier\">S</span>" + std::wstring(name) +
                 L" <span class=\"style\">Frontline</span></h3><div>";
        for (const wchar_t* champ : {L"Braum", L"Leona", L"Taric", L"Poppy", L"Lulu", L"Sona", L"Jinx"})
            cards += L"<span class=\"champ\">" + std::wstring(champ) + L"</span> ";
        cards += L"</div><p>Four tanks soak the first burst while the carry ramps up.</p>"
                 L"<p class=\"items\">Items for Jinx: sword + bow</p><button type=\"button\">Pin</button></div>";
    }
    html::setInnerHtml(*frame.document()->getElementById(L"lineups"), cards);
    std::vector<paint::RectF> boxes;
    for (dom::Node* n = frame.document()->body(); n; n = n->nextInTree(frame.document()->body()))
        if (dom::Element* e = dom::asElement(n); e && e->hasClass(L"card")) boxes.push_back(*frame.boundingClientRect(*e));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].y, boxes[1].y);   // two fit on a line of 1152 px
    EXPECT_GT(boxes[1].x, boxes[0].x + 510);
    EXPECT_GT(boxes[2].y, boxes[0].y + boxes[0].height);  // the third wraps below
    EXPECT_EQ(boxes[0].width, 510 + 2 * 12 + 2);        // width, padding and border
    Canvas canvas(1200, 800);
    canvas.paint(frame);
    canvas.save(QUORVEX_OUT_ROOT "/frame-index-cards.bmp");
}

// Sizes no page should ask for: the frame paints what it can and keeps its numbers in range.
TEST(Frame, AbsurdSizesPaintAndScroll) {
    paint::Frame frame;
    frame.setDocument(html::parseDocument(
        L"<div style='height:1e30px;width:-5px;margin-top:-1e30px;border:1e20px solid red'>a</div>"
        L"<p style='font-size:1e6px;letter-spacing:-1e9px'>b</p><div style='position:absolute;left:1e38px'>c</div>"));
    frame.setViewport(200, 100);
    Canvas canvas(200, 100);
    canvas.paint(frame);
    EXPECT_GE(frame.contentHeight(), 100);
    EXPECT_LE(frame.contentHeight(), 100000000);
    frame.scrollTo(frame.contentHeight());
    canvas.paint(frame);
    EXPECT_NE(frame.hitTest(10, 10), nullptr);
}

// Text is measured and placed as a browser does: vertical metrics from the font's
// tables (the OS/2 typographic ones when the font asks for them, as Wine's Tahoma
// does), advances scaled from the design widths rather than GDI's hinted ones.
// Wine's Tahoma from the fonts-wine package, private to this process: whether a
// prefix lists Wine's own fonts depends on when it was made.
class GdiFonts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        AddFontResourceExW(kTahoma, FR_PRIVATE, nullptr);
        AddFontResourceExW(kTahomaBold, FR_PRIVATE, nullptr);
    }
    static void TearDownTestSuite() {
        RemoveFontResourceExW(kTahoma, FR_PRIVATE, nullptr);
        RemoveFontResourceExW(kTahomaBold, FR_PRIVATE, nullptr);
    }
    static constexpr const wchar_t* kTahoma = L"Z:\\usr\\share\\wine\\fonts\\tahoma.ttf";
    static constexpr const wchar_t* kTahomaBold = L"Z:\\usr\\share\\wine\\fonts\\tahomabd.ttf";
};

TEST_F(GdiFonts, MetricsComeFromTheFontsTables) {
    paint::GdiFonts fonts;
    struct Case {
        const wchar_t* family;
        float size;
        float ascent, descent, lineGap;
    };
    const Case cases[] = {
        {L"Tahoma", 14, 11, 3, 0},  // typographic: 1566, 423, 59 of 2048
        {L"Tahoma", 26, 20, 5, 1},
        {L"Liberation Sans", 16, 14, 3, 1},  // hhea: 1854, 434, 67 of 2048
    };
    for (const Case& c : cases) {
        const layout::FontDesc font{{c.family}, c.size, 400, false};
        if (fonts.faceOf(font) != c.family) {
            ADD_FAILURE() << "font not installed: " << testing::PrintToString(std::wstring(c.family)) << " got " << testing::PrintToString(fonts.faceOf(font));
            continue;
        }
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.family)) + " " + std::to_string(c.size));
        const layout::FontMetrics m = fonts.metrics(font);
        EXPECT_EQ(m.ascent, c.ascent);
        EXPECT_EQ(m.descent, c.descent);
        EXPECT_EQ(m.lineGap, c.lineGap);
    }
}

TEST_F(GdiFonts, WidthsScaleWithTheSizeAndTextIsDrawnAsMeasured) {
    paint::GdiFonts fonts;
    const std::wstring text = L"The item overlay stays on top of the game";
    const layout::FontDesc small{{L"Tahoma"}, 14, 400, false}, large{{L"Tahoma"}, 28, 400, false};
    EXPECT_NEAR(fonts.width(large, text), 2 * fonts.width(small, text), 0.01);

    // The ink of a long run ends where layout says the run ends.
    paint::Frame frame;
    frame.setDocument(html::parseDocument(L"<body style='margin:0'><span id=t style='font:14px Tahoma'>" + text + L" " +
                                          text + L"</span>"));
    frame.setViewport(700, 40);
    Canvas canvas(700, 40);
    canvas.paint(frame);
    const auto box = frame.boundingClientRect(*frame.document()->getElementById(L"t"));
    ASSERT_TRUE(box);
    int inkRight = -1;
    for (int x = 0; x < 700; ++x)
        if (canvas.countOther(RECT{x, 0, x + 1, 40}, kWhite) > 0) inkRight = x;
    EXPECT_NEAR(inkRight, box->x + box->width, 3.0);
}

// Where a face carries an embedded bitmap strike at the size (Wine's Tahoma, 8 to 16 px),
// its glyphs are drawn from the strike and advance by the strike's whole-pixel widths, as a
// browser places them. Wine's bold strikes at 13 and 16 px are the regular glyphs, narrower
// than the bold outlines.
TEST_F(GdiFonts, SizesWithABitmapStrikeAdvanceByIt) {
    paint::GdiFonts fonts;
    const std::wstring text = L"IronVanguard";
    struct Case {
        float size;
        int weight;
        float width;  // the sum of the strike's advances
    };
    const Case cases[] = {{16, 400, 98}, {16, 700, 98}, {13, 700, 78}, {12, 400, 74}, {12, 700, 86}};
    // Less the face's kerning, in design units scaled to the size: Ir, ro and rd -10, Va -94 of 2048.
    constexpr float kKerning = -124.0f / 2048;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " px, weight " + std::to_string(c.weight));
        EXPECT_NEAR(fonts.width({{L"Tahoma"}, c.size, c.weight, false}, text), c.width + kKerning * c.size, 0.001);
    }
    // 14 px has no strike: the bold outlines' design widths, a seventh wider than the regular ones.
    EXPECT_GT(fonts.width({{L"Tahoma"}, 14, 700, false}, text), 1.1f * fonts.width({{L"Tahoma"}, 14, 400, false}, text));
}

// Text is kerned as a browser does by default: the face's pairs (its GPOS `kern` feature)
// narrow a word, within words only (a browser shapes word by word), the same whether the size
// is drawn from outlines or from a bitmap strike; glyphs are drawn where the kerned widths put
// them, and lines break on the kerned widths.
TEST_F(GdiFonts, KerningPairsNarrowWordsAsMeasuredDrawnAndBroken) {
    paint::GdiFonts fonts;
    struct Case {
        const wchar_t* family;
        float size;
        const wchar_t *first, *second;
        float units;  // the pair's kerning, of 2048
    };
    const Case cases[] = {
        {L"Tahoma", 14, L"T", L"a", -227},          // outlines
        {L"Tahoma", 12, L"T", L"a", -227},          // bitmap strike
        {L"Liberation Sans", 16, L"A", L"V", -152},
        {L"Liberation Sans", 16, L"T", L"o", -227},
    };
    for (const Case& c : cases) {
        const layout::FontDesc font{{c.family}, c.size, 400, false};
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.family) + L" " + c.first + c.second) + " at " + std::to_string(c.size));
        if (fonts.faceOf(font) != c.family) {
            ADD_FAILURE() << "font not installed";
            continue;
        }
        const float apart = fonts.width(font, c.first) + fonts.width(font, c.second);
        const std::wstring pair = std::wstring(c.first) + c.second;
        EXPECT_NEAR(fonts.width(font, pair), apart + c.units * c.size / 2048, 0.001);
        // A space between them: no kerning across it.
        const std::wstring spaced = std::wstring(c.first) + L" " + c.second;
        EXPECT_NEAR(fonts.width(font, spaced), apart + fonts.width(font, L" "), 0.001);
        // Drawn where measured: the device advances add up to the kerned width, rounded.
        for (const std::wstring& text : {pair, pair + pair + pair}) {
            const std::vector<INT> dx = fonts.advances(font, text, 1, 0, 0);
            ASSERT_EQ(dx.size(), text.size());
            EXPECT_EQ(std::accumulate(dx.begin(), dx.end(), 0), std::lround(fonts.width(font, text)));
        }
    }

    // A box exactly as wide as two kerned words holds them on one line, where unkerned
    // widths would need two.
    const layout::FontDesc big{{L"Tahoma"}, 26, 400, false};
    const std::wstring word = L"TaTaTa";
    const float kerned = 2 * fonts.width(big, word) + fonts.width(big, L" ");
    float unkerned = fonts.width(big, L" ");
    for (const wchar_t ch : word + word) unkerned += fonts.width(big, std::wstring(1, ch));
    ASSERT_GT(unkerned, std::ceil(kerned) + 5);
    paint::Frame frame;
    frame.setDocument(html::parseDocument(L"<body style='margin:0'><div style='font:26px Tahoma; width:" +
                                          std::to_wstring(static_cast<int>(std::ceil(kerned))) + L"px'><span id=t>" +
                                          word + L" " + word + L"</span></div>"));
    frame.setViewport(400, 200);
    Canvas canvas(400, 200);
    canvas.paint(frame);
    const auto box = frame.boundingClientRect(*frame.document()->getElementById(L"t"));
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->width, kerned, 0.5);
    EXPECT_LT(box->height, 2 * 26.0f);
    // The ink ends where layout says the line ends.
    int inkRight = -1;
    for (int x = 0; x < 400; ++x)
        if (canvas.countOther(RECT{x, 0, x + 1, 200}, kWhite) > 0) inkRight = x;
    EXPECT_NEAR(inkRight, box->x + box->width, 2.0);
}

// Fonts remember the last description they were asked about; asked in turn
// about descriptions that differ in one field only, each must keep its own
// metrics and widths, the same a fresh font cache gives.
TEST_F(GdiFonts, DescriptionsAskedInTurnKeepTheirOwnMeasures) {
    layout::FontDesc base;
    base.families = {L"Tahoma"};
    layout::FontDesc bigger = base, bold = base, italic = base, other = base;
    bigger.size = 32;
    bold.weight = 700;
    italic.italic = true;
    other.families = {L"Courier New", L"monospace"};
    const std::vector<layout::FontDesc> fonts = {base, bigger, bold, italic, other};
    const std::wstring text = L"Wide words measured";
    std::vector<float> alone, alonePx;
    for (const layout::FontDesc& f : fonts) {
        paint::GdiFonts fresh;
        alone.push_back(fresh.width(f, text));
        alonePx.push_back(fresh.metrics(f).ascent);
    }
    EXPECT_GT(alone[1], alone[0] * 1.5f);  // the sizes are really apart
    paint::GdiFonts shared;
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < fonts.size(); ++i) {
            EXPECT_EQ(shared.width(fonts[i], text), alone[i]) << "font " << i << ", round " << round;
            EXPECT_EQ(shared.metrics(fonts[i]).ascent, alonePx[i]) << "font " << i << ", round " << round;
        }
}

// A background image is placed where background-position says and repeated only
// along the axes background-repeat names.
TEST(Frame, BackgroundImagesRepeatAndSitAsAsked) {
    struct Case {
        const wchar_t* background;
        bool first, rightOfFirst, belowFirst, farCorner;  // red (the image) at each probe
    };
    const Case cases[] = {
        {L"url(red.jpg) no-repeat 10px 5px", true, false, false, false},
        {L"url(red.jpg) repeat-x 10px 5px", true, true, false, false},
        {L"url(red.jpg) repeat-y 10px 5px", true, false, true, false},
        {L"url(red.jpg) 10px 5px", true, true, true, true},
        {L"url(red.jpg) no-repeat 100% 100%", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.background)));
        Requests client;
        paint::Frame frame(&client);
        frame.setDocument(html::parseDocument(L"<body style='margin:0'><div style='width:100px;height:50px;background:#00ff00 " +
                                                  std::wstring(c.background) + L"'></div>",
                                              L"http://127.0.0.1/page.html"));
        frame.setViewport(200, 100);
        frame.update();
        ASSERT_EQ(client.urls.size(), 1u);
        frame.provideImage(client.urls[0], ReadFile(QUORVEX_FIXTURE_DIR "/red.jpg"));  // 8 x 6
        Canvas canvas(200, 100);
        canvas.paint(frame);
        auto red = [&](int x, int y) { return ((canvas.at(x, y) >> 16) & 0xFF) > 200 && ((canvas.at(x, y) >> 8) & 0xFF) < 60; };
        EXPECT_EQ(red(13, 8), c.first);
        EXPECT_EQ(red(45, 8), c.rightOfFirst);
        EXPECT_EQ(red(13, 30), c.belowFirst);
        EXPECT_EQ(red(96, 47), c.farCorner);
        EXPECT_FALSE(red(150, 20)) << "nothing outside the box";
    }
}
