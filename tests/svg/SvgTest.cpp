// SVG from markup to pixels: documents parsed by the HTML parser, styled by the
// cascade, drawn by the SVG renderer; the frame's boxes and display list for
// inline svg; and hostile documents that must stay bounded.
#include "engine/css/Style.h"
#include "engine/html/Parser.h"
#include "engine/paint/Frame.h"
#include "engine/paint/Gdi.h"
#include "engine/paint/Vector.h"
#include "engine/svg/Svg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace pellium;

namespace {

// Holds one parsed document with its computed styles and the fonts that text drawing uses. The
// constructor parses and then styles, so render() works straight away. restyle() has to run again
// whenever a style input changes, such as which element is hovered, because render() reads
// whatever `styles` holds at the time.
struct Page {
    dom::RefPtr<dom::Document> doc = dom::Document::create(L"http://127.0.0.1/page.html");
    std::unique_ptr<css::DocumentStyle> styles;
    paint::GdiFonts fonts;

    explicit Page(const std::wstring& html, dom::Element* hovered = nullptr) {
        // The whole markup goes to one parser and gets one pump. restyle runs right after, so this
        // single pump must leave the tree built.
        html::DocumentParser parser(*doc, html, {});
        parser.pump();
        restyle(hovered);
    }
    // Builds a fresh cascade and replaces the old one. The host that render() creates looks up
    // styles through `styles` on every call, so a render after this sees the new cascade.
    void restyle(dom::Element* hovered = nullptr) {
        css::StyleInputs in;
        in.states.hover = hovered;
        styles = std::make_unique<css::DocumentStyle>(css::computeStyles(*doc, in));
    }
    // Walks the document in tree order and returns the index-th svg element, nested ones included.
    // `i` only advances on svg matches, because the `&&` chain stops before `i++` for any other
    // node. Asking for an index past the last svg throws instead of returning a reference.
    dom::Element& svg(int index = 0) {
        int i = 0;
        for (dom::Node* n = doc->firstChild(); n; n = n->nextInTree(doc.get()))
            if (dom::Element* e = dom::asElement(n); e && svg::IsSvgElement(*e, L"svg") && i++ == index) return *e;
        throw std::runtime_error("no svg");
    }
    // The image is the intrinsic size times the scale, rounded up, so 40x40 at 1.25 gives 50x50.
    // The renderer still gets the unscaled size plus a scaling matrix, so each scale draws the
    // same picture with more pixels.
    draw::Image render(int index = 0, double scale = 1) {
        dom::Element& e = svg(index);
        const svg::Size size = svg::IntrinsicSize(e);
        draw::Image img(static_cast<int>(std::ceil(size.width * scale)), static_cast<int>(std::ceil(size.height * scale)));
        // The style callback captures `this`, so the Page must outlive the host. Here it does,
        // because the host is local to render().
        const svg::Host host = paint::SvgHost(fonts, [this](const dom::Element& el) { return styles->styleOf(el); });
        svg::Render(e, size.width, size.height, draw::Matrix::scaling(scale, scale), img, host);
        return img;
    }
};

// #rrggbbaa of a pixel, unpremultiplied back (exact for opaque pixels).
std::string Pixel(const draw::Image& img, int x, int y) {
    const std::uint32_t p = img.at(x, y);
    const unsigned a = p >> 24;
    // Undoes premultiplication, rounding to nearest: channel*255/alpha. For example a=0x80 and
    // c=0x80 give (32640+64)/128 = 255, so half-opaque red reads back as #ff000080. A zero alpha
    // yields 0 for every channel.
    auto un = [a](unsigned c) { return a ? (c * 255 + a / 2) / a : 0u; };
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", un(p >> 16 & 255), un(p >> 8 & 255), un(p & 255), a);
    return buf;
}

}  // namespace

