// Selectors over real document trees, and the cascade through computed-value
// dumps: specificity, order, !important, inheritance, keywords, units,
// colours, var(), calc(), the default sheet.
#include "DomFixture.h"
#include "engine/css/Cascade.h"
#include "engine/css/Properties.h"
#include "engine/css/Style.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

using namespace pellium::css;
using css_test::BuildDocument;
using pellium::dom::Document;
using pellium::dom::Element;
using pellium::dom::RefPtr;

namespace {

// Converts each wide character to a char by plain conversion. It is used only to label gtest
// failure messages, and the selectors, bodies and names shown there are all ASCII.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// `depth` divs, each inside the one before, under `parent`; returns the innermost.
Element* NestDivs(Element& parent, int depth) {
    // `at` moves down as divs are added, so each new div goes inside the previous one rather than
    // beside it. Every div is created from the parent's document. With depth 0 the loop never runs
    // and the parent itself is returned.
    Element* at = &parent;
    for (int i = 0; i < depth; ++i) {
        RefPtr<Element> div = parent.document().createElement(L"div");
        at->appendChild(*div);
        at = div.get();
    }
    return at;
}

// The ids of the elements querySelectorAll finds, space-separated.
std::wstring Ids(const std::vector<Element*>& elements) {
    // Joins the ids in the order the vector holds them, with a space only before the second and
    // later ids. One match gives "p1" and no match gives an empty string, which the empty-match
    // cases compare against.
    std::wstring out;
    for (Element* e : elements) out += (out.empty() ? L"" : L" ") + e->id();
    return out;
}

// An indented outline read by BuildDocument. Each line is an element written tag#id.class with
// attributes after it, indentation gives the nesting, and a quoted line is a text node. p1's text
// child is why p1 is not :empty while div#empty is. The two anchors differ only by href, and the
// two inputs differ by checked and disabled.
const wchar_t kSelectorTree[] = LR"(html#html
  body#body
    div#d1.box.main lang=en-US
      p#p1.x title="hello world"
        "text"
      p#p2.x.y
      span#s1 data-kind=icon-large
      p#p3
    ul#list
      li#l1
      li#l2.odd
      li#l3
      li#l4
      li#l5
    div#empty
    a#link href=/x
    a#anchor
    input#box type=checkbox checked
    input#off type=text disabled
)";

TEST(CssSelectorMatching, QuerySelectorAllOverATree) {
    // A fresh document per test, so hover or other state set elsewhere cannot change these
    // results.
    RefPtr<Document> doc = BuildDocument(kSelectorTree);
    struct Case {
        const wchar_t* selector;
        const wchar_t* ids;
    };
    // Expected ids follow document order, not selector order, so "span, #l2, p#p1" yields p1 s1
    // l2. "body > p" is empty because every p sits in d1, not directly in body. "div > p.x + p"
    // finds only p2, because p3 follows the span. nth-child(2n+1) picks positions 1, 3 and 5, and
    // -n+2 picks 1 and 2. [data-kind*=n-l] hits the middle of "icon-large". The trailing " i"
    // makes the comparison case-insensitive, so the same value without it finds nothing.
    const Case cases[] = {
        {L"p", L"p1 p2 p3"},
        {L".x", L"p1 p2"},
        {L".x.y", L"p2"},
        {L"#p3", L"p3"},
        {L"div p", L"p1 p2 p3"},
        {L"body > p", L""},
        {L"div > p.x + p", L"p2"},
        {L"p ~ span", L"s1"},
        {L"p + p", L"p2"},
        {L"#p1 ~ *", L"p2 s1 p3"},
        {L"[title]", L"p1"},
        {L"[title=\"hello world\"]", L"p1"},
        {L"[title~=world]", L"p1"},
        {L"[lang|=en]", L"d1"},
        {L"[data-kind^=icon]", L"s1"},
        {L"[data-kind$=large]", L"s1"},
        {L"[data-kind*=n-l]", L"s1"},
        {L"[data-kind=ICON-LARGE i]", L"s1"},
        {L"[data-kind=ICON-LARGE]", L""},
        {L"li:first-child", L"l1"},
        {L"li:last-child", L"l5"},
        {L"li:nth-child(2n+1)", L"l1 l3 l5"},
        {L"li:nth-child(even)", L"l2 l4"},
        {L"li:nth-child(-n+2)", L"l1 l2"},
        {L"li:nth-last-child(1)", L"l5"},
        {L"p:first-of-type", L"p1"},
        {L"p:last-of-type", L"p3"},
        {L"li:not(.odd):not(:first-child)", L"l3 l4 l5"},
        {L"ul :is(#l1, #l5)", L"l1 l5"},
        {L":root", L"html"},
        {L"div:empty", L"empty"},
        {L"a:link", L"link"},
        {L":checked", L"box"},
        {L"input:disabled", L"off"},
        {L"input:enabled", L"box"},
        {L"span, #l2, p#p1", L"p1 s1 l2"},
        {L"html body ul > li.odd", L"l2"},
        {L"*", L"html body d1 p1 p2 s1 p3 list l1 l2 l3 l4 l5 empty link anchor box off"},
    };
    for (const Case& c : cases) {
        // A failed parse stops the test at this case and names the selector, rather than
        // dereferencing an empty result below.
        auto list = SelectorList::parse(c.selector);
        ASSERT_TRUE(list) << Narrow(c.selector);
        // From the document, so that html itself is a candidate.
        EXPECT_EQ(Ids(querySelectorAll(*doc, *list)), c.ids) << Narrow(c.selector);
    }
}

TEST(CssSelectorMatching, ScopedQueriesStillSeeTheWholeTree) {
    RefPtr<Document> doc = BuildDocument(kSelectorTree);
    Element* div = doc->getElementById(L"d1");
    // Matching uses ancestors outside the scope, but only descendants of the scope are returned.
    EXPECT_EQ(Ids(querySelectorAll(*div, *SelectorList::parse(L"body p"))), L"p1 p2 p3");
    // querySelector never returns the scope element itself, so "#d1" finds nothing from d1, while
    // "p" returns the first match in document order.
    EXPECT_EQ(querySelector(*div, *SelectorList::parse(L"#d1")), nullptr);
    EXPECT_EQ(querySelector(*div, *SelectorList::parse(L"p")), doc->getElementById(L"p1"));
    // matches tests one element against its real ancestors with no scope at all. p2's parent is a
    // div, but no ul is above it.
    EXPECT_TRUE(SelectorList::parse(L"div > .x")->matches(*doc->getElementById(L"p2")));
    EXPECT_FALSE(SelectorList::parse(L"ul .x")->matches(*doc->getElementById(L"p2")));
}

