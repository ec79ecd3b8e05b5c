// Layout and the display list, read as box and display-list dumps, with a
// fixed-width font so the numbers are exact: every character is 0.5 em wide,
// ascent 0.8 em, descent 0.2 em; 16 px text makes 16 px lines.
#include "engine/html/Parser.h"
#include "engine/layout/Layout.h"
#include "engine/paint/DisplayList.h"
#include "engine/css/Style.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cwchar>
#include <functional>
#include <map>

using namespace pellium;
using css::ComputedStyle;
using css::Length;

namespace {

using Tweak = std::function<void(ComputedStyle&)>;

// A page with the default look, and style changes by element id ("body" for the body).
struct Page {
    // Owns the nodes whose addresses key styles.
    dom::RefPtr<dom::Document> doc;
    // Each element's style after the defaults and its tweak; layout reads styles only through this
    // map.
    std::map<const dom::Element*, ComputedStyle> styles;
    // Measures text with the fixed widths and heights described at the top of this file.
    layout::FixedMeasurer measurer;
    // Declared last, so it is destroyed first, before the document, styles and measurer its build
    // was given.
    std::unique_ptr<layout::LayoutTree> tree;

    // The viewport defaults to 800 x 600; the tests' expected dumps use these figures, as in the
    // full-width 800 px blocks.
    Page(const wchar_t* html, const std::map<std::wstring, Tweak>& tweaks, float width = 800, float height = 600) {
        doc = html::parseDocument(html);
        // The page's own cascade with only the viewport size supplied; it provides the style each
        // element starts from.
        const css::DocumentStyle defaults = css::computeStyles(*doc, css::StyleInputs{{width, height}, {}, {}, {}});
        // Tweaks of inherited properties reach the children: apply in tree order, then re-inherit.
        for (dom::Node* n = doc->firstChild(); n; n = n->nextInTree(doc.get())) {
            // Text and other non-element nodes are skipped.
            dom::Element* e = dom::asElement(n);
            if (!e) continue;
            // A copy, so a tweak changes only this page's stored style and not the computed
            // defaults.
            ComputedStyle s = *defaults.styleOf(*e);
            // The body is keyed as "body" whatever its id; every other element is keyed by its id.
            const std::wstring key = e->hasTag(L"body") ? L"body" : e->id();
            // Elements with no matching key keep their default style unchanged.
            if (const auto it = tweaks.find(key); it != tweaks.end()) it->second(s);
            // Every element the walk reaches gets an entry, tweaked or not.
            styles[e] = s;
        }
        layout::LayoutInputs in;
        // Captures this, so the callback reads the map the constructor just filled. It returns
        // null only for an element the walk did not store.
        in.styleOf = [this](const dom::Element& e) -> const ComputedStyle* {
            const auto it = styles.find(&e);
            return it == styles.end() ? nullptr : &it->second;
        };
        in.measurer = &measurer;
        in.viewportWidth = width;
        in.viewportHeight = height;
        // Built last, after the styles, measurer and viewport are in place.
        tree = layout::buildLayout(*doc, in);
    }
};

// Clears all four margins; on the body it removes the default 8 px margin, which otherwise shifts
// every box, as in the first child's margin case.
Tweak NoMargin() {
    return [](ComputedStyle& s) { s.margin = {}; };
}

// A negative size leaves that dimension at its default, so Size(-1, 10) sets only the height.
Tweak Size(float w, float h) {
    return [=](ComputedStyle& s) {
        if (w >= 0) s.width = Length::Px(w);
        if (h >= 0) s.height = Length::Px(h);
    };
}

// Applies a and then b, so b wins wherever both set the same property.
Tweak Both(Tweak a, Tweak b) {
    return [=](ComputedStyle& s) {
        a(s);
        b(s);
    };
}

// One layout case: a label, the markup, tweaks by id and the expected dump.
struct BoxCase {
    const char* what;
    const wchar_t* html;
    std::map<std::wstring, Tweak> tweaks;
    // Expected dump: one box per line, indented two spaces per level, tag or quoted text, then
    // x,y,width,height. An inline box spanning lines lists one rectangle per line, as b does in
    // the inline boxes case.
    const wchar_t* boxes;
};

// Each case gets a fresh Page, so no style or layout state carries from one case to the next.
template <std::size_t N>
void ExpectDumps(const BoxCase (&cases)[N]) {
    for (const BoxCase& c : cases) {
        // Names the failing case in the report.
        SCOPED_TRACE(c.what);
        Page page(c.html, c.tweaks);
        // Compares whole dumps, so any shifted, missing or extra box fails the case.
        EXPECT_EQ(page.tree->dump(), c.boxes);
    }
}

}  // namespace