// Under the HTML parser, SVG elements and attributes keep their mixed case (viewBox,
// linearGradient, gradientUnits, clipPathUnits). The same attribute name on a div is lower-cased.
TEST(SvgParse, ElementsAndAttributesKeepSvgCase) {
    Page page(L"<body><svg viewBox='0 0 10 10' preserveAspectRatio='none'><defs><linearGradient id=g "
              L"gradientUnits=userSpaceOnUse gradientTransform='rotate(1)'/><clipPath id=c clipPathUnits=objectBoundingBox/>"
              L"</defs><rect/></svg><div viewbox=x></div></body>");
    dom::Element& s = page.svg();
    EXPECT_EQ(s.ns(), dom::Namespace::Svg);
    EXPECT_TRUE(s.hasAttribute(L"viewBox"));
    EXPECT_TRUE(s.hasAttribute(L"preserveAspectRatio"));
    const dom::Element* defs = s.firstElementChild();
    ASSERT_TRUE(defs);
    const dom::Element* g = defs->firstElementChild();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->localName(), L"linearGradient");
    EXPECT_TRUE(g->hasAttribute(L"gradientUnits"));
    EXPECT_TRUE(g->hasAttribute(L"gradientTransform"));
    EXPECT_EQ(g->nextElementSibling()->localName(), L"clipPath");
    EXPECT_TRUE(g->nextElementSibling()->hasAttribute(L"clipPathUnits"));
    // HTML elements keep lower-cased attribute names.
    EXPECT_TRUE(page.doc->body()->lastChild() && dom::asElement(page.doc->body()->lastChild())->hasAttribute(L"viewbox"));
}

// Several cases pin down specific rules. An rx of 20 on a 40-wide rect rounds the corner fully, so
// (1,1) stays empty. An evenodd path with an inner square leaves a hole at (20,20). The
// group-opacity case expects alpha 0x80 where two blue rects overlap. If opacity were applied to
// each child, the overlap would be 1-0.5*0.5 = 0.75, or about 0xbf. A url() with no target falls
// back to the colour after it, or paints nothing if there is none.
TEST(SvgRender, ShapesPaintsAndProperties) {
    // Each case: markup inside a 40x40 svg, a pixel, its colour.
    struct Case {
        const wchar_t* markup;
        int x, y;
        const char* expected;
    } cases[] = {
        {L"<rect x=10 y=10 width=20 height=20 fill=#ff0000 />", 15, 15, "#ff0000ff"},
        {L"<rect x=10 y=10 width=20 height=20 fill=#ff0000 />", 5, 5, "#00000000"},
        {L"<rect width=40 height=40 />", 20, 20, "#000000ff"},  // fill defaults to black
        {L"<rect width=40 height=40 rx=20 fill=blue />", 1, 1, "#00000000"},  // fully rounded corner
        {L"<circle cx=20 cy=20 r=10 fill=lime />", 20, 20, "#00ff00ff"},
        {L"<circle cx=20 cy=20 r=10 fill=lime />", 31, 20, "#00000000"},
        {L"<ellipse cx=20 cy=20 rx=18 ry=4 fill=navy />", 35, 20, "#000080ff"},
        {L"<line x1=0 y1=20 x2=40 y2=20 stroke=#00ff00 stroke-width=4 />", 20, 19, "#00ff00ff"},
        {L"<polygon points='0,0 40,0 0,40' fill=teal />", 5, 5, "#008080ff"},
        {L"<polyline points='0,0 40,40' stroke=red stroke-width=6 fill=none />", 20, 20, "#ff0000ff"},
        {L"<path d='M0 0H40V40H0z M10 10H30V30H10z' fill-rule=evenodd fill=#123456 />", 20, 20, "#00000000"},
        {L"<path d='M0 0H40V40H0z M10 10H30V30H10z' fill-rule=evenodd fill=#123456 />", 5, 20, "#123456ff"},
        {L"<rect width=40 height=40 fill=#ff0000 fill-opacity=0.5 />", 20, 20, "#ff000080"},
        {L"<g opacity=0.5><rect width=40 height=40 fill=#0000ff /><rect width=20 height=40 fill=#0000ff /></g>", 10, 10, "#0000ff80"},
        {L"<g fill=#00ff00><g><rect width=40 height=40 /></g></g>", 20, 20, "#00ff00ff"},  // inherited
        {L"<rect width=40 height=40 fill=#00ff00 transform='translate(20 0)' />", 10, 10, "#00000000"},
        {L"<rect width=40 height=40 fill=#00ff00 transform='translate(20 0)' />", 30, 10, "#00ff00ff"},
        {L"<rect width=40 height=40 style='fill:#0000ff' fill=#ff0000 />", 20, 20, "#0000ffff"},  // CSS beats attributes
        {L"<rect width=40 height=40 display=none />", 20, 20, "#00000000"},
        {L"<rect width=40 height=40 fill='url(#nothing) #ff00ff' />", 20, 20, "#ff00ffff"},
        {L"<rect width=40 height=40 fill='url(#nothing)' />", 20, 20, "#00000000"},
        {L"<path d='M0 0H40V20H0z M0 30 L oops' fill=#00ff00 />", 20, 10, "#00ff00ff"},  // drawn up to the error
    };
    // Each case builds a fresh page, so no style or element carries over from one case to the
    // next.
    for (const Case& c : cases) {
        Page page(std::wstring(L"<body><svg width=40 height=40>") + c.markup + L"</svg></body>");
        // Copies the wide markup element by element into a narrow string so a failure names its
        // case.
        EXPECT_EQ(Pixel(page.render(), c.x, c.y), c.expected) << std::string(c.markup, c.markup + wcslen(c.markup));
    }
}