TEST(CssSelectorMatching, DynamicStatesFollowTheDocument) {
    RefPtr<Document> doc = BuildDocument(kSelectorTree);
    auto hover = SelectorList::parse(L"div:hover");
    auto focus = SelectorList::parse(L":focus");
    Element* p1 = doc->getElementById(L"p1");
    Element* d1 = doc->getElementById(L"d1");
    // Before any hover is set, the document reports no hovered element, so d1 does not match.
    EXPECT_FALSE(hover->matches(*d1));
    doc->setHovered(p1);  // hover reaches the ancestors of the element under the pointer
    EXPECT_TRUE(hover->matches(*d1));
    doc->setHovered(nullptr);
    EXPECT_FALSE(hover->matches(*d1));
    // States handed in by the caller count the same way.
    ElementStates states;
    // Both pointers are set to p1. d1 matches :hover through its descendant, but :focus is held to
    // p1 alone and does not spread to d1.
    states.hover = p1;
    states.focus = p1;
    EXPECT_TRUE(hover->matches(*d1, states));
    EXPECT_TRUE(focus->matches(*p1, states));
    EXPECT_FALSE(focus->matches(*d1, states));
}

TEST(CssSelectorMatching, LongSelectorsOnDeepTreesStayFast) {
    // 2000 nested divs and a 1000-part descendant selector that fails only at its far end:
    // retrying every ancestor for each part would never finish.
    RefPtr<Document> doc = BuildDocument(L"html\n  body#b\n");
    NestDivs(*doc->getElementById(L"b"), 2000);
    // The first compound, "nope", names a tag no element has. The selector can therefore only fail
    // after its 1000 div parts have been matched against the chain of 2000 divs.
    std::wstring sel = L"nope";
    for (int i = 0; i < 1000; ++i) sel += L" div";
    auto list = SelectorList::parse(sel);
    ASSERT_TRUE(list);
    // A ten-second wall-clock bound: a generous limit that catches runaway backtracking rather
    // than a measure of speed.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(querySelector(*doc, *list), nullptr);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 10000);
}

// ---- the cascade ----

struct StyledDoc {
    // Holds a document together with the styles computed for it, so a case can look up elements
    // and read their styles from one value.
    RefPtr<Document> doc;
    DocumentStyle style;
};

// Builds html#root with a head holding one style element whose text is the given CSS. Every
// non-empty line of `body` is indented four spaces so it nests under body#body. The fixed ids root
// and body are what the default-sheet test reads. The default 800x600 viewport is what the vw, vh
// and media-query cases compute against.
StyledDoc Style(const std::wstring& css, const std::wstring& body, Viewport viewport = {800, 600}) {
    std::wstring outline = L"html#root\n  head\n    style\n      \"" + css + L"\"\n  body#body\n";
    std::wistringstream in(body);
    std::wstring line;
    // Blank lines are skipped. A body such as "div#o\n  p#a" adds two lines, and an empty body
    // adds none.
    while (std::getline(in, line))
        if (!line.empty()) outline += L"    " + line + L"\n";
    StyledDoc out{BuildDocument(outline), {}};
    StyleInputs inputs;
    inputs.viewport = viewport;
    // The document's own URL is the base for url() values in the style element. The background
    // case shows this: img/a.png comes out as an absolute http URL.
    inputs.documentUrl = out.doc->url();
    out.style = computeStyles(*out.doc, inputs);
    return out;
}

// "property: value; ..." of the element with this id, for the named properties.
std::wstring Dump(const StyledDoc& d, const wchar_t* id, std::initializer_list<const wchar_t*> properties) {
    // A missing id or a missing style returns a marker string instead of dereferencing null, so
    // the comparison fails with readable text.
    Element* e = d.doc->getElementById(id);
    if (!e) return L"<no element>";
    const ComputedStyle* s = d.style.styleOf(*e);
    if (!s) return L"<no style>";
    std::wstring out;
    // Each named property is printed through ComputedValueText and joined with "; ", matching
    // expected strings such as "color: rgb(255, 0, 0); width: 10px" exactly.
    for (const wchar_t* p : properties) out += (out.empty() ? L"" : L"; ") + std::wstring(p) + L": " + ComputedValueText(*s, p);
    return out;
}

// One table row. `what` labels a failure, `css` goes into the style element, `body` into the body
// outline, and the listed `properties` of element `id` must dump to `expected`.
struct CascadeCase {
    const char* what;
    const wchar_t* css;
    const wchar_t* body;
    const wchar_t* id;
    std::initializer_list<const wchar_t*> properties;
    const wchar_t* expected;
};

void RunCases(std::initializer_list<CascadeCase> cases) {
    for (const CascadeCase& c : cases) {
        // Each case builds and styles a fresh document, so no rule or state leaks from one case
        // into the next.
        StyledDoc d = Style(c.css, c.body);
        EXPECT_EQ(Dump(d, c.id, c.properties), c.expected) << c.what;
    }
}

TEST(CssCascade, SpecificityOrderImportanceAndInlineStyle) {
    // The !important rule wins over #a.x despite its lower specificity. In the invalid-value case,
    // width -5px and -1px are both refused, leaving 10px. The media case runs at width 800, so
    // min-width: 700px applies and max-width: 700px does not, which leaves width auto. In "#a, p"
    // the #a selector alone carries id specificity, so the earlier rule still beats p.x.
    RunCases({
        {"id beats class beats type", L"#a { color: red } p.x { color: blue } p { color: green }", L"p#a.x", L"a",
         {L"color"}, L"color: rgb(255, 0, 0)"},
        {"later wins at equal specificity", L"p { color: red } p { color: blue }", L"p#a", L"a", {L"color"},
         L"color: rgb(0, 0, 255)"},
        {"!important beats a more specific rule", L"p { color: red !important } #a.x { color: blue }", L"p#a.x",
         L"a", {L"color"}, L"color: rgb(255, 0, 0)"},
        {"inline style beats ids", L"#a { color: red }", L"p#a style=\"color: blue\"", L"a", {L"color"},
         L"color: rgb(0, 0, 255)"},
        {"!important in a sheet beats inline style", L"#a { color: red !important }", L"p#a style=\"color: blue\"",
         L"a", {L"color"}, L"color: rgb(255, 0, 0)"},
        {"an invalid later value leaves the earlier one", L"p { color: red; color: nonsense; width: -5px; width: 10px; width: -1px }",
         L"p#a", L"a", {L"color", L"width"}, L"color: rgb(255, 0, 0); width: 10px"},
        {"the author overrides the default sheet", L"h1 { font-size: 20px; margin: 0 }", L"h1#a", L"a",
         {L"font-size", L"margin-top", L"font-weight"}, L"font-size: 20px; margin-top: 0px; font-weight: 700"},
        {"media rules apply by viewport", L"@media (min-width: 700px) { #a { color: red } } @media (max-width: 700px) { #a { width: 5px } }",
         L"p#a", L"a", {L"color", L"width"}, L"color: rgb(255, 0, 0); width: auto"},
        {"a selector list rule counts per selector", L"#a, p { color: red } p.x { color: blue }", L"p#a.x", L"a",
         {L"color"}, L"color: rgb(255, 0, 0)"},
    });
}