// Block margins, inline text, inline-blocks, flex, positioning, tables and sizing, each checked
// through the full box dump.
TEST(Layout, BoxTrees) {
    const BoxCase cases[] = {
        {"sibling margins collapse to the larger",
         L"<div id=a></div><div id=b></div>",
         {{L"body", NoMargin()},
          {L"a", Both(Size(-1, 10), [](ComputedStyle& s) { s.margin[2] = Length::Px(20); })},
          {L"b", Both(Size(-1, 10), [](ComputedStyle& s) { s.margin[0] = Length::Px(30); })}},
         L"html 0,0,800,50\n  body 0,0,800,50\n    div 0,0,800,10\n    div 0,40,800,10\n"},
        {"an empty block's margins join those before and after it",
         L"<div id=a></div><div id=e></div><div id=b></div>",
         {{L"body", NoMargin()},
          {L"a", Both(Size(-1, 10), [](ComputedStyle& s) { s.margin[2] = Length::Px(16); })},
          {L"e", [](ComputedStyle& s) { s.margin[0] = Length::Px(10); s.margin[2] = Length::Px(10); }},
          {L"b", Both(Size(-1, 10), [](ComputedStyle& s) { s.margin[0] = Length::Px(20); })}},
         L"html 0,0,800,40\n  body 0,0,800,40\n    div 0,0,800,10\n    div 0,26,800,0\n    div 0,30,800,10\n"},
        {"a first child's margin collapses through its parent",
         L"<p>x</p>", {},
         L"html 0,0,800,48\n  body 8,16,784,16\n    p 8,16,784,16\n      \"x\" 8,16,8,16\n"},
        {"padding stops the collapse",
         L"<div id=d><p>x</p></div>",
         {{L"body", NoMargin()}, {L"d", [](ComputedStyle& s) { s.padding[0] = Length::Px(4); }}},
         L"html 0,0,800,52\n  body 0,0,800,52\n    div 0,0,800,52\n      p 0,20,800,16\n        \"x\" 0,20,8,16\n"},
        {"words wrap and lines centre",
         L"<div id=d>aaaa bbbb\n  cccc</div>",
         {{L"body", NoMargin()}, {L"d", Both(Size(100, -1), [](ComputedStyle& s) { s.textAlign = css::TextAlign::Center; })}},
         L"html 0,0,800,32\n  body 0,0,800,32\n    div 0,0,100,32\n      \"aaaa bbbb\" 14,0,72,16\n      \"cccc\" 34,16,32,16\n"},
        {"inline boxes span lines; trailing spaces do not count",
         L"<div id=d>ab <b>cd efghijklmn</b> o</div>",
         {{L"body", NoMargin()}, {L"d", Size(80, -1)}},
         L"html 0,0,800,48\n  body 0,0,800,48\n    div 0,0,80,48\n      \"ab \" 0,0,24,16\n"
         L"      b 24,0,16,16 0,16,80,16\n        \"cd\" 24,0,16,16\n        \"efghijklmn\" 0,16,80,16\n"
         L"      \"o\" 0,32,8,16\n"},
        {"inline-blocks sit on the baseline and wrap as a whole",
         L"<div id=a></div> <div id=b></div> <div id=c></div>",
         {{L"body", NoMargin()},
          {L"a", Both(Size(300, 20), [](ComputedStyle& s) { s.display = css::Display::InlineBlock; })},
          {L"b", Both(Size(300, 20), [](ComputedStyle& s) { s.display = css::Display::InlineBlock; })},
          {L"c", Both(Size(300, 20), [](ComputedStyle& s) { s.display = css::Display::InlineBlock; })}},
         L"html 0,0,800,46.4\n  body 0,0,800,46.4\n    div 0,0,300,20\n    \" \" 300,7.2,8,16\n    div 308,0,300,20\n"
         L"    div 0,23.2,300,20\n"},
        {"flex: space-between and centred items",
         L"<div id=f><div id=a></div><div id=b></div></div>",
         {{L"body", NoMargin()},
          {L"f", Both(Size(-1, 50), [](ComputedStyle& s) {
               // Space-between puts a at 0 and b at 800 - 200 = 600. Centring across the 50 px
               // line gives a y = (50 - 20) / 2 = 15 and b y = (50 - 30) / 2 = 10.
               s.display = css::Display::Flex;
               s.justifyContent = css::FlexAlign::SpaceBetween;
               s.alignItems = css::FlexAlign::Center;
           })},
          {L"a", Size(100, 20)}, {L"b", Size(200, 30)}},
         L"html 0,0,800,50\n  body 0,0,800,50\n    div 0,0,800,50\n      div 0,15,100,20\n      div 600,10,200,30\n"},
        {"flex: growth by weight from a zero basis, with a gap, items stretched",
         L"<div id=f><div id=a></div><div id=b></div></div>",
         {{L"body", NoMargin()},
          {L"f", [](ComputedStyle& s) { s.display = css::Display::Flex; s.columnGap = 20; }},
          {L"a", [](ComputedStyle& s) { s.flexGrow = 1; s.flexBasis = Length::Px(0); s.height = Length::Px(10); }},
          {L"b", [](ComputedStyle& s) { s.flexGrow = 3; s.flexBasis = Length::Px(0); s.minHeight = Length::Px(30); }}},
         L"html 0,0,800,30\n  body 0,0,800,30\n    div 0,0,800,30\n      div 0,0,195,10\n      div 215,0,585,30\n"},
        {"flex: `flex: 1` items share the line equally whatever their content",
         L"<div id=f><div id=a>aa</div><div id=b>bbbbbb bbbbbb</div><div id=c>c</div></div>",
         {{L"body", NoMargin()},
          {L"f", Both(Size(300, -1), [](ComputedStyle& s) { s.display = css::Display::Flex; })},
          {L"a", [](ComputedStyle& s) { s.flexGrow = 1; s.flexBasis = Length::Percent(0); }},
          {L"b", [](ComputedStyle& s) { s.flexGrow = 1; s.flexBasis = Length::Percent(0); }},
          {L"c", [](ComputedStyle& s) { s.flexGrow = 1; s.flexBasis = Length::Percent(0); }}},
         L"html 0,0,800,32\n  body 0,0,800,32\n    div 0,0,300,32\n      div 0,0,100,32\n        \"aa\" 0,0,16,16\n"
         L"      div 100,0,100,32\n        \"bbbbbb\" 100,0,48,16\n        \"bbbbbb\" 100,16,48,16\n"
         L"      div 200,0,100,32\n        \"c\" 200,0,8,16\n"},
        {"flex: wrapping to a second line",
         L"<div id=f><div id=a></div><div id=b></div></div>",
         {{L"body", NoMargin()},
          {L"f", [](ComputedStyle& s) { s.display = css::Display::Flex; s.flexWrap = css::FlexWrap::Wrap; }},
          {L"a", Size(500, 10)}, {L"b", Size(500, 20)}},
         L"html 0,0,800,30\n  body 0,0,800,30\n    div 0,0,800,30\n      div 0,0,500,10\n      div 0,10,500,20\n"},
        {"absolute boxes place against the positioned ancestor",
         L"<div id=p><div id=c></div></div>",
         {{L"body", NoMargin()},
          {L"p", Both(Size(-1, 100), [](ComputedStyle& s) { s.position = css::Position::Relative; s.margin[3] = Length::Px(50); })},
          {L"c", Both(Size(40, 20), [](ComputedStyle& s) {
               // inset[1] is the right offset and inset[0] the top. Within p, which spans 50 to
               // 800, c's x is 800 - 10 - 40 = 750 and its y is 5.
               s.position = css::Position::Absolute;
               s.inset[1] = Length::Px(10);
               s.inset[0] = Length::Px(5);
           })}},
         L"html 0,0,800,100\n  body 0,0,800,100\n    div 50,0,750,100\n      div 750,5,40,20\n"},
        {"relative offsets move a box and its content only",
         L"<div id=a>x</div><div id=b></div>",
         {{L"body", NoMargin()},
          {L"a", [](ComputedStyle& s) { s.position = css::Position::Relative; s.inset[0] = Length::Px(5); s.inset[3] = Length::Px(7); }},
          {L"b", Size(-1, 10)}},
         L"html 0,0,800,26\n  body 0,0,800,26\n    div 7,5,800,16\n      \"x\" 7,5,8,16\n    div 0,16,800,10\n"},
        {"tables: columns fit their cells",
         L"<table><tr><td id=a></td><td id=b></td></tr></table>",
         {{L"body", NoMargin()}, {L"a", Size(50, 10)}, {L"b", Size(30, 10)}},
         L"html 0,0,800,16\n  body 0,0,800,16\n    table 0,0,90,16\n      tbody 0,2,90,12\n        tr 0,2,90,12\n"
         L"          td 2,2,52,12\n          td 56,2,32,12\n"},
        {"max-width and auto margins centre a block",
         L"<div id=d></div>",
         {{L"body", NoMargin()},
          {L"d", [](ComputedStyle& s) {
               // The width stops at 200, and the two auto margins split the rest: (800 - 200) / 2
               // = 300.
               s.maxWidth = Length::Px(200);
               s.height = Length::Px(5);
               s.margin[1] = s.margin[3] = Length::Auto();
           }}},
         L"html 0,0,800,5\n  body 0,0,800,5\n    div 300,0,200,5\n"},
        {"border-box sizing includes padding and border",
         L"<div id=d></div>",
         {{L"body", NoMargin()},
          {L"d", [](ComputedStyle& s) {
               // With border-box sizing, the 100 x 50 includes 2 x 10 padding and 2 x 5 border, so
               // the dumped box stays 100 x 50.
               s.boxSizing = css::BoxSizing::BorderBox;
               s.width = Length::Px(100);
               s.height = Length::Px(50);
               s.padding = {Length::Px(10), Length::Px(10), Length::Px(10), Length::Px(10)};
               for (int i = 0; i < 4; ++i) { s.borderWidth[i] = 5; s.borderStyle[i] = css::BorderStyle::Solid; }
           }}},
         L"html 0,0,800,50\n  body 0,0,800,50\n    div 0,0,100,50\n"},
        // Measured in headless Chromium: width 120px, height 24px give a 120 x 24 button (padding 1px 6px,
        // 2px border inside it); the text is centred in the 104 px left inside.
        {"a button's CSS size is its border box",
         L"<button id=b>Go</button>",
         {{L"body", NoMargin()}, {L"b", Size(120, 24)}},
         L"html 0,0,800,24\n  body 0,0,800,24\n    button 0,0,120,24\n      \"Go\" 53.33,3,13.33,13.33\n"},
        {"display none makes no box; lists get markers",
         L"<div id=gone>x</div><ul><li>a</ul>",
         {{L"body", NoMargin()}, {L"gone", [](ComputedStyle& s) { s.display = css::Display::None; }}},
         L"html 0,0,800,48\n  body 0,16,800,16\n    ul 0,16,800,16\n      li 40,16,760,16\n        \"a\" 40,16,8,16\n"},
        {"preformatted text keeps its lines and spaces",
         L"<pre id=p>a  b\nc</pre>",
         {{L"body", NoMargin()}, {L"p", [](ComputedStyle& s) { s.margin = {}; s.fontSize = 16; }}},
         L"html 0,0,800,32\n  body 0,0,800,32\n    pre 0,0,800,32\n      \"a  b\" 0,0,32,16\n      \"c\" 0,16,8,16\n"},
    };
    // Among the cases above: in the growth case, 800 - 20 gap = 780 px is shared 1 : 3 into 195
    // and 585, putting b at 195 + 20 = 215. The relative offsets move a and its text to 7,5 while
    // b stays at 16, where it would be without the offset.
    ExpectDumps(cases);
}