// A 10x10 viewBox goes into a 100x50 viewport. With meet, the scale is min(10,5) = 5, giving a
// 50x50 square. xMid places it at x 25..75 (ink at 30, none at 20 or 80), xMin at 0..50, and xMax
// at 50..100. With none, the content stretches to fill everything. With slice, the scale is max =
// 10, giving 100x100 centred at y -25..75, so (50,0) is inked.
TEST(SvgRender, ViewBoxAndAspectRatio) {
    struct Case {
        const wchar_t* par;
        int x, y;
        bool inked;
    } cases[] = {
        {L"xMidYMid meet", 20, 25, false}, {L"xMidYMid meet", 30, 25, true}, {L"xMidYMid meet", 80, 25, false},
        {L"xMinYMid meet", 10, 25, true},  {L"xMinYMid meet", 60, 25, false}, {L"xMaxYMax meet", 90, 25, true},
        {L"none", 5, 25, true},            {L"none", 95, 25, true},           {L"xMidYMid slice", 50, 0, true},
    };
    for (const Case& c : cases) {
        Page page(std::wstring(L"<body><svg width=100 height=50 viewBox='0 0 10 10' preserveAspectRatio='") + c.par +
                  L"'><rect width=10 height=10 fill=#000 /></svg></body>");
        // Only a fully opaque pixel counts as inked; edge pixels with partial alpha count as
        // empty.
        EXPECT_EQ(page.render().at(c.x, c.y) >> 24 == 255, c.inked) << std::string(c.par, c.par + wcslen(c.par)) << " " << c.x;
    }
}