TEST(CssCascade, InheritanceAndKeywords) {
    // A unitless line-height of 2 is inherited as the number, giving 2 × 20px = 40px on the child.
    // 2em is resolved on the parent to 2 × 10px = 20px and inherited as that length. bolder over a
    // parent weight of 300 gives 400. display: initial yields inline even on a div, because it
    // takes the property's initial value, not the default sheet's.
    RunCases({
        {"inherited properties flow down, others do not", L"#o { color: red; margin: 5px; font-size: 20px }",
         L"div#o\n  p#a", L"a", {L"color", L"margin-left", L"font-size"},
         L"color: rgb(255, 0, 0); margin-left: 0px; font-size: 20px"},
        {"inherit takes the parent's computed value", L"#o { margin-left: 7px; width: 50% } #a { margin-left: inherit; width: inherit }",
         L"div#o\n  div#a", L"a", {L"margin-left", L"width"}, L"margin-left: 7px; width: 50%"},
        {"initial resets an inherited property", L"#o { color: red } #a { color: initial; display: initial }",
         L"div#o\n  div#a", L"a", {L"color", L"display"}, L"color: rgb(0, 0, 0); display: inline"},
        {"unset inherits or resets", L"#o { color: red; padding: 3px } #a { color: unset; padding: unset }",
         L"div#o\n  div#a", L"a", {L"color", L"padding-top"}, L"color: rgb(255, 0, 0); padding-top: 0px"},
        {"a keyword on a shorthand sets every longhand", L"#o { margin: 1px 2px } #a { margin: inherit }",
         L"div#o\n  div#a", L"a", {L"margin-top", L"margin-right"}, L"margin-top: 1px; margin-right: 2px"},
        {"line-height numbers scale with each element's font", L"#o { font-size: 10px; line-height: 2 } #a { font-size: 20px }",
         L"div#o\n  div#a", L"a", {L"line-height"}, L"line-height: 40px"},
        {"line-height lengths inherit as lengths", L"#o { font-size: 10px; line-height: 2em } #a { font-size: 20px }",
         L"div#o\n  div#a", L"a", {L"line-height"}, L"line-height: 20px"},
        {"bolder is relative to the parent", L"#o { font-weight: 300 } #a { font-weight: bolder }", L"div#o\n  b#a",
         L"a", {L"font-weight"}, L"font-weight: 400"},
    });
}

// With the 800x600 viewport, 10vw = 80px, 50vh = 300px, 1vmin = 6px and 1vmax = 8px. A 1.5em font
// under 20px gives 30px, and margin-left 2em then uses that own 30px, giving 60px. 72pt, 1in and
// 2.54cm are each one inch, 96px, and 12pt is 16px.
TEST(CssCascade, UnitsAndCalc) {
    // In calc, 2em at the 16px default is 32px, plus 4px × 2 gives 40px; (10px + 2px) / 4 gives
    // 3px. A calc holding a percentage stays as text. The dropped calcs divide by zero, multiply
    // two lengths, put + without spaces, or add a number to a length. min(10px, 32px) is 10px, and
    // clamp holds 50px at the 20px ceiling. 1e30px is held to ±10000000px.
    RunCases({
        {"em uses the parent's size for font-size, the own size elsewhere",
         L"#o { font-size: 20px } #a { font-size: 1.5em; margin-left: 2em; padding-left: 50% }", L"div#o\n  div#a",
         L"a", {L"font-size", L"margin-left", L"padding-left"}, L"font-size: 30px; margin-left: 60px; padding-left: 50%"},
        {"rem uses the root's size", L"html { font-size: 10px } #a { font-size: 20px; width: 3rem }", L"div#a", L"a",
         {L"width"}, L"width: 30px"},
        {"viewport units", L"#a { width: 10vw; height: 50vh; min-width: 1vmin; max-width: 1vmax }", L"div#a", L"a",
         {L"width", L"height", L"min-width", L"max-width"}, L"width: 80px; height: 300px; min-width: 6px; max-width: 8px"},
        {"absolute units", L"#a { width: 72pt; height: 1in; margin-left: 2.54cm; font-size: 12pt }", L"div#a", L"a",
         {L"width", L"height", L"margin-left", L"font-size"}, L"width: 96px; height: 96px; margin-left: 96px; font-size: 16px"},
        {"calc mixes percentages and lengths", L"#a { width: calc(100% - 20px); height: calc(2em + 4px * 2); margin-left: calc((10px + 2px) / 4) }",
         L"div#a", L"a", {L"width", L"height", L"margin-left"}, L"width: calc(100% - 20px); height: 40px; margin-left: 3px"},
        {"invalid calc is dropped", L"#a { width: 5px; width: calc(10px / 0); width: calc(10px * 2px); width: calc(10px+2px); width: calc(1px + 2) }",
         L"div#a", L"a", {L"width"}, L"width: 5px"},
        {"min, max and clamp", L"#a { width: min(10px, 2em); height: max(10px, 2em); margin-left: clamp(1px, 50px, 20px) }",
         L"div#a", L"a", {L"width", L"height", L"margin-left"}, L"width: 10px; height: 32px; margin-left: 20px"},
        {"unitless non-zero lengths are invalid", L"#a { width: 5px; width: 10 }", L"div#a", L"a", {L"width"},
         L"width: 5px"},
        {"negative sizes are refused, negative margins kept", L"#a { width: -10px; padding-left: -1px; margin-left: -4px }",
         L"div#a", L"a", {L"width", L"padding-left", L"margin-left"}, L"width: auto; padding-left: 0px; margin-left: -4px"},
        {"huge lengths are clamped", L"#a { width: 1e30px; margin-left: -1e30px }", L"div#a", L"a",
         {L"width", L"margin-left"}, L"width: 10000000px; margin-left: -10000000px"},
    });
}