// Sets the float side and size; a negative size leaves that dimension to the content, as for the
// span holding "ff".
Tweak Float(css::Float side, float w, float h) {
    return [=](ComputedStyle& s) {
        s.floating = side;
        if (w >= 0) s.width = Length::Px(w);
        if (h >= 0) s.height = Length::Px(h);
    };
}

// Floats leave the flow: lines beside them are shortened, blocks ignore them, `clear`
// goes below them, and only a new formatting context grows to hold them.
TEST(Layout, FloatsShortenLinesAndStack) {
    // First case: the 40 px float leaves 60 px beside it, too little for "aaaa bbbb" (72 px), so
    // the lines at 0 and 16 hold one word each from x 40. The line at 32 lies below the float's
    // bottom at 20 and gets the full 100 px. Second case: k clears both floats and starts at 50,
    // the taller float's bottom.
    const BoxCase cases[] = {
        {"lines beside a left float start after it; lines below it get the full width",
         L"<div id=c><div id=f></div><p id=p>aaaa bbbb cccc dddd</p></div>",
         {{L"body", NoMargin()}, {L"c", Size(100, -1)}, {L"f", Float(css::Float::Left, 40, 20)}, {L"p", NoMargin()}},
         L"html 0,0,800,48\n  body 0,0,800,48\n    div 0,0,100,48\n      div 0,0,40,20\n      p 0,0,100,48\n"
         L"        \"aaaa\" 40,0,32,16\n        \"bbbb\" 40,16,32,16\n        \"cccc dddd\" 0,32,72,16\n"},
        {"text runs between a left and a right float; clear: both starts below the taller",
         L"<div id=c><div id=l></div><div id=r></div><p id=p>aaaa bbbb</p><div id=k>x</div></div>",
         {{L"body", NoMargin()}, {L"c", Size(100, -1)}, {L"l", Float(css::Float::Left, 20, 30)},
          {L"r", Float(css::Float::Right, 30, 50)}, {L"p", NoMargin()},
          {L"k", [](ComputedStyle& s) { s.clear = css::Clear::Both; }}},
         L"html 0,0,800,66\n  body 0,0,800,66\n    div 0,0,100,66\n      div 0,0,20,30\n      div 70,0,30,50\n"
         L"      p 0,0,100,32\n        \"aaaa\" 20,0,32,16\n        \"bbbb\" 20,16,32,16\n      div 0,50,100,16\n"
         L"        \"x\" 0,50,8,16\n"},
        {"clear: left passes only the left floats",
         L"<div id=l></div><div id=r></div><div id=k></div>",
         {{L"body", NoMargin()}, {L"l", Float(css::Float::Left, 20, 30)}, {L"r", Float(css::Float::Right, 30, 50)},
          {L"k", Both(Size(-1, 5), [](ComputedStyle& s) { s.clear = css::Clear::Left; })}},
         L"html 0,0,800,50\n  body 0,0,800,35\n    div 0,0,20,30\n    div 770,0,30,50\n    div 0,30,800,5\n"},
        {"floats stack side by side and go below the first one that ends when the row is full; "
         "the parent's height leaves them out",
         L"<div id=c><div id=a></div><div id=b></div><div id=d></div></div>",
         {{L"body", NoMargin()}, {L"c", Size(100, -1)}, {L"a", Float(css::Float::Left, 40, 10)},
          {L"b", Float(css::Float::Left, 40, 20)}, {L"d", Float(css::Float::Left, 40, 10)}},
         L"html 0,0,800,30\n  body 0,0,800,0\n    div 0,0,100,0\n      div 0,0,40,10\n      div 40,0,40,20\n"
         L"      div 0,20,40,10\n"},
        {"a parent with overflow other than visible holds its floats",
         L"<div id=c><div id=a></div><div id=b></div></div>",
         {{L"body", NoMargin()},
          {L"c", [](ComputedStyle& s) { s.overflowX = s.overflowY = css::Overflow::Hidden; }},
          {L"a", Float(css::Float::Left, 40, 10)}, {L"b", Float(css::Float::Right, 40, 25)}},
         L"html 0,0,800,25\n  body 0,0,800,25\n    div 0,0,800,25\n      div 0,0,40,10\n      div 760,0,40,25\n"},
        {"a float amid text sits at the top of its line, which wraps beside it",
         L"<div id=c>aaaa <span id=f>ff</span>bbbb cccc</div>",
         {{L"body", NoMargin()}, {L"c", Size(100, -1)}, {L"f", Float(css::Float::Right, -1, -1)}},
         L"html 0,0,800,32\n  body 0,0,800,32\n    div 0,0,100,32\n      \"aaaa \" 0,0,40,16\n      span 84,0,16,16\n"
         L"        \"ff\" 84,0,16,16\n      \"bbbb\" 40,0,32,16\n      \"cccc\" 0,16,32,16\n"},
        {"a word with no room beside a float goes below it",
         L"<div id=c><div id=f></div>aaaa</div>",
         {{L"body", NoMargin()}, {L"c", Size(100, -1)}, {L"f", Float(css::Float::Left, 80, 20)}},
         L"html 0,0,800,36\n  body 0,0,800,36\n    div 0,0,100,36\n      div 0,0,80,20\n      \"aaaa\" 0,20,32,16\n"},
        {"a box with its own formatting context sits beside the floats, narrowed to the room they leave",
         L"<div id=c><div id=l></div><div id=r></div><div id=o>aaaa bbbb</div></div>",
         {{L"body", NoMargin()}, {L"c", Size(200, -1)}, {L"l", Float(css::Float::Left, 40, 20)},
          {L"r", Float(css::Float::Right, 30, 10)},
          {L"o", [](ComputedStyle& s) { s.overflowX = s.overflowY = css::Overflow::Hidden; }}},
         L"html 0,0,800,20\n  body 0,0,800,16\n    div 0,0,200,16\n      div 0,0,40,20\n      div 170,0,30,10\n"
         L"      div 40,0,130,16\n        \"aaaa bbbb\" 40,0,72,16\n"},
        {"one too wide for the room beside them goes below them",
         L"<div id=c><div id=l></div><div id=o>aaaa</div></div>",
         {{L"body", NoMargin()}, {L"c", Size(100, -1)}, {L"l", Float(css::Float::Left, 40, 20)},
          {L"o", Both(Size(80, -1), [](ComputedStyle& s) { s.overflowX = s.overflowY = css::Overflow::Hidden; })}},
         L"html 0,0,800,36\n  body 0,0,800,36\n    div 0,0,100,36\n      div 0,0,40,20\n      div 0,20,80,16\n"
         L"        \"aaaa\" 0,20,32,16\n"},
        {"a float sits below the margin of the block before it, above the next block's top margin "
         "(as Chromium places it: the margins do not collapse through the float)",
         L"<div id=a></div><div id=f></div><p id=p>aaaa</p>",
         {{L"body", NoMargin()}, {L"a", [](ComputedStyle& s) { s.height = Length::Px(10); s.margin = {}; s.margin[2] = Length::Px(10); }},
          {L"f", Float(css::Float::Left, 40, 20)}, {L"p", [](ComputedStyle& s) { s.margin = {}; s.margin[0] = Length::Px(30); }}},
         L"html 0,0,800,56\n  body 0,0,800,56\n    div 0,0,800,10\n    div 0,20,40,20\n    p 0,40,800,16\n"
         L"      \"aaaa\" 0,40,32,16\n"},
        {"a last float sits below the margin of the block before it; a cleared block passes it",
         L"<div id=c><div id=a></div><div id=f></div></div><div id=k></div>",
         {{L"body", NoMargin()},
          {L"a", [](ComputedStyle& s) { s.height = Length::Px(10); s.margin = {}; s.margin[2] = Length::Px(10); }},
          {L"f", Float(css::Float::Left, 40, 20)},
          {L"k", Both(Size(-1, 5), [](ComputedStyle& s) { s.clear = css::Clear::Left; })}},
         L"html 0,0,800,45\n  body 0,0,800,45\n    div 0,0,800,10\n      div 0,0,800,10\n      div 0,20,40,20\n"
         L"    div 0,40,800,5\n"},
    };
    // Each case gets its own Page through the shared helper.
    ExpectDumps(cases);
}