// svg 0 is the zero-size sheet that holds the symbols, so render(1..3) are the three uses.
// currentColor resolves from the span around each using svg, not from where the symbol is defined.
// The plain rect has no fill of its own and takes its fill from the outer svg's class. Both href
// and xlink:href are followed.
TEST(SvgRender, SpriteIconsTakeCurrentColorFromWhereTheyAreUsed) {
    Page page(L"<style>.red{color:#ff0000} .blue{color:#0000ff} .filled{fill:#00ff00}</style><body>"
              L"<svg width=0 height=0><symbol id=dot viewBox='0 0 10 10'><circle cx=5 cy=5 r=5 fill=currentColor /></symbol>"
              L"<symbol id=sq viewBox='0 0 10 10'><rect width=10 height=10 /></symbol></svg>"
              L"<span class=red><svg width=20 height=20><use href='#dot' /></svg></span>"
              L"<span class=blue><svg width=20 height=20><use xlink:href='#dot' /></svg></span>"
              L"<svg width=20 height=20 class=filled><use href='#sq' /></svg></body>");
    EXPECT_EQ(Pixel(page.render(1), 10, 10), "#ff0000ff");
    EXPECT_EQ(Pixel(page.render(2), 10, 10), "#0000ffff");
    EXPECT_EQ(Pixel(page.render(3), 10, 10), "#00ff00ff");  // fill inherited from the svg through the use
}

// The second render only differs because restyle ran with the svg as the hovered element.
// Rendering again without restyle would still show blue.
TEST(SvgRender, HoverStylesApply) {
    const std::wstring html = L"<style>svg rect{fill:#0000ff} svg:hover rect{fill:#ff0000}</style><body>"
                              L"<svg width=10 height=10><rect width=10 height=10 /></svg></body>";
    Page page(html);
    EXPECT_EQ(Pixel(page.render(), 5, 5), "#0000ffff");
    page.restyle(&page.svg());
    EXPECT_EQ(Pixel(page.render(), 5, 5), "#ff0000ff");
}

// #g uses the default bounding-box direction, left to right, going from red to blue. The clip path
// keeps x 0..50, so the rect is opaque at x=40 and empty at x=60. #h inherits #g's stops through
// href, and its x2=0 y2=1 turns the gradient top to bottom.
TEST(SvgRender, GradientsAndClipPaths) {
    Page page(L"<body><svg width=100 height=20><defs><linearGradient id=g><stop offset=0 stop-color=#ff0000 />"
              L"<stop offset=1 stop-color=#0000ff /></linearGradient><linearGradient id=h href='#g' x2=0 y2=1 />"
              L"<clipPath id=c><rect width=50 height=20 /></clipPath></defs>"
              L"<rect width=100 height=20 fill='url(#g)' /></svg>"
              L"<svg width=100 height=20><rect width=100 height=20 fill='url(#g)' clip-path='url(#c)' /></svg>"
              L"<svg width=20 height=100><rect width=20 height=100 fill='url(#h)' /></svg></body>");
    const draw::Image a = page.render(0);
    // `>>` binds tighter than `&`, so this reads the red channel. Pixels here are opaque, so the
    // premultiplied values equal the plain ones.
    EXPECT_GT(a.at(1, 10) >> 16 & 255, 245u);
    EXPECT_GT(a.at(98, 10) & 255, 245u);
    // At x=50 of 100 the blend is about halfway, so red is near 128. The tolerance of 4 allows for
    // interpolation and rounding.
    EXPECT_NEAR(static_cast<int>(a.at(50, 10) >> 16 & 255), 128, 4);
    const draw::Image b = page.render(1);
    EXPECT_EQ(b.at(40, 10) >> 24, 255u);
    EXPECT_EQ(b.at(60, 10) >> 24, 0u);
    const draw::Image c = page.render(2);  // the stops and units from #g, the direction its own
    EXPECT_GT(c.at(10, 1) >> 16 & 255, 245u);
    EXPECT_GT(c.at(10, 98) & 255, 245u);
}