TEST(CssCascade, Colours) {
    // #0f08 doubles each digit, so its alpha 8 becomes 0x88 = 136/255 ≈ 0.53, while 0x80 prints as
    // 0.5. hsl(120, 100%, 25%) gives a green channel of 127.5, printed 128. currentColor and the
    // default border colour both take the element's own color. The dropped colours have too few
    // hex digits, too few rgb arguments, an unknown name, or hsl without percentages.
    RunCases({
        {"hex forms", L"#a { color: #f00; background-color: #00ff0080; border: 1px solid #0f08 }", L"div#a", L"a",
         {L"color", L"background-color", L"border-top-color"},
         L"color: rgb(255, 0, 0); background-color: rgba(0, 255, 0, 0.5); border-top-color: rgba(0, 255, 0, 0.53)"},
        {"rgb and rgba", L"#a { color: rgb(10, 20, 30); background-color: rgba(0, 0, 255, .25); border-top-color: rgb(0 128 255 / 50%) }",
         L"div#a", L"a", {L"color", L"background-color", L"border-top-color"},
         L"color: rgb(10, 20, 30); background-color: rgba(0, 0, 255, 0.25); border-top-color: rgba(0, 128, 255, 0.5)"},
        {"hsl", L"#a { color: hsl(120, 100%, 25%); background-color: hsla(0deg 100% 50% / 0.5) }", L"div#a", L"a",
         {L"color", L"background-color"}, L"color: rgb(0, 128, 0); background-color: rgba(255, 0, 0, 0.5)"},
        {"names, transparent and currentColor", L"#a { color: rebeccapurple; background-color: transparent; border: 2px solid currentColor }",
         L"div#a", L"a", {L"color", L"background-color", L"border-left-color"},
         L"color: rgb(102, 51, 153); background-color: rgba(0, 0, 0, 0); border-left-color: rgb(102, 51, 153)"},
        {"border colour defaults to the text colour; no style means no width", L"#a { color: teal; border-width: 4px; border-top-style: dashed }",
         L"div#a", L"a", {L"border-top-color", L"border-top-width", L"border-left-width"},
         L"border-top-color: rgb(0, 128, 128); border-top-width: 4px; border-left-width: 0px"},
        {"invalid colours are dropped", L"#a { color: red; color: #12; color: rgb(1, 2); color: nocolor; color: hsl(1, 2, 3) }",
         L"div#a", L"a", {L"color"}, L"color: rgb(255, 0, 0)"},
    });
}

TEST(CssCascade, CustomPropertiesAndVar) {
    // var(--x) has no definition and no fallback, so color becomes invalid when computed. The
    // earlier color: blue is lost, and color inherits black. In the cycle case the inherited color
    // takes green from #o, while width resets to auto rather than keeping 5px. Inside calc, 10px ×
    // 3 = 30px. #o's own --c shadows the root's for its descendants.
    RunCases({
        {"var from an ancestor", L":root { --main: rgb(1, 2, 3); --gap: 4px } #a { color: var(--main); margin: var(--gap) 0 }",
         L"div#a", L"a", {L"color", L"margin-top", L"margin-left"}, L"color: rgb(1, 2, 3); margin-top: 4px; margin-left: 0px"},
        {"fallback for an undefined name", L"#a { color: var(--none, blue); width: var(--none, var(--none2, 7px)) }", L"div#a",
         L"a", {L"color", L"width"}, L"color: rgb(0, 0, 255); width: 7px"},
        {"names are case-sensitive", L":root { --X: red } #a { color: blue; color: var(--x) }", L"div#a", L"a", {L"color"},
         L"color: rgb(0, 0, 0)"},
        {"custom properties referring to each other", L":root { --a: var(--b); --b: 9px } #a { width: var(--a) }",
         L"div#a", L"a", {L"width"}, L"width: 9px"},
        {"a cycle is invalid: inherited properties inherit, others reset",
         L"#o { color: green } #a { --x: var(--y); --y: var(--x); color: var(--x); width: 5px; width: var(--y) }",
         L"div#o\n  div#a", L"a", {L"color", L"width"}, L"color: rgb(0, 128, 0); width: auto"},
        {"self reference with a fallback is still a cycle", L"#a { --s: var(--s, 3px); width: var(--s, 8px) }", L"div#a",
         L"a", {L"width"}, L"width: 8px"},
        {"a var that makes an invalid value is unset, not the earlier value",
         L":root { --c: notacolour } #o { color: green } #a { color: red; color: var(--c) }", L"div#o\n  div#a", L"a",
         {L"color"}, L"color: rgb(0, 128, 0)"},
        {"var inside calc", L":root { --w: 10px } #a { width: calc(var(--w) * 3) }", L"div#a", L"a", {L"width"},
         L"width: 30px"},
        {"redefined lower in the tree", L":root { --c: red } #o { --c: blue } #a { color: var(--c) }", L"div#o\n  div#a",
         L"a", {L"color"}, L"color: rgb(0, 0, 255)"},
    });
}

TEST(CssCascade, Shorthands) {
    // margin with three values copies the second value to the left side. "border: 3px dotted"
    // resets the colour it omits, so the earlier red becomes black. thick prints as 5px. In the
    // font shorthand, 12px/1.5 gives line-height 1.5 × 12 = 18px. "font: 20px" names no family, so
    // the whole declaration is dropped and 9px stays. flex: 1 sets the basis to 0px, and the
    // gradient prints as an angle and a count of stops.
    RunCases({
        {"margin with three values", L"#a { margin: 1px 2px 3px }", L"div#a", L"a",
         {L"margin-top", L"margin-right", L"margin-bottom", L"margin-left"},
         L"margin-top: 1px; margin-right: 2px; margin-bottom: 3px; margin-left: 2px"},
        {"a longhand after its shorthand wins", L"#a { padding: 5px; padding-left: 1px }", L"div#a", L"a",
         {L"padding-top", L"padding-left"}, L"padding-top: 5px; padding-left: 1px"},
        {"a shorthand after its longhand resets it", L"#a { border-top-color: red; border: 3px dotted }", L"div#a", L"a",
         {L"border-top-color", L"border-top-style", L"border-top-width"},
         L"border-top-color: rgb(0, 0, 0); border-top-style: dotted; border-top-width: 3px"},
        {"border on one side", L"#a { border-bottom: thick double blue }", L"div#a", L"a",
         {L"border-bottom-width", L"border-bottom-style", L"border-bottom-color", L"border-top-width"},
         L"border-bottom-width: 5px; border-bottom-style: double; border-bottom-color: rgb(0, 0, 255); border-top-width: 0px"},
        {"font", L"#a { font: italic bold 12px/1.5 \"Segoe UI\", Arial, sans-serif }", L"div#a", L"a",
         {L"font-style", L"font-weight", L"font-size", L"line-height", L"font-family"},
         L"font-style: italic; font-weight: 700; font-size: 12px; line-height: 18px; font-family: Segoe UI, Arial, sans-serif"},
        {"font without a family is invalid", L"#a { font-size: 9px; font: 20px }", L"div#a", L"a", {L"font-size"},
         L"font-size: 9px"},
        {"background", L"#a { background: #fff url(img/a.png) no-repeat right top }", L"div#a", L"a",
         {L"background-color", L"background-image", L"background-repeat"},
         L"background-color: rgb(255, 255, 255); background-image: url(\"http://example.test/dir/img/a.png\"); background-repeat: no-repeat"},
        {"background gradient", L"#a { background: linear-gradient(to right, red, blue 80%) }", L"div#a", L"a",
         {L"background-image", L"background-color"}, L"background-image: linear-gradient(90deg, 2 stops); background-color: rgba(0, 0, 0, 0)"},
        {"flex: 1", L"#a { flex: 1 }", L"div#a", L"a", {L"flex-grow", L"flex-shrink", L"flex-basis"},
         L"flex-grow: 1; flex-shrink: 1; flex-basis: 0px"},
        {"flex: none and auto", L"#a { flex: none } #b { flex: 2 0 100px }", L"div#a\ndiv#b", L"b",
         {L"flex-grow", L"flex-shrink", L"flex-basis"}, L"flex-grow: 2; flex-shrink: 0; flex-basis: 100px"},
        {"gap, flex-flow, overflow", L"#a { gap: 4px 8px; flex-flow: column wrap; overflow: hidden }", L"div#a", L"a",
         {L"row-gap", L"column-gap", L"flex-direction", L"flex-wrap", L"overflow-x", L"overflow-y"},
         L"row-gap: 4px; column-gap: 8px; flex-direction: column; flex-wrap: wrap; overflow-x: hidden; overflow-y: hidden"},
        {"border-radius and list-style", L"#a { border-radius: 4px 50%; list-style: square inside }", L"ul\n  li#a", L"a",
         {L"border-top-left-radius", L"border-top-right-radius", L"list-style-type", L"list-style-position"},
         L"border-top-left-radius: 4px; border-top-right-radius: 50%; list-style-type: square; list-style-position: inside"},
        {"text-decoration", L"#a { text-decoration: underline line-through red }", L"span#a", L"a",
         {L"text-decoration-line", L"text-decoration-color"},
         L"text-decoration-line: underline line-through; text-decoration-color: rgb(255, 0, 0)"},
    });
}