// Absolutely placed boxes of automatic width: shrink-to-fit within the room their
// offsets leave, or the whole room between `left` and `right`.
TEST(Layout, AbsoluteBoxesOfAutomaticWidth) {
    // left sets inset[3] and right inset[1]; every box is also placed 10 px from the bottom and
    // has 6 px padding all round.
    auto placed = [](std::optional<float> left, std::optional<float> right, css::Position position) {
        return [=](ComputedStyle& s) {
            s.position = position;
            if (left) s.inset[3] = Length::Px(*left);
            if (right) s.inset[1] = Length::Px(*right);
            s.inset[2] = Length::Px(10);
            s.padding = {Length::Px(6), Length::Px(6), Length::Px(6), Length::Px(6)};
        };
    };
    // Fixed, with right 10: shrink-to-fit width is 40 + 12 = 52, so x = 800 - 10 - 52 = 738 and y
    // = 600 - 10 - 28 = 562. With right 768, 32 px remain, 20 after padding, so each word takes
    // its own line: height 44, y = 546. With both set the width is 800 - 100 - 200 = 500.
    const BoxCase cases[] = {
        {"a fixed box placed by right and bottom fits its text",
         L"<div id=a>ab cd</div>", {{L"body", NoMargin()}, {L"a", placed(std::nullopt, 10, css::Position::Fixed)}},
         L"html 0,0,800,0\n  body 0,0,800,0\n    div 738,562,52,28\n      \"ab cd\" 744,568,40,16\n"},
        {"with right set, it wraps at the room left of the offset",
         L"<div id=a>ab cd</div>", {{L"body", NoMargin()}, {L"a", placed(std::nullopt, 768, css::Position::Absolute)}},
         L"html 0,0,800,0\n  body 0,0,800,0\n    div 0,546,32,44\n      \"ab\" 6,552,16,16\n      \"cd\" 6,568,16,16\n"},
        {"with left set, it wraps at the room right of the offset",
         L"<div id=a>ab cd</div>", {{L"body", NoMargin()}, {L"a", placed(768, std::nullopt, css::Position::Absolute)}},
         L"html 0,0,800,0\n  body 0,0,800,0\n    div 768,546,32,44\n      \"ab\" 774,552,16,16\n      \"cd\" 774,568,16,16\n"},
        {"with both set, it fills the room between them",
         L"<div id=a>ab cd</div>", {{L"body", NoMargin()}, {L"a", placed(100, 200, css::Position::Absolute)}},
         L"html 0,0,800,0\n  body 0,0,800,0\n    div 100,562,500,28\n      \"ab cd\" 106,568,40,16\n"},
    };
    ExpectDumps(cases);
}

// Uses the positioned layout of the absolute box case: p spans x 50 to 800 and y 0 to 100, and c
// covers 750 to 790 by 5 to 25.
TEST(Layout, HitTestingFindsTheInnermostElement) {
    Page page(L"<div id=p><div id=c></div>text</div>",
              {{L"body", NoMargin()},
               {L"p", Both(Size(-1, 100), [](ComputedStyle& s) { s.position = css::Position::Relative; s.margin[3] = Length::Px(50); })},
               {L"c", Both(Size(40, 20), [](ComputedStyle& s) {
                    s.position = css::Position::Absolute;
                    s.inset[1] = Length::Px(10);
                    s.inset[0] = Length::Px(5);
                })}});
    struct Probe {
        float x, y;
        const wchar_t* id;  // nullptr: the body
    };
    // (760, 10) lies in c. (52, 4) lies in p above c. (10, 50) lies in the body margin left of p.
    // (790, 24) is on c's right edge, which the test expects to count as p.
    const Probe probes[] = {{760, 10, L"c"}, {60, 50, L"p"}, {52, 4, L"p"}, {10, 50, nullptr}, {790, 24, L"p"}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        // A third argument of 0 in every call here.
        const layout::Box* box = page.tree->hitTest(p.x, p.y, 0);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->element(), nullptr);
        // A null id in the probe stands for the body, which has none.
        if (p.id) EXPECT_EQ(box->element()->id(), p.id);
        else EXPECT_TRUE(box->element()->hasTag(L"body"));
    }
    // A point far below every box still returns a box, the html element's.
    EXPECT_EQ(page.tree->hitTest(5, 5000, 0)->element()->localName(), L"html");
}

// A box sized to its content holds its text on the one line it was sized for: the content
// widths and the lines split and measure text in one place.
TEST(Layout, ABoxOfItsContentsWidthHoldsItsTextOnOneLine) {
    // Each case floats the element, so its width is its content's width; the test checks that the
    // text then fits on one line.
    struct Case {
        const char* what;
        const wchar_t* html;
        Tweak tweak;
    };
    const Case cases[] = {
        {"letter spacing, also after spaces", L"<div id=f>ab cd</div>", [](ComputedStyle& s) { s.letterSpacing = 2; }},
        {"word spacing", L"<div id=f>ab cd ef</div>", [](ComputedStyle& s) { s.wordSpacing = 5; }},
        {"a preserved tab", L"<div id=f>a\tb</div>", [](ComputedStyle& s) { s.whiteSpace = css::WhiteSpace::Pre; }},
        {"spaces that do not wrap", L"<div id=f>ab  cd</div>",
         [](ComputedStyle& s) { s.whiteSpace = css::WhiteSpace::NoWrap; s.letterSpacing = 1; }},
    };
    // Each case gets its own page, the element floated left on top of the case's tweak.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page(c.html, {{L"body", NoMargin()},
                           {L"f", Both(c.tweak, [](ComputedStyle& s) { s.floating = css::Float::Left; })}});
        const layout::Box* f = page.tree->boxOf(*page.doc->getElementById(L"f"));
        ASSERT_NE(f, nullptr);
        // The text must form exactly one child box.
        ASSERT_EQ(f->children.size(), 1u);
        const layout::Box& text = *f->children[0];
        // A second fragment would mean the text wrapped inside the width it was sized for.
        ASSERT_EQ(text.fragments.size(), 1u) << page.tree->dump();
        // More than 16 px, the width of "ab" alone, so the whole text was measured and not just
        // its first word.
        EXPECT_GT(f->contentBox().width, 16);
        // The line's width and the box's content width must agree to within 1/100 px.
        EXPECT_NEAR(text.fragments[0].rect.width, f->contentBox().width, 0.01) << page.tree->dump();
    }
}

// Text beside a block goes into anonymous blocks that inherit what their element's inherited
// properties say: its line height, and its text indent on the element's first line only.
TEST(Layout, AnonymousBlocksInheritLineHeightAndTheFirstLinesIndent) {
    // Line height 30 centres 16 px text at y = (30 - 16) / 2 = 7. The first anonymous block holds
    // "ab" at x 20 from the indent. p follows at 30, and the second block starts at 46 with "de"
    // at x 0 and y 53.
    Page page(L"<div id=d>ab<p id=p>c</p>de</div>",
              {{L"body", NoMargin()},
               {L"p", NoMargin()},
               {L"d", [](ComputedStyle& s) {
                    s.textIndent = Length::Px(20);
                    s.lineHeightNormal = false;
                    s.lineHeight = 30;
                }}});
    EXPECT_EQ(page.tree->dump(),
              L"html 0,0,800,76\n  body 0,0,800,76\n    div 0,0,800,76\n      (anonymous) 0,0,800,30\n"
              L"        \"ab\" 20,7,16,16\n      p 0,30,800,16\n        \"c\" 0,30,8,16\n"
              L"      (anonymous) 0,46,800,30\n        \"de\" 0,53,16,16\n");
}