// Ink is the sum of alpha/255, which is the covered area in pixels. Area grows with the square of
// the scale, so ink/scale² should stay within 1% of the scale-1 value. For example, the circle of
// r=7.3 becomes 14.6 px at scale 1 and 18.25 px at 1.25.
TEST(SvgRender, SamePictureAtOtherScales) {
    Page page(L"<body><svg width=40 height=40 viewBox='0 0 20 20'><circle cx=10 cy=10 r=7.3 fill=#000 />"
              L"<path d='M2 2 L18 4' stroke=#000 stroke-width=1 /></svg></body>");
    double base = 0;
    for (double scale : {1.0, 1.25, 1.5}) {
        const draw::Image img = page.render(0, scale);
        double ink = 0;
        for (std::uint32_t p : img.pixels) ink += (p >> 24) / 255.0;
        // An exact compare is fine here, because 1.0 comes straight from the literal list.
        if (scale == 1.0) base = ink;
        else EXPECT_NEAR(ink / (scale * scale), base, base * 0.01) << scale;
    }
}

// Black "Hello" starts at x=10. Red "ab" is right-anchored so that it ends at x=110.
TEST(SvgRender, TextIsDrawnInItsFont) {
    Page page(L"<body><svg width=120 height=40><text x=10 y=30 font-size=24 fill=#000>Hello</text>"
              L"<text x=110 y=30 font-size=24 text-anchor=end fill=#f00>ab</text></svg></body>");
    const draw::Image img = page.render();
    int black = 0, red = 0, leftOfStart = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const std::uint32_t p = img.at(x, y);
            // Only pixels at least half opaque are counted. Of those, a red channel above 128
            // marks the red text and everything else the black.
            if ((p >> 24) < 128) continue;
            if ((p >> 16 & 255) > 128) ++red;
            else ++black;
            // Glyphs may reach at most one pixel left of x=10 before they count as drawn before
            // the start.
            if (x < 9) ++leftOfStart;
        }
    EXPECT_GT(black, 100);
    EXPECT_GT(red, 30);
    EXPECT_EQ(leftOfStart, 0);
    // The anchored text ends at x = 110.
    for (int y = 0; y < img.height; ++y)
        for (int x = 112; x < img.width; ++x) EXPECT_LT(img.at(x, y) >> 24, 128u) << x << "," << y;
}

// Two hostile documents. One nests 10000 groups. The other has a self-referencing use, a two-use
// cycle, and l10, which would expand to 10^10 copies of l0 if every use were instantiated. Each
// must finish within 30 seconds and still draw its final green rect.
TEST(SvgBadInput, HostileDocumentsStayBounded) {
    std::wstring nested = L"<body><svg width=20 height=20>";
    for (int i = 0; i < 10000; ++i) nested += L"<g>";
    nested += L"<rect width=20 height=20 />";
    for (int i = 0; i < 10000; ++i) nested += L"</g>";
    nested += L"<rect width=5 height=5 fill=#00ff00 /></svg></body>";
    // use elements that refer to themselves, to each other, and ten levels of ten-fold expansion.
    std::wstring laughs = L"<body><svg width=20 height=20><defs><rect id=l0 width=1 height=1 />";
    for (int i = 1; i <= 10; ++i) {
        laughs += L"<g id=l" + std::to_wstring(i) + L">";
        for (int k = 0; k < 10; ++k) laughs += L"<use href='#l" + std::to_wstring(i - 1) + L"' />";
        laughs += L"</g>";
    }
    laughs += L"</defs><use id=self href='#self' /><use id=a href='#b' /><use id=b href='#a' /><use href='#l10' />"
              L"<rect x=10 y=10 width=10 height=10 fill=#00ff00 /></svg></body>";
    for (const std::wstring* html : {&nested, &laughs}) {
        const auto start = std::chrono::steady_clock::now();
        Page page(*html);
        const draw::Image img = page.render();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 30);
        // What comes after the hostile part is drawn.
        EXPECT_TRUE(Pixel(img, 2, 2) == "#00ff00ff" || Pixel(img, 15, 15) == "#00ff00ff") << (html == &nested ? "nested" : "laughs");
    }
}