TEST(CssCascade, DefaultSheetOfCommonElements) {
    struct Case {
        const wchar_t* body;
        const wchar_t* id;
        std::initializer_list<const wchar_t*> properties;
        const wchar_t* expected;
    };
    // These are defaults with no author CSS, at a 16px root size. h1's 21.44px margin is 0.67 ×
    // 32px, h2's 19.92px is 0.83 × 24px, and h3's 18.72px font is 1.17 × 16px, with a one-em
    // margin of that size. A nested ul loses its vertical margin and steps to circle markers. An a
    // without href gets neither the link colour nor the underline. img's width and height
    // attributes become a px length and a percentage.
    const Case cases[] = {
        {L"div#a", L"a", {L"display", L"margin-top"}, L"display: block; margin-top: 0px"},
        {L"h1#a", L"a", {L"font-size", L"font-weight", L"margin-top"}, L"font-size: 32px; font-weight: 700; margin-top: 21.44px"},
        {L"h2#a", L"a", {L"font-size", L"margin-bottom"}, L"font-size: 24px; margin-bottom: 19.92px"},
        {L"h3#a", L"a", {L"font-size", L"margin-top"}, L"font-size: 18.72px; margin-top: 18.72px"},
        {L"p#a", L"a", {L"display", L"margin-top", L"margin-bottom"}, L"display: block; margin-top: 16px; margin-bottom: 16px"},
        {L"ul#a\n  li#b", L"a", {L"padding-left", L"list-style-type", L"margin-top"}, L"padding-left: 40px; list-style-type: disc; margin-top: 16px"},
        {L"ul\n  li#a", L"a", {L"display"}, L"display: list-item"},
        {L"ol#a", L"a", {L"list-style-type"}, L"list-style-type: decimal"},
        {L"ul\n  li\n    ul#a", L"a", {L"list-style-type", L"margin-top"}, L"list-style-type: circle; margin-top: 0px"},
        {L"a#a href=x", L"a", {L"color", L"text-decoration-line", L"cursor"}, L"color: rgb(0, 0, 238); text-decoration-line: underline; cursor: pointer"},
        {L"a#a", L"a", {L"color", L"text-decoration-line"}, L"color: rgb(0, 0, 0); text-decoration-line: none"},
        {L"button#a", L"a", {L"display", L"padding-left", L"border-top-width", L"font-size", L"background-color"},
         L"display: inline-block; padding-left: 6px; border-top-width: 2px; font-size: 13.33px; background-color: rgb(239, 239, 239)"},
        {L"input#a", L"a", {L"display", L"padding-left", L"border-top-width", L"border-top-style"},
         L"display: inline-block; padding-left: 2px; border-top-width: 2px; border-top-style: inset"},
        {L"input#a type=checkbox", L"a", {L"width", L"border-top-width", L"margin-left"}, L"width: 13px; border-top-width: 0px; margin-left: 4px"},
        {L"input#a type=hidden", L"a", {L"display"}, L"display: none"},
        {L"strong#a", L"a", {L"font-weight", L"display"}, L"font-weight: 700; display: inline"},
        {L"em#a", L"a", {L"font-style"}, L"font-style: italic"},
        {L"pre#a", L"a", {L"white-space", L"font-family", L"font-size"}, L"white-space: pre; font-family: monospace; font-size: 13px"},
        {L"div#a hidden", L"a", {L"display"}, L"display: none"},
        {L"table\n  tbody\n    tr\n      td#a", L"a", {L"display", L"padding-top"}, L"display: table-cell; padding-top: 1px"},
        {L"img#a width=120 height=50%", L"a", {L"width", L"height", L"display"}, L"width: 120px; height: 50%; display: inline"},
    };
    for (const Case& c : cases) {
        // Each case is styled with an empty style element, so only the default sheet applies.
        StyledDoc d = Style(L"", c.body);
        EXPECT_EQ(Dump(d, c.id, c.properties), c.expected) << Narrow(c.body);
    }
    // An empty body still has html#root and body#body from Style, and their defaults are checked
    // directly.
    StyledDoc d = Style(L"", L"");
    EXPECT_EQ(Dump(d, L"body", {L"margin-left", L"display", L"font-size", L"color"}),
              L"margin-left: 8px; display: block; font-size: 16px; color: rgb(0, 0, 0)");
    EXPECT_EQ(Dump(d, L"root", {L"display"}), L"display: block");
}