// ---- grids ----

// "id x,y,w,h" of each element with an id, in document order, for a page styled by its own sheet.
std::wstring StyledBoxes(const std::wstring& css, const std::wstring& body) {
    // The page's own sheet sets the body margin to 0; no tweaks are applied.
    Page page((L"<style>body { margin: 0 } " + css + L"</style>" + body).c_str(), {});
    std::wstring out;
    for (dom::Node* n = page.doc->firstChild(); n; n = n->nextInTree(page.doc.get())) {
        const dom::Element* e = dom::asElement(n);
        // Elements without an id, or without a box (such as display: none), are left out.
        if (!e || e->id().empty()) continue;
        const layout::Box* b = page.tree->boxOf(*e);
        if (!b) continue;
        // An inline box: its first line's rectangle.
        const layout::Rect r = b->kind == layout::BoxKind::Inline && !b->lineRects.empty() ? b->lineRects[0] : b->rect;
        // Rounds to 1/100 px; adding 0.0 turns -0 into 0, and %g drops trailing zeros, so 23.20
        // prints as 23.2.
        auto num = [](float v) {
            wchar_t buf[32];
            std::swprintf(buf, 32, L"%g", std::round(static_cast<double>(v) * 100) / 100 + 0.0);  // to 1/100 px
            return std::wstring(buf);
        };
        // Entries are separated by single spaces, with none before the first.
        out += (out.empty() ? L"" : L" ") + e->id() + L" " + num(r.x) + L"," + num(r.y) + L"," + num(r.width) + L"," +
               num(r.height);
    }
    return out;
}

// Grid placement and track sizing, read as id and rectangle lists from each case's own style
// sheet.
TEST(Layout, GridsPlaceAndSizeTheirItems) {
    struct Case {
        const char* what;
        const wchar_t* css;
        const wchar_t* body;
        const wchar_t* boxes;
    };
    // Worked numbers: 400 - 100 leaves 300 shared 1 : 2 into 100 and 200. Gaps give 30 + 10 + 16 =
    // 56 high. Auto-fill fits (400 + 10) / (90 + 10) = 4 tracks, putting the fifth item at 0,16.
    // Auto-fit leaves two tracks for two items, each taking 200. Alignment puts columns at 0 and
    // 150 and the row at 60; a centres at 21 and b ends at 192, centred at 60 + 12 = 72.
    const Case cases[] = {
        {"fixed and flexible columns share the width", L"#g { display: grid; width: 400px; grid-template-columns: 100px 1fr 2fr }",
         L"<div id=g><div id=a>a</div><div id=b>b</div><div id=c>c</div></div>",
         L"g 0,0,400,16 a 0,0,100,16 b 100,0,100,16 c 200,0,200,16"},
        {"gaps, fixed rows and implicit auto rows", L"#g { display: grid; width: 210px; grid-template-columns: 100px 100px; gap: 10px 10px; "
                                                     L"grid-template-rows: 30px }",
         L"<div id=g><div id=a>a</div><div id=b>b</div><div id=c>c</div></div>",
         L"g 0,0,210,56 a 0,0,100,30 b 110,0,100,30 c 0,40,100,16"},
        {"named areas", L"#g { display: grid; width: 300px; grid-template-columns: 100px 1fr; grid-template-rows: 20px 40px; "
                        L"grid-template-areas: 'h h' 's m' } #h { grid-area: h } #s { grid-area: s } #m { grid-area: m }",
         L"<div id=g><div id=m>m</div><div id=s>s</div><div id=h>h</div></div>",
         L"g 0,0,300,60 m 100,20,200,40 s 0,20,100,40 h 0,0,300,20"},
        {"auto-fill repeats as many tracks as fit", L"#g { display: grid; width: 400px; column-gap: 10px; "
                                                   L"grid-template-columns: repeat(auto-fill, 90px) }",
         L"<div id=g><div>1</div><div>2</div><div>3</div><div>4</div><div id=e>5</div></div>",
         L"g 0,0,400,32 e 0,16,90,16"},
        {"auto-fit collapses the empty tracks", L"#g { display: grid; width: 400px; grid-template-columns: repeat(auto-fit, minmax(100px, 1fr)) }",
         L"<div id=g><div id=a>a</div><div id=b>b</div></div>",
         L"g 0,0,400,16 a 0,0,200,16 b 200,0,200,16"},
        {"spans and explicit lines", L"#g { display: grid; grid-template-columns: repeat(3, 50px); grid-auto-rows: 20px } "
                                     L"#w { grid-column: span 2 } #x { grid-column: 2 / 4; grid-row: 2 } #l { grid-column: -2 }",
         L"<div id=g><div id=w>w</div><div id=x>x</div><div id=l>l</div></div>",
         L"g 0,0,800,40 w 0,0,100,20 x 50,20,100,20 l 100,0,50,20"},
        {"dense placement fills the holes", L"#g { display: grid; grid-template-columns: repeat(3, 50px); grid-auto-rows: 20px; "
                                            L"grid-auto-flow: row dense } .w { grid-column: span 2 }",
         L"<div id=g><div id=a class=w>a</div><div id=b class=w>b</div><div id=c>c</div></div>",
         L"g 0,0,800,40 a 0,0,100,20 b 0,20,100,20 c 100,0,50,20"},
        {"column flow", L"#g { display: grid; grid-auto-flow: column; grid-template-rows: 20px 20px; grid-auto-columns: 30px }",
         L"<div id=g><div id=a>a</div><div id=b>b</div><div id=c>c</div></div>",
         L"g 0,0,800,40 a 0,0,30,20 b 0,20,30,20 c 30,0,30,20"},
        {"a line before the explicit grid adds a track there", L"#g { display: grid; grid-template-columns: 50px 50px; "
                                                               L"grid-auto-columns: 10px } #n { grid-column: -4 }",
         L"<div id=g><div id=n>n</div><div id=a>a</div></div>",
         L"g 0,0,800,16 n 0,0,10,16 a 10,0,50,16"},
        {"intrinsic tracks and a shrink-to-fit inline grid", L"#g { display: inline-grid; grid-template-columns: min-content max-content auto }",
         L"<div id=g><div id=a>ab cd</div><div id=b>ef gh</div><div id=c>i</div></div>",
         L"g 0,0,64,32 a 0,0,16,32 b 16,0,40,32 c 56,0,8,32"},
        {"self and content alignment", L"#g { display: grid; width: 200px; height: 100px; grid-template-columns: 50px 50px; "
                                       L"grid-template-rows: 40px; justify-content: space-between; align-content: end; "
                                       L"justify-items: center } #b { align-self: center; justify-self: end }",
         L"<div id=g><div id=a>a</div><div id=b>b</div></div>",
         L"g 0,0,200,100 a 21,60,8,40 b 192,72,8,16"},
    };
    // Each case builds its own page through StyledBoxes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StyledBoxes(c.css, c.body), c.boxes);
    }
}