// The first svg sits at 0,0 because the body has no margin. The second takes its height from the
// viewBox ratio: 100 * 2/4 = 50. The third has no attributes and gets 10x20 from CSS. Only width
// and height are searched for the later two, since their positions depend on the blocks above.
TEST(SvgFrame, InlineSvgIsAReplacedBoxPaintedAsOneItem) {
    auto doc = dom::Document::create(L"http://127.0.0.1/page.html");
    html::DocumentParser parser(*doc, L"<body style='margin:0'><svg width=64 height=32><rect width=64 height=32 fill=#f00 /></svg>"
                                      L"<div><svg viewBox='0 0 4 2' width=100><rect width=4 height=2 /></svg></div>"
                                      L"<svg style='width:10px;height:20px'></svg></body>", {});
    parser.pump();
    paint::Frame frame;
    frame.setDocument(doc);
    frame.setViewport(400, 300);
    const std::wstring boxes = frame.dumpBoxes();
    EXPECT_NE(boxes.find(L"svg 0,0,64,32"), std::wstring::npos) << boxes;
    EXPECT_NE(boxes.find(L",100,50"), std::wstring::npos) << boxes;  // height from the viewBox's ratio
    EXPECT_NE(boxes.find(L",10,20"), std::wstring::npos) << boxes;   // CSS sizes win
    const std::wstring list = frame.dumpDisplayList();
    EXPECT_NE(list.find(L"svg 0,0,64,32"), std::wstring::npos) << list;
    // Painted into a DIB: the rect's red at the svg's place.
    BITMAPINFO bi{};
    // A negative height makes a top-down DIB, so row 0 is the top and a pixel is px[y*400 + x]. A
    // 32-bit BI_RGB pixel holds 0x00RRGGBB, which is why the top byte is masked off.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 400, -300, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    frame.paint(dc, RECT{0, 0, 400, 300});
    // GDI may batch drawing. Flushing makes sure the bits have been written before they are read
    // directly.
    GdiFlush();
    const auto* px = static_cast<const std::uint32_t*>(bits);
    EXPECT_EQ(px[10 * 400 + 10] & 0xFFFFFF, 0xFF0000u);
    // x=70 lies past the 64-wide svg. The red must stop at the svg's edge.
    EXPECT_EQ(px[10 * 400 + 70] & 0xFFFFFF, 0xFFFFFFu);
    // Elements inside have the boxes they are drawn in (script's getBoundingClientRect).
    dom::Element* rect = dom::asElement(frame.hitTest(10, 10)->firstChild());
    ASSERT_TRUE(rect);
    const auto inner = frame.boundingClientRect(*rect);
    ASSERT_TRUE(inner);
    EXPECT_NEAR(inner->width, 64, 0.1);
    EXPECT_NEAR(inner->height, 32, 0.1);
    // y=50 falls in the second svg, below the first. Its 4x2 viewBox rect is drawn 100 wide, so
    // the rect's box is 100x50.
    const dom::Element* scaledSvg = frame.hitTest(10, 50);  // the viewBox 0 0 4 2 shown 100 wide
    ASSERT_TRUE(scaledSvg && scaledSvg->firstChild());
    const auto scaled = frame.boundingClientRect(*dom::asElement(scaledSvg->firstChild()));
    ASSERT_TRUE(scaled);
    EXPECT_NEAR(scaled->width, 100, 0.1);
    EXPECT_NEAR(scaled->height, 50, 0.1);
    // A change inside the svg repaints it.
    frame.update();
    dom::asElement(frame.hitTest(10, 10)->firstChild())->setAttribute(L"fill", L"#0000ff");
    const RECT damage = frame.update();
    EXPECT_LT(damage.left, 10);
    EXPECT_GT(damage.right, 60);
    frame.paint(dc, RECT{0, 0, 400, 300});
    GdiFlush();
    EXPECT_EQ(px[10 * 400 + 10] & 0xFFFFFF, 0x0000FFu);
    // The old bitmap is selected back in before the DIB is deleted, because GDI does not free a
    // bitmap while a DC still has it selected.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}