// Monospace text gets the smaller default size only when the size comes from a keyword
// or from ems and percentages of one; an absolute length up the chain keeps its size,
// and pre's 1em margins follow. Every expected value was measured in headless Chromium
// (getComputedStyle) on the same elements. Buttons and selects size as border-box there.
TEST(CssCascade, MonospaceSizesAndFormControlBoxesAsChromium) {
    // The monospace default is 13px, so 150% gives 19.5px, 2em gives 26px, and smaller gives 13 /
    // 1.2 ≈ 10.83px. pre's 1em margins follow each size. A 20px size set on an ancestor is
    // absolute, so 1em below it stays 20px even in code. "monospace, serif" is a list, so code
    // keeps the full 16px, as does a span that leaves monospace for serif.
    RunCases({
        {"pre under the default size: 13px, margins 13px", L"", L"pre#a", L"a", {L"font-size", L"margin-top"},
         L"font-size: 13px; margin-top: 13px"},
        {"pre under a px size keeps it: 14px, margins 14px", L"#d { font: 14px/20px sans-serif }", L"div#d\n  pre#a", L"a",
         {L"font-size", L"margin-top"}, L"font-size: 14px; margin-top: 14px"},
        {"a percentage of the default scales", L"#d { font-size: 150% }", L"div#d\n  pre#a", L"a",
         {L"font-size", L"margin-top"}, L"font-size: 19.5px; margin-top: 19.5px"},
        {"ems of the default scale", L"#d { font-size: 2em }", L"div#d\n  code#a", L"a", {L"font-size"}, L"font-size: 26px"},
        {"smaller of the default scales", L"#d { font-size: smaller }", L"div#d\n  code#a", L"a", {L"font-size"},
         L"font-size: 10.83px"},
        {"keywords take monospace steps", L"#a { font-size: large }", L"pre#a", L"a", {L"font-size"}, L"font-size: 16px"},
        {"ems of a px size do not scale", L"#d { font-size: 20px } #e { font-size: 1em }", L"div#d\n  div#e\n    code#a", L"a",
         {L"font-size"}, L"font-size: 20px"},
        {"code in pre is not scaled twice", L"", L"pre\n  code#a", L"a", {L"font-size"}, L"font-size: 13px"},
        {"a list with a fallback is not the monospace default", L"#a { font-family: monospace, serif }", L"code#a", L"a",
         {L"font-size"}, L"font-size: 16px"},
        {"leaving monospace restores the size", L"#d { font-family: monospace } #a { font-family: serif }",
         L"div#d\n  span#a", L"a", {L"font-size"}, L"font-size: 16px"},
        {"buttons are border-box", L"", L"button#a", L"a", {L"box-sizing", L"padding-top", L"padding-left", L"border-top-width"},
         L"box-sizing: border-box; padding-top: 1px; padding-left: 6px; border-top-width: 2px"},
        {"input buttons are border-box", L"", L"input#a type=button", L"a", {L"box-sizing"}, L"box-sizing: border-box"},
        {"selects are border-box", L"", L"select#a", L"a", {L"box-sizing", L"border-top-width"},
         L"box-sizing: border-box; border-top-width: 1px"},
        {"text inputs stay content-box", L"", L"input#a", L"a", {L"box-sizing"}, L"box-sizing: content-box"},
        {"textareas stay content-box with their own px size", L"", L"textarea#a", L"a", {L"box-sizing", L"font-size"},
         L"box-sizing: content-box; font-size: 13.33px"},
    });
}

TEST(CssCascade, BoxGenerationFixups) {
    // Floated and absolutely positioned inline boxes become blocks, and an absolute box also has
    // its float cleared to none. inline-flex becomes flex and inline-grid becomes grid under the
    // same rules. Children of flex and grid containers are blockified. overflow-x: hidden turns
    // the visible y axis into auto. opacity 1.5 is held to 1.
    RunCases({
        {"floats become blocks", L"#a { float: left }", L"span#a", L"a", {L"display"}, L"display: block"},
        {"absolute boxes become blocks and do not float", L"#a { position: absolute; float: right; display: inline-flex }",
         L"span#a", L"a", {L"display", L"float"}, L"display: flex; float: none"},
        {"flex items become blocks", L"#o { display: flex }", L"div#o\n  span#a", L"a", {L"display"}, L"display: block"},
        {"overflow on one axis makes the other auto", L"#a { overflow-x: hidden }", L"div#a", L"a",
         {L"overflow-x", L"overflow-y"}, L"overflow-x: hidden; overflow-y: auto"},
        {"z-index and opacity", L"#a { position: relative; z-index: 3; opacity: 1.5 } ", L"div#a", L"a",
         {L"z-index", L"opacity", L"position"}, L"z-index: 3; opacity: 1; position: relative"},
        {"grid items become blocks", L"#o { display: grid }", L"div#o\n  span#a", L"a", {L"display"}, L"display: block"},
        {"an inline grid that is a grid item is a grid", L"#o { display: grid } #a { display: inline-grid }",
         L"div#o\n  span#a", L"a", {L"display"}, L"display: grid"},
        {"an absolute inline grid is a grid", L"#a { display: inline-grid; position: absolute }", L"span#a", L"a",
         {L"display"}, L"display: grid"},
    });
}

TEST(CssCascade, GridValues) {
    RunCases({
        {"track lists keep repeat() unfolded", L"#a { grid-template-columns: [a] 100px repeat(auto-fill, minmax(50px, 1fr)) 2fr; "
                                             L"grid-template-rows: repeat(3, min-content) fit-content(40%) }",
         L"div#a", L"a", {L"grid-template-columns", L"grid-template-rows"},
         L"grid-template-columns: 100px repeat(auto-fill, minmax(50px, 1fr)) 2fr; "
         L"grid-template-rows: repeat(3, min-content) fit-content(40%)"},
        {"repeat counts are held to 10^5, an automatic repeat of flexible sizes is invalid",
         L"#a { grid-template-columns: repeat(100000000, 1fr); grid-template-rows: 5px; grid-template-rows: repeat(auto-fit, 1fr) }",
         L"div#a", L"a", {L"grid-template-columns", L"grid-template-rows"},
         L"grid-template-columns: repeat(100000, 1fr); grid-template-rows: 5px"},
        {"areas must be rectangles", L"#a { grid-template-areas: 'h h' 'm s'; } #b { grid-template-areas: 'h h' 'h s' }",
         L"div#a\ndiv#b", L"b", {L"grid-template-areas"}, L"grid-template-areas: none"},
        {"named areas", L"#a { grid-template-areas: 'h h' '. s' }", L"div#a", L"a", {L"grid-template-areas"},
         L"grid-template-areas: \"h h\" \". s\""},
        {"grid-area with one name names all four lines", L"#a { grid-area: main }", L"div#a", L"a",
         {L"grid-row-start", L"grid-column-start", L"grid-row-end", L"grid-column-end"},
         L"grid-row-start: main; grid-column-start: main; grid-row-end: main; grid-column-end: main"},
        {"grid-area with numbers and spans", L"#a { grid-area: 2 / span 3 / -1 }", L"div#a", L"a",
         {L"grid-row-start", L"grid-column-start", L"grid-row-end", L"grid-column-end"},
         L"grid-row-start: 2; grid-column-start: span 3; grid-row-end: -1; grid-column-end: auto"},
        {"line 0 is invalid, huge spans are held", L"#a { grid-row: 0; grid-column: span 999999999 / 3 }", L"div#a", L"a",
         {L"grid-row-start", L"grid-column-start", L"grid-column-end"},
         L"grid-row-start: auto; grid-column-start: span 100000; grid-column-end: 3"},
        {"grid-template with areas and row sizes", L"#a { grid-template: 'a a' 40px 'b c' / 1fr 2fr }", L"div#a", L"a",
         {L"grid-template-areas", L"grid-template-rows", L"grid-template-columns"},
         L"grid-template-areas: \"a a\" \"b c\"; grid-template-rows: 40px auto; grid-template-columns: 1fr 2fr"},
        {"grid with auto-flow", L"#a { grid: auto-flow dense 30px / repeat(2, 1fr) }", L"div#a", L"a",
         {L"grid-auto-flow", L"grid-auto-rows", L"grid-template-columns", L"grid-template-rows"},
         L"grid-auto-flow: row dense; grid-auto-rows: 30px; grid-template-columns: repeat(2, 1fr); grid-template-rows: none"},
        {"place-items and place-self set both axes", L"#a { place-items: center stretch; place-self: center }", L"div#a", L"a",
         {L"align-items", L"justify-items", L"align-self", L"justify-self"},
         L"align-items: center; justify-items: stretch; align-self: center; justify-self: center"},
    });
}