// Cases measured against Chromium: auto margins of flex items on both axes, boxes aligned to the
// line's top and bottom, two border spacings, and where an absolute box without offsets stands in text.
TEST(Layout, AutoMarginsLineAlignmentSpacingAndStaticPositions) {
    struct Case {
        const char* what;
        const wchar_t* css;
        const wchar_t* body;
        const wchar_t* boxes;
    };
    // Worked numbers: a centres at (200 - 50) / 2 = 75 and b is pushed to 100 - 16 = 84. In the
    // wrapped row, b's auto margin takes the 40 px left, putting it at 120. The tall box puts the
    // baseline at 40, so the line ends at 43.2 and bot at 33.2. Border spacing of 6 by 2 gives x 6
    // and 20, y 2 and 20, and a 34 x 38 table.
    const Case cases[] = {
        {"auto margins in a column flex box centre across and push along",
         L"#f { display: flex; flex-direction: column; height: 100px; width: 200px } #a { width: 50px; margin: 0 auto } "
         L"#b { margin-top: auto; width: 40px }",
         L"<div id=f><div id=a>a</div><div id=b>b</div></div>", L"f 0,0,200,100 a 75,0,50,16 b 0,84,40,16"},
        {"an auto margin in a wrapped row takes its line's room",
         L"#f { display: flex; flex-wrap: wrap; width: 200px } #f div { width: 80px } #b { margin-left: auto }",
         L"<div id=f><div id=a>a</div><div id=b>b</div><div id=c>c</div></div>",
         L"f 0,0,200,32 a 0,0,80,16 b 120,0,80,16 c 0,16,80,16"},
        {"auto margins on a row item's cross axis",
         L"#f { display: flex; height: 50px } #a { margin: auto 0 } #b { margin-top: auto }",
         L"<div id=f><div id=a>a</div><div id=b>b</div></div>", L"f 0,0,800,50 a 0,17,8,16 b 8,34,8,16"},
        {"vertical-align top and bottom go to the line's edges",
         L"span { display: inline-block; width: 10px; height: 10px } #tall { width: 20px; height: 40px } "
         L"#top { vertical-align: top } #bot { vertical-align: bottom }",
         L"<div id=d><span id=tall></span><span id=top></span><span id=bot></span></div>",
         L"d 0,0,800,43.2 tall 0,0,20,40 top 20,0,10,10 bot 30,33.2,10,10"},
        {"a box taller than the line at top makes the line taller",
         L"span { display: inline-block; width: 10px; height: 30px; vertical-align: top }",
         L"<div id=d>x<span id=s></span></div>", L"d 0,0,800,30 s 8,0,10,30"},
        {"an inline box raised by super raises its line's top", L"#s { vertical-align: super }",
         L"<div id=d>x<span id=s>y</span></div>", L"d 0,0,800,22.33 s 8,0,8,16"},
        {"text-top puts an inline box's line height at the top of the parent's text",
         L"#d { line-height: 30px } #s { vertical-align: text-top; font-size: 8px }",
         L"<div id=d>x<span id=s>y</span></div>", L"d 0,0,800,37 s 8,18,4,8"},
        {"border-spacing with two values", L"table { border-spacing: 6px 2px } td { padding: 0 }",
         L"<table id=t><tr><td id=a>a</td><td id=b>b</td></tr><tr><td id=c>c</td><td id=e>e</td></tr></table>",
         L"t 0,0,34,38 a 6,2,8,16 b 20,2,8,16 c 6,20,8,16 e 20,20,8,16"},
        {"an inline absolute box stands where it is in the line", L"#s { position: absolute }",
         L"<div id=d>abc <span id=s>x</span>de</div>", L"d 0,0,800,16 s 32,0,8,16"},
        {"a block absolute box after text begins below the line", L"#b { position: absolute }",
         L"<div id=d>abc <div id=b>x</div>de</div>", L"d 0,0,800,16 b 0,16,8,16"},
    };
    // Same comparison as the grid cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StyledBoxes(c.css, c.body), c.boxes);
    }
}

// Hostile grids end in bounded time: 10^5 tracks, spans and lines far past them, many auto items.
TEST(Layout, HugeGridsLayOutInBoundedTime) {
    // 2000 plain items to be placed automatically around the three explicitly placed ones.
    std::wstring items;
    for (int i = 0; i < 2000; ++i) items += L"<div>x</div>";
    const auto start = std::chrono::steady_clock::now();
    // Explicit positions, spans and row lines far past the 100000 declared tracks, in both
    // directions.
    const std::wstring boxes = StyledBoxes(
        L"#g { display: grid; grid-template-columns: repeat(100000, 1fr); grid-auto-rows: 5px } "
        L"#a { grid-column: 99999 } #b { grid-column: span 1000000000; grid-row: -1000000000 } "
        L"#c { grid-row: 100000000 / span 3 }",
        L"<div id=g><div id=a>a</div><div id=b>b</div><div id=c>c</div>" + items + L"</div>");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A generous bound in time; the layout result is checked only for a.
    EXPECT_LT(ms, 20000) << "the grid took " << ms << " ms";
    // The item placed at column 99999 still appears in the output.
    EXPECT_NE(boxes.find(L"a "), std::wstring::npos);
    std::wstring dense = L"<div id=g>";
    // Every third item spans 4 of the 7 columns, leaving holes for dense placement to search.
    for (int i = 0; i < 3000; ++i) dense += i % 3 ? L"<div>s</div>" : L"<div class=w>w</div>";
    const auto start2 = std::chrono::steady_clock::now();
    StyledBoxes(L"#g { display: grid; grid-template-columns: repeat(7, 10px); grid-auto-flow: dense } .w { grid-column: span 4 }",
              dense + L"</div>");
    const double ms2 = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start2).count();
    // Its own bound, timed separately from the first grid.
    EXPECT_LT(ms2, 20000) << "dense placement took " << ms2 << " ms";
}

// What the pointer finds is what was painted last under it: hit testing and the display list
// follow the one paint order. A float paints over a later block's background, a positioned
// box over a later in-flow box, and a clipping box clips its content for both.
TEST(Layout, HitTestingFindsTheBoxPaintedOnTop) {
    // Gives each box an opaque background, so it paints a fill item the display-list check can
    // find.
    auto fill = [](Tweak size) {
        return Both(size, [](ComputedStyle& s) { s.backgroundColor = css::Color{10, 20, 30, 255}; });
    };
    // Layout: fl covers 0 to 100 both ways; after spans y 0 to 60 under it; rel spans 60 to 110
    // with width 200; over spans 80 to 130 after its -30 margin; clip spans 130 to 170 with width
    // 100; inner is 300 x 80 but clipped to clip's box.
    Page page(L"<div id=fl></div><div id=after></div><div id=rel></div><div id=over></div>"
              L"<div id=clip><div id=inner></div></div>",
              {{L"body", NoMargin()},
               {L"fl", fill(Both(Size(100, 100), [](ComputedStyle& s) { s.floating = css::Float::Left; }))},
               {L"after", fill(Size(-1, 60))},
               {L"rel", fill(Both(Size(200, 50), [](ComputedStyle& s) { s.position = css::Position::Relative; }))},
               {L"over", fill(Both(Size(300, 50), [](ComputedStyle& s) { s.margin[0] = Length::Px(-30); }))},
               {L"clip", fill(Both(Size(100, 40), [](ComputedStyle& s) {
                    s.overflowX = css::Overflow::Hidden;
                    s.overflowY = css::Overflow::Hidden;
                }))},
               {L"inner", fill(Size(300, 80))}});
    // Assumes every probe hits an element.
    auto idAt = [&](float x, float y) { return page.tree->hitTest(x, y, 0)->element()->id(); };
    EXPECT_EQ(idAt(50, 30), L"fl");      // the float over the block after it
    // Beside the float, only the block's background is there.
    EXPECT_EQ(idAt(150, 30), L"after");
    EXPECT_EQ(idAt(50, 90), L"rel");     // positioned, over the float and the block pulled up over it
    // x 250 lies past rel's 200 px, so only over is there.
    EXPECT_EQ(idAt(250, 100), L"over");
    // Inside clip's 100 x 40 box, inner's fill is on top.
    EXPECT_EQ(idAt(50, 150), L"inner");
    // x 150 lies past clip's 100 px, so inner's overflow is not found there.
    EXPECT_NE(idAt(150, 150), L"inner");  // clipped away

    // Everywhere: the box found is the one whose background was painted last there.
    const paint::DisplayList list = paint::buildDisplayList(*page.tree);
    // Counts sample points where some fill was found.
    int compared = 0;
    // Samples every 10 px over 400 x 300: 40 x 30 = 1200 points.
    for (float y = 5; y < 300; y += 10) {
        for (float x = 5; x < 400; x += 10) {
            const dom::Node* top = nullptr;
            // A stack of clipped flags; the bottom entry means unclipped.
            std::vector<bool> clipped{false};
            for (const paint::DisplayItem& item : list) {
                using Kind = paint::DisplayItem::Kind;
                // A point stays clipped inside nested clips once any enclosing clip excludes it.
                if (item.kind == Kind::PushClip) clipped.push_back(clipped.back() || !item.rect.contains(x, y));
                else if (item.kind == Kind::PopClip) clipped.pop_back();
                else if (item.kind == Kind::Fill && !clipped.back() && item.rect.contains(x, y)) top = item.node;
            }
            // Points with no painted fill are skipped.
            if (!top) continue;
            ++compared;
            // The box hit testing finds must be the node whose fill was painted last at that
            // point.
            EXPECT_EQ(page.tree->hitTest(x, y, 0)->node, top) << x << "," << y;
        }
    }
    // At least 300 of the 1200 points must be compared, so the check cannot pass by finding no
    // fills.
    EXPECT_GT(compared, 300);
}