TEST(CssCascade, LinkedSheetsComeInDocumentOrder) {
    RefPtr<Document> doc = BuildDocument(LR"(html
  head
    link rel=stylesheet href=a.css
    style
      "p { color: blue; width: 1px }"
    link rel="alternate stylesheet" href=alt.css
  body
    p#p
)");
    // The second argument makes url(i.png) in this sheet resolve under the sheet's own directory,
    // not the document's. The alternate sheet is parsed without a URL.
    auto linked = parseStyleSheet(L"p { color: red; width: 2px; background-image: url(i.png) } p { margin-left: 3px }",
                                  L"http://cdn.test/css/a.css");
    auto alternate = parseStyleSheet(L"p { color: green }");
    StyleInputs inputs;
    inputs.documentUrl = doc->url();
    // The callback receives the link element and picks a sheet by its href. The expected blue
    // shows that neither a.css's earlier red nor the alternate sheet's later green decides the
    // colour. That later green would win by order if it applied, so the link with rel "alternate
    // stylesheet" is not applied.
    inputs.linkedSheet = [&](const Element& link) -> const StyleSheet* {
        return link.getAttribute(L"href") == L"a.css" ? linked.get() : alternate.get();
    };
    DocumentStyle style = computeStyles(*doc, inputs);
    const ComputedStyle* p = style.styleOf(*doc->getElementById(L"p"));
    ASSERT_NE(p, nullptr);
    // The <style> after the link wins at equal specificity; urls resolve against the linked sheet.
    EXPECT_EQ(ComputedValueText(*p, L"color"), L"rgb(0, 0, 255)");
    // 3px can only come from the linked sheet's second rule, which shows that the linked rules
    // take part in the cascade.
    EXPECT_EQ(ComputedValueText(*p, L"margin-left"), L"3px");
    EXPECT_EQ(ComputedValueText(*p, L"background-image"), L"url(\"http://cdn.test/css/i.png\")");
    inputs.linkedSheet = nullptr;  // not loaded (yet): the page still styles
    style = computeStyles(*doc, inputs);
    // With no callback the linked rules are absent, so margin-left falls back to its initial 0px.
    EXPECT_EQ(ComputedValueText(*style.styleOf(*doc->getElementById(L"p")), L"margin-left"), L"0px");
}

TEST(CssCascade, HoverRestylesThroughTheDocumentStates) {
    RefPtr<Document> doc = BuildDocument(LR"(html
  head
    style
      "a:hover { color: red } div:hover > a { background-color: blue }"
  body
    div#d
      a#a
)");
    Element* a = doc->getElementById(L"a");
    StyleInputs inputs;
    // Nothing is hovered yet, so neither rule matches and color is the inherited default black.
    EXPECT_EQ(ComputedValueText(*computeStyles(*doc, inputs).styleOf(*a), L"color"), L"rgb(0, 0, 0)");
    // Hovering only the a also makes its div ancestor match :hover, which is what lets "div:hover
    // > a" set the blue background. Each computeStyles call reads the state from the document as
    // it is at that moment.
    doc->setHovered(a);
    DocumentStyle hovered = computeStyles(*doc, inputs);
    EXPECT_EQ(ComputedValueText(*hovered.styleOf(*a), L"color"), L"rgb(255, 0, 0)");
    EXPECT_EQ(ComputedValueText(*hovered.styleOf(*a), L"background-color"), L"rgb(0, 0, 255)");
}