// An inline-flex box is a flex container like a block-level one: sized to its items side by
// side, its items laid out in a row.
TEST(Layout, InlineFlexBoxesAreSizedAndLaidOutAsFlexContainers) {
    // A span made inline-flex, holding two blocks.
    Page page(L"<div><span id=f><div id=a>aa</div><div id=b>bbb</div></span></div>",
              {{L"body", NoMargin()},
               {L"f", [](ComputedStyle& s) { s.display = css::Display::InlineFlex; }},
               {L"a", [](ComputedStyle& s) { s.display = css::Display::Block; }},
               {L"b", [](ComputedStyle& s) { s.display = css::Display::Block; }}});
    const layout::Box* f = page.tree->boxOf(*page.doc->getElementById(L"f"));
    const layout::Box* a = page.tree->boxOf(*page.doc->getElementById(L"a"));
    const layout::Box* b = page.tree->boxOf(*page.doc->getElementById(L"b"));
    ASSERT_TRUE(f && a && b);
    // Its width is "aa" plus "bbb": 16 + 24 = 40 px.
    EXPECT_EQ(f->rect.width, 40) << page.tree->dump();
    EXPECT_EQ(a->rect.width, 16);
    // b starts where a ends, on the same row.
    EXPECT_EQ(b->rect.x, a->rect.right());
    EXPECT_EQ(b->rect.y, a->rect.y);
}

TEST(Layout, DeepAndHugeInputsLayOutWithoutFailing) {
    // 10000 div tags, none of them closed.
    std::wstring deep;
    for (int i = 0; i < 10000; ++i) deep += L"<div>";
    deep += L"bottom";
    Page page(deep.c_str(), {});
    // The text still gets a box, at the depth limit.
    const std::wstring dump = page.tree->dump();
    EXPECT_NE(dump.find(L"\"bottom\""), std::wstring::npos);

    // A second page with a negative width, a huge height, a huge negative top margin and negative
    // left padding.
    Page negative(L"<div id=d>x</div>",
                  {{L"d", [](ComputedStyle& s) {
                        s.width = Length::Px(-500);
                        s.height = Length::Px(1e9f);
                        s.margin[0] = Length::Px(-1e9f);
                        s.padding[3] = Length::Px(-20);
                    }}});
    // Checks the deep page: its content height is at least the 600 px viewport height.
    EXPECT_GE(page.tree->contentHeight(), 600);
    const layout::Box* d = negative.tree->boxOf(*negative.doc->getElementById(L"d"));
    ASSERT_NE(d, nullptr);
    // The negative width does not produce a negative box width.
    EXPECT_GE(d->rect.width, 0);
}

// Flex items are laid out twice (measured, then at their final size, or stretched);
// nested containers must not double the work per level. Sixty levels alternating
// rows and columns: two to the sixtieth layouts would never end.
TEST(Layout, ListItemsCountTheLiElementsBeforeThem) {
    // Hidden items count, other list-item siblings do not but take the next number,
    // and a nested list starts again.
    Page page(L"<ol><li id=a>a<li id=h>h</li><div id=p>p</div><li id=c>c<ol><li id=n>n</ol><li id=d>d</ol>",
              {{L"h", [](ComputedStyle& s) { s.display = css::Display::None; }},
               {L"p", [](ComputedStyle& s) {
                    s.display = css::Display::ListItem;
                    s.listStyleType = css::ListStyleType::Decimal;
                }}});
    // Expected markers: h is hidden and has no box, yet c is numbered 3, and d 4.
    const std::pair<const wchar_t*, const wchar_t*> expected[] = {
        {L"a", L"1."}, {L"p", L"3."}, {L"c", L"3."}, {L"n", L"1."}, {L"d", L"4."}};
    for (const auto& [id, marker] : expected) {
        SCOPED_TRACE(testing::Message() << "item " << std::string(id, id + std::wcslen(id)));
        const layout::Box* box = page.tree->boxOf(*page.doc->getElementById(id));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->marker, marker);
    }
    // The hidden item gets no box at all.
    EXPECT_EQ(page.tree->boxOf(*page.doc->getElementById(L"h")), nullptr);
}

// Sixty nested flex containers, alternating row and column, must lay out within a time bound.
TEST(Layout, NestedFlexContainersLayOutInTimeLinearInTheirDepth) {
    // Sixty levels; a layout that doubled the work at each level would not finish within the
    // bound.
    constexpr int kDepth = 60;
    std::wstring html;
    std::map<std::wstring, Tweak> tweaks{{L"body", NoMargin()}};
    for (int i = 0; i < kDepth; ++i) {
        const std::wstring id = L"f" + std::to_wstring(i);
        html += L"<div id=" + id + L">";
        // Even levels are rows and odd levels columns.
        tweaks[id] = [i](ComputedStyle& s) {
            s.display = css::Display::Flex;
            s.flexDirection = i % 2 ? css::FlexDirection::Column : css::FlexDirection::Row;
        };
    }
    html += L"deep";
    const auto start = std::chrono::steady_clock::now();
    Page page(html.c_str(), tweaks);
    const auto took = std::chrono::steady_clock::now() - start;
    // A time bound, not a count of layouts.
    EXPECT_LT(took, std::chrono::seconds(5));
    const layout::Box* inner = page.tree->boxOf(*page.doc->getElementById(L"f59"));
    ASSERT_NE(inner, nullptr);
    // The innermost container holds one line of text, 16 px high.
    EXPECT_EQ(inner->rect.height, 16);

    // Centred columns of a set height, each item holding the next column: an item that
    // is not stretched is measured at the width it keeps, so it is laid out once too.
    std::wstring centred;
    std::map<std::wstring, Tweak> centredTweaks{{L"body", NoMargin()}};
    for (int i = 0; i < kDepth; ++i) {
        const std::wstring n = std::to_wstring(i);
        centred += L"<div id=c" + n + L"><div id=i" + n + L">x";
        // Each column is 220 px high and centres its items across.
        centredTweaks[L"c" + n] = [](ComputedStyle& s) {
            s.display = css::Display::Flex;
            s.flexDirection = css::FlexDirection::Column;
            s.alignItems = css::FlexAlign::Center;
            // A set height, so the column's height does not depend on its content.
            s.height = Length::Px(220);
        };
    }
    centred += L"deep";
    const auto centredStart = std::chrono::steady_clock::now();
    Page columns(centred.c_str(), centredTweaks);
    EXPECT_LT(std::chrono::steady_clock::now() - centredStart, std::chrono::seconds(5));
    const layout::Box* innermost = columns.tree->boxOf(*columns.doc->getElementById(L"i59"));
    ASSERT_NE(innermost, nullptr);
    // As wide as its text, "xdeep", and centred in the page's 800 px, like every item around it.
    EXPECT_EQ(innermost->rect.width, 40);
    // (800 - 40) / 2 = 380.
    EXPECT_EQ(innermost->rect.x, 380);
    const layout::Box* outer = columns.tree->boxOf(*columns.doc->getElementById(L"i0"));
    ASSERT_NE(outer, nullptr);
    // The outermost item is as wide as the 40 px items nested inside it, so it too sits at 380.
    EXPECT_EQ(outer->rect.x, 380);

    // A stretched item whose child's height is a percentage is laid out again at the
    // stretched height, which settles the percentage, even when the height is unchanged.
    Page percent(L"<div id=row><div id=item>text<div id=half></div></div></div>",
                 {{L"body", NoMargin()},
                  {L"row", [](ComputedStyle& s) { s.display = css::Display::Flex; }},
                  {L"half", [](ComputedStyle& s) { s.height = Length::Percent(50); }}});
    const layout::Box* half = percent.tree->boxOf(*percent.doc->getElementById(L"half"));
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->rect.height, 8);
}

// The display list for each case is dumped as text, one item per line, in paint order.
TEST(DisplayList, BackgroundsBordersTextAndOrder) {
    struct Case {
        const char* what;
        const wchar_t* html;
        std::map<std::wstring, Tweak> tweaks;
        const wchar_t* list;
    };
    // Worked numbers: the text baseline is at 2 + 12.8 = 14.8, inside the 2 px border, and the
    // fill is 16 + 4 = 20 high. The gradient box is 10 + 1 = 11 high. The in-flow block paints
    // first, then z-index 1, then 2. Both backgrounds come before any text, and b's text starts at
    // x 20, beside the 20 px float.
    const Case cases[] = {
        {"background, rounded border and text",
         L"<div id=a>hi</div>",
         {{L"body", NoMargin()},
          {L"a", [](ComputedStyle& s) {
               s.backgroundColor = {255, 0, 0, 255};
               s.color = {0, 128, 0, 255};
               for (int i = 0; i < 4; ++i) {
                   s.borderWidth[i] = 2;
                   s.borderStyle[i] = css::BorderStyle::Solid;
                   s.borderColor[i] = {0, 0, 255, 255};
                   s.borderRadius[i] = Length::Px(4);
               }
           }}},
         L"fill 0,0,800,20 #ff0000ff radius 4\nborder 0,0,800,20 2,2,2,2 #0000ffff radius 4\n"
         L"text 2,14.8 \"hi\" Times New Roman 16 400 #008000ff\n"},
        {"gradient and dashed border",
         L"<div id=a></div>",
         {{L"body", NoMargin()},
          {L"a", [](ComputedStyle& s) {
               s.height = Length::Px(10);
               s.backgroundImage.kind = css::BackgroundImage::Kind::LinearGradient;
               s.backgroundImage.angleDeg = 90;
               s.backgroundImage.stops = {{{0, 0, 0, 255}, 0}, {{255, 255, 255, 255}, 1}};
               s.borderWidth[0] = 1;
               s.borderStyle[0] = css::BorderStyle::Dashed;
               s.borderColor[0] = {1, 2, 3, 255};
           }}},
         L"gradient 0,0,800,11 90deg #000000ff #ffffffff\nborder 0,0,800,11 1,0,0,0 #010203ff dashed\n"},
        {"positioned boxes paint after in-flow ones, by z-index",
         L"<div id=hi></div><div id=lo></div><div id=flow></div>",
         {{L"body", NoMargin()},
          {L"hi", [](ComputedStyle& s) { s.position = css::Position::Relative; s.zIndexAuto = false; s.zIndex = 2; s.height = Length::Px(1); s.backgroundColor = {2, 0, 0, 255}; }},
          {L"lo", [](ComputedStyle& s) { s.position = css::Position::Relative; s.zIndexAuto = false; s.zIndex = 1; s.height = Length::Px(1); s.backgroundColor = {1, 0, 0, 255}; }},
          {L"flow", [](ComputedStyle& s) { s.height = Length::Px(1); s.backgroundColor = {3, 0, 0, 255}; }}},
         L"fill 0,2,800,1 #030000ff\nfill 0,1,800,1 #010000ff\nfill 0,0,800,1 #020000ff\n"},
        {"overflow hidden clips its content; opacity groups",
         L"<div id=a><div id=b></div></div>",
         {{L"body", NoMargin()},
          {L"a", [](ComputedStyle& s) { s.height = Length::Px(5); s.overflowY = css::Overflow::Hidden; s.opacity = 0.5f; }},
          {L"b", [](ComputedStyle& s) { s.height = Length::Px(50); s.backgroundColor = {9, 9, 9, 255}; }}},
         L"opacity 0.5\nclip 0,0,800,5\nfill 0,0,800,50 #090909ff\nendclip\nendopacity\n"},
        {"a float paints over a later block's background; text over both",
         L"<div id=f>f</div><div id=b>b</div>",
         {{L"body", NoMargin()},
          {L"f", [](ComputedStyle& s) { s.floating = css::Float::Left; s.width = Length::Px(20); s.backgroundColor = {1, 0, 0, 255}; }},
          {L"b", [](ComputedStyle& s) { s.backgroundColor = {2, 0, 0, 255}; }}},
         L"fill 0,0,800,16 #020000ff\nfill 0,0,20,16 #010000ff\ntext 0,12.8 \"f\" Times New Roman 16 400 #000000ff\n"
         L"text 20,12.8 \"b\" Times New Roman 16 400 #000000ff\n"},
    };
    // Each case builds its own page.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page(c.html, c.tweaks);
        // Compares the whole dump, so both items and order are checked.
        EXPECT_EQ(paint::dumpDisplayList(paint::buildDisplayList(*page.tree)), c.list);
    }
}


// Forty levels of a float and a box that makes its own formatting context, the box too wide for
// the room the float leaves.
TEST(Layout, BoxesOfTheirOwnWidthBelowFloatsNestedDeepLayOutInTimeLinearInTheirDepth) {
    // Each box makes its own formatting context, is too wide for the room its float leaves
    // and so goes below the float, and holds the next float and box: a box that moved was
    // laid out again, twice per level.
    constexpr int kDepth = 40;
    // Level i is float f_i followed by box b_i, and b_i holds the next level.
    std::wstring html;
    std::map<std::wstring, Tweak> tweaks{{L"body", NoMargin()}};
    for (int i = 0; i < kDepth; ++i) {
        const std::wstring n = std::to_wstring(i);
        html += L"<div id=f" + n + L">f</div><div id=b" + n + L">";
        // 50 x 10 left floats.
        tweaks[L"f" + n] = [](ComputedStyle& s) {
            s.floating = css::Float::Left;
            s.width = Length::Px(50);
            s.height = Length::Px(10);
        };
        tweaks[L"b" + n] = [i](ComputedStyle& s) {
            s.overflowX = s.overflowY = css::Overflow::Hidden;
            // b_0 is 790 wide, more than the 750 px left beside its float in the 800 px body. Each
            // b_(i+1) is 780 - 10i, more than the 740 - 10i left inside b_i, so every box goes
            // below its float.
            s.width = Length::Px(790 - 10 * i);
        };
    }
    html += L"deep";
    const auto start = std::chrono::steady_clock::now();
    Page page(html.c_str(), tweaks);
    // A time bound on the whole page's layout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Checks the first two levels and the last.
    for (const int i : {0, 1, kDepth - 1}) {
        const std::wstring n = std::to_wstring(i);
        const layout::Box* f = page.tree->boxOf(*page.doc->getElementById((L"f" + n).c_str()));
        const layout::Box* b = page.tree->boxOf(*page.doc->getElementById((L"b" + n).c_str()));
        ASSERT_NE(f, nullptr);
        ASSERT_NE(b, nullptr);
        // Below the float, at the same left edge, and at its full set width.
        EXPECT_EQ(b->rect.y, f->rect.bottom()) << "level " << i;
        EXPECT_EQ(b->rect.x, f->rect.x) << "level " << i;
        EXPECT_EQ(b->rect.width, 790 - 10 * i) << "level " << i;
    }
}