TEST(CssResolveUrl, AgainstBases) {
    struct Case {
        const wchar_t* base;
        const wchar_t* url;
        const wchar_t* expected;
    };
    // "../../../c.png" climbs no higher than the host root. The query after b.css is dropped
    // before c.png replaces the last path segment. A base with no path gets "/" before the
    // relative path. "//cdn.test" keeps only the base's scheme. A data: URL and a Windows drive
    // path are treated as already absolute, the drive letter read as a scheme and lowercased. An
    // empty base leaves the url unchanged.
    const Case cases[] = {
        {L"http://h.test/a/b.css", L"c.png", L"http://h.test/a/c.png"},
        {L"http://h.test/a/b.css", L"../c.png", L"http://h.test/c.png"},
        {L"http://h.test/a/b.css", L"../../../c.png", L"http://h.test/c.png"},
        {L"http://h.test/a/b.css", L"./x/./c.png", L"http://h.test/a/x/c.png"},
        {L"http://h.test/a/b.css", L"/c.png", L"http://h.test/c.png"},
        {L"http://h.test/a/b.css?q=1/2", L"c.png", L"http://h.test/a/c.png"},
        {L"http://h.test", L"c.png", L"http://h.test/c.png"},
        {L"http://h.test/a/", L"//cdn.test/c.png", L"http://cdn.test/c.png"},
        {L"http://h.test/a/", L"data:image/png;base64,AA", L"data:image/png;base64,AA"},
        {L"file:///C:/pages/x.html", L"img/c.png", L"file:///C:/pages/img/c.png"},
        {L"", L"c.png", L"c.png"},
        {L"http://h.test/a/b.css#f", L"", L"about:invalid"},  // url("") is no resource, not the sheet
        {L"http://h.test/a/b.css", L"C:\\x.png", L"c:\\x.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveUrl(c.base, c.url), c.expected) << Narrow(c.base) << " + " << Narrow(c.url);
}

// ---- the property rows ----

// Each row defines its property whole: its initial value parses and is what a bare style
// holds, getComputedStyle prints something for it, its name finds it, and every shorthand
// it names sets it (checked through the shorthand's CSS-wide keyword).
TEST(CssProperties, EveryRowDefinesItsProperty) {
    // `bare` is a default-constructed style. The loop requires it to print the same as
    // InitialStyle() for every row.
    const ComputedStyle bare;
    const auto rows = Longhands();
    // More than 50 rows keeps an empty or cut-short table from passing the loop trivially.
    ASSERT_GT(rows.size(), 50u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Longhand& row = rows[i];
        SCOPED_TRACE(Narrow(row.name));
        // Looking the name up must return this row's own index, which fails if two rows share a
        // name.
        EXPECT_EQ(FindLonghand(row.name), static_cast<int>(i));
        ComputedStyle s;
        auto tokens = TokenizeCss(row.initial);
        tokens.pop_back();  // end of file
        // The initial text must tokenize and apply without error, here with a default UnitContext
        // and the bare style in the context.
        EXPECT_TRUE(row.apply(s, ValueContext{UnitContext{}, bare, {}}, tokens)) << Narrow(row.initial);
        const std::wstring text = ComputedValueText(InitialStyle(), row.name);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text, ComputedValueText(bare, row.name));
        // shorthands is a space-separated list. Each pass takes the text up to the first space and
        // keeps what follows it, and the loop ends once no space is left. A single name is checked
        // once; an empty list checks nothing.
        std::wstring_view list = row.shorthands;
        while (!list.empty()) {
            const std::wstring shorthand(list.substr(0, list.find(L' ')));
            list = list.find(L' ') == std::wstring_view::npos ? std::wstring_view() : list.substr(list.find(L' ') + 1);
            std::vector<std::pair<int, std::vector<Token>>> out;
            auto inherit = TokenizeCss(L"inherit");
            inherit.pop_back();
            // Expanding the shorthand with inherit must succeed and must list this row's index
            // among the longhands it sets.
            ASSERT_TRUE(ExpandShorthand(shorthand, inherit, out)) << Narrow(shorthand);
            EXPECT_TRUE(std::any_of(out.begin(), out.end(), [&](const auto& e) { return e.first == static_cast<int>(i); }))
                << Narrow(shorthand);
        }
    }
    EXPECT_TRUE(ShorthandLonghands(L"").empty());
    // border covers twelve longhands: four sides, each with a width, style and colour. An empty
    // name covers none, and an unknown property prints as an empty string.
    EXPECT_EQ(ShorthandLonghands(L"border").size(), 12u);
    EXPECT_EQ(ComputedValueText(bare, L"no-such-property"), L"");
}

// An anonymous box takes exactly the inherited rows of its parent: text-indent and a line
// height given as a number come along, a background does not.
TEST(CssProperties, InheritedStyleFollowsTheRows) {
    // The declarations mix inherited and non-inherited properties, each set away from its initial
    // value, so a row on the wrong side of the split shows up as a mismatch.
    const StyledDoc styled = Style(L"#d { text-indent: 7px; line-height: 2; background: red; font-size: 10px; "
                                   L"word-spacing: 3px; margin: 5px; color: blue }",
                                   L"div#d");
    const ComputedStyle& d = *styled.style.styleOf(*styled.doc->getElementById(L"d"));
    // InheritedStyle builds the style of a box with no element of its own, starting from d alone.
    const ComputedStyle anon = InheritedStyle(d);
    // Every inherited row must equal d's value, and every other row the initial style.
    for (const Longhand& row : Longhands()) {
        SCOPED_TRACE(Narrow(row.name));
        EXPECT_EQ(ComputedValueText(anon, row.name),
                  ComputedValueText(row.inherited ? d : InitialStyle(), row.name));
    }
    EXPECT_EQ(ComputedValueText(anon, L"text-indent"), L"7px");
    // The inherited line-height of 2 resolves against the inherited 10px font, giving 2 × 10px =
    // 20px.
    EXPECT_EQ(ComputedValueText(anon, L"line-height"), L"20px");
    EXPECT_EQ(ComputedValueText(anon, L"background-color"), L"rgba(0, 0, 0, 0)");
    EXPECT_EQ(anon.element, nullptr);
}

// ---- bad style input ----

TEST(CssBadInput, VarThatDoublesItselfIsCutOff) {
    // --v0 is one token, and each --vi holds two copies of --v(i-1), so the expansion doubles at
    // every level. The cut-off must trip long before all forty levels are expanded.
    std::wstring css = L":root { --v0: x;";
    for (int i = 1; i <= 40; ++i)
        css += L" --v" + std::to_wstring(i) + L": var(--v" + std::to_wstring(i - 1) + L") var(--v" + std::to_wstring(i - 1) + L");";
    // width had 5px earlier but must end auto, because a var() that fails when computed does not
    // fall back to the earlier declaration. color takes its fallback, red.
    css += L" } #a { width: 5px; width: var(--v40); color: var(--v40, red) }";
    auto start = std::chrono::steady_clock::now();
    StyledDoc d = Style(css, L"div#a");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // 2^40 tokens would never fit: the property is invalid, so var() without a fallback is too.
    EXPECT_EQ(Dump(d, L"a", {L"width", L"color"}), L"width: auto; color: rgb(255, 0, 0)");
    EXPECT_LT(ms, 10000);
}

TEST(CssBadInput, DeepFallbacksAndLongChains) {
    // deep wraps 1px in 5000 nested var() fallbacks, none of whose names are defined. chain links
    // --c1999 back to --c0 through 1999 references.
    std::wstring deep = L"1px";
    for (int i = 0; i < 5000; ++i) deep = L"var(--n" + std::to_wstring(i) + L", " + deep + L")";
    std::wstring chain = L":root { --c0: 6px;";
    for (int i = 1; i < 2000; ++i) chain += L" --c" + std::to_wstring(i) + L": var(--c" + std::to_wstring(i - 1) + L");";
    // The expectations place the limits between 100 and 1999 links of a chain, and below 5000
    // levels of fallback nesting. margin-left, through 100 links, resolves to 6px.
    chain += L" } #a { width: " + deep + L"; height: var(--c1999); margin-left: var(--c100) }";
    StyledDoc d = Style(chain, L"div#a");
    // Nesting and chains beyond the limits are refused, never recursed into without bound.
    EXPECT_EQ(Dump(d, L"a", {L"width", L"height", L"margin-left"}), L"width: auto; height: auto; margin-left: 6px");
}

TEST(CssBadInput, DeepDocumentsStyleWithoutRecursion) {
    RefPtr<Document> doc = BuildDocument(
        L"html\n  head\n    style\n      \"div { padding-left: 1px } div div { color: red }\"\n  body#b\n");
    // Builds 10000 nested divs under body and gives the innermost the id last. Styling a tree this
    // deep by recursion could run out of stack.
    NestDivs(*doc->getElementById(L"b"), 10000)->setAttribute(L"id", L"last");
    auto start = std::chrono::steady_clock::now();
    DocumentStyle style = computeStyles(*doc, StyleInputs{});
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const ComputedStyle* last = style.styleOf(*doc->getElementById(L"last"));
    ASSERT_NE(last, nullptr);
    // "div div" matches the innermost div through its div ancestors, so its color is red.
    EXPECT_EQ(ComputedValueText(*last, L"color"), L"rgb(255, 0, 0)");
    // A twenty-second bound that catches a runaway traversal; it is not a measure of speed.
    EXPECT_LT(ms, 20000);
}

}  // namespace
