/*
 * Builds a style record for every element of a document from inheritance and per-tag defaults
 * alone, with no stylesheets involved. The constructor walks the tree with nextInTree; each
 * element copies the inherited fields from its parent's record when the walk has already made one,
 * and from a default-constructed style otherwise. It then resets display to inline and applies its
 * tag's defaults. The map owns every record, keyed by element pointer, and styleOf returns null
 * for any element that was not in the document when the object was built.
 */
#include "engine/paint/FallbackStyle.h"

#include <string_view>

namespace pellium::paint {

namespace {

using css::Display;
using css::Length;

// Copies only the inherited properties. Fields not listed here (margins, padding, borders,
// background, display, text decoration, vertical alignment) keep the values of the fresh record.
void Inherit(css::ComputedStyle& s, const css::ComputedStyle& p) {
    s.color = p.color;
    s.fontFamily = p.fontFamily;
    s.fontSize = p.fontSize;
    s.fontWeight = p.fontWeight;
    s.fontStyle = p.fontStyle;
    s.lineHeightNormal = p.lineHeightNormal;
    s.lineHeight = p.lineHeight;
    s.textAlign = p.textAlign;
    s.whiteSpace = p.whiteSpace;
    s.listStyleType = p.listStyleType;
    s.visibility = p.visibility;
    s.cursor = p.cursor;
    s.borderSpacing = p.borderSpacing;
}

void VerticalMargins(css::ComputedStyle& s, float em) {
    s.margin[0] = s.margin[2] = Length::Px(em * s.fontSize);
}

// Rules run in sequence, and a later one overrides an earlier one. For example, th becomes a table
// cell with middle alignment, then turns bold, then centred. Elements outside the HTML namespace
// get no defaults and stay inline with inherited values.
void Defaults(const dom::Element& e, css::ComputedStyle& s) {
    const std::wstring& t = e.localName();
    auto is = [&](std::initializer_list<std::wstring_view> names) {
        for (auto n : names)
            if (t == n) return true;
        return false;
    };
    if (e.ns() != dom::Namespace::Html) return;
    // The early return means no other default is applied to these elements.
    if (is({L"head", L"script", L"style", L"title", L"meta", L"link", L"template", L"noscript", L"base"})) {
        s.display = Display::None;
        return;
    }
    if (is({L"html", L"body", L"div", L"p", L"h1", L"h2", L"h3", L"h4", L"h5", L"h6", L"ul", L"ol", L"section",
            L"article", L"header", L"footer", L"nav", L"main", L"aside", L"form", L"pre", L"blockquote", L"hr", L"dl",
            L"dt", L"dd", L"figure", L"center", L"address", L"fieldset", L"details", L"summary"}))
        s.display = Display::Block;
    if (t == L"li") s.display = Display::ListItem;
    if (t == L"table") { s.display = Display::Table; s.borderSpacing = 2; }
    if (t == L"tr") s.display = Display::TableRow;
    if (is({L"tbody", L"thead", L"tfoot"})) s.display = Display::TableRowGroup;
    if (is({L"td", L"th"})) { s.display = Display::TableCell; s.padding = {Length::Px(1), Length::Px(1), Length::Px(1), Length::Px(1)}; s.verticalAlign = css::VerticalAlign::Middle; }
    if (t == L"caption") s.display = Display::TableCaption;
    // Form controls get an absolute 13.333px font, not one relative to the parent. They also get a
    // 1px grey solid border on all four sides. Buttons differ from the rest only in their
    // background and centred text.
    if (is({L"button", L"input", L"select", L"textarea"})) {
        s.display = Display::InlineBlock;
        s.fontSize = 13.333f;
        s.fontFamily = {L"sans-serif"};
        for (int i = 0; i < 4; ++i) {
            s.borderWidth[i] = 1;
            s.borderStyle[i] = css::BorderStyle::Solid;
            s.borderColor[i] = {118, 118, 118, 255};
        }
        s.padding = {Length::Px(1), Length::Px(6), Length::Px(1), Length::Px(6)};
        if (t == L"button") s.backgroundColor = {239, 239, 239, 255};
        else s.backgroundColor = css::kWhite;
        if (t == L"button") s.textAlign = css::TextAlign::Center;
    }
    if (t == L"body") s.margin = {Length::Px(8), Length::Px(8), Length::Px(8), Length::Px(8)};
    // The first factor scales the inherited font size, and the second is the vertical margin in
    // ems of that scaled size.
    static const std::pair<std::wstring_view, std::pair<float, float>> kHeadings[] = {
        {L"h1", {2.0f, 0.67f}}, {L"h2", {1.5f, 0.83f}}, {L"h3", {1.17f, 1.0f}},
        {L"h4", {1.0f, 1.33f}}, {L"h5", {0.83f, 1.67f}}, {L"h6", {0.67f, 2.33f}}};
    for (const auto& [name, sizes] : kHeadings)
        if (t == name) {
            s.fontSize *= sizes.first;
            s.fontWeight = 700;
            VerticalMargins(s, sizes.second);
        }
    if (is({L"p", L"blockquote", L"pre", L"dl", L"figure"})) VerticalMargins(s, 1);
    if (is({L"ul", L"ol"})) {
        VerticalMargins(s, 1);
        s.padding[3] = Length::Px(40);
        s.listStyleType = t == L"ol" ? css::ListStyleType::Decimal : css::ListStyleType::Disc;
    }
    if (is({L"b", L"strong", L"th"})) s.fontWeight = 700;
    if (is({L"i", L"em", L"cite", L"var"})) s.fontStyle = css::FontStyle::Italic;
    // Monospace text shrinks by 13/16 of its inherited size: 16px becomes 13px. In pre this
    // applies on top of the margins set above.
    if (is({L"pre", L"code", L"kbd", L"tt", L"samp"})) { s.fontFamily = {L"monospace"}; s.fontSize *= 13.0f / 16.0f; }
    if (t == L"pre") s.whiteSpace = css::WhiteSpace::Pre;
    if (t == L"center" || t == L"th") s.textAlign = css::TextAlign::Center;
    // Only anchors with an href look like links; a bare anchor keeps the inherited colour and
    // cursor.
    if (t == L"a" && e.hasAttribute(L"href")) {
        s.color = {0, 0, 238, 255};
        s.textDecoration = css::kUnderline;
        s.cursor = css::Cursor::Pointer;
    }
    if (t == L"u") s.textDecoration = css::kUnderline;
    if (t == L"s" || t == L"strike") s.textDecoration = css::kLineThrough;
    if (t == L"hr") {
        VerticalMargins(s, 0.5f);
        for (int i = 0; i < 4; ++i) {
            s.borderWidth[i] = 1;
            s.borderStyle[i] = css::BorderStyle::Solid;
            s.borderColor[i] = {128, 128, 128, 255};
        }
    }
    if (t == L"small") s.fontSize *= 0.83f;
    if (t == L"big") s.fontSize *= 1.2f;
    if (t == L"dd") s.margin[3] = Length::Px(40);
}

}  // namespace

FallbackStyles::FallbackStyles(const dom::Document& document) {
    css::ComputedStyle initial;
    // A child inherits from its parent's record only if the walk has already created it; otherwise
    // the child inherits from the initial style.
    for (const dom::Node* n = document.firstChild(); n; n = n->nextInTree(&document)) {
        const dom::Element* e = dom::asElement(n);
        if (!e) continue;
        auto s = std::make_unique<css::ComputedStyle>();
        s->element = e;
        const dom::Element* parent = e->parentElement();
        const css::ComputedStyle* ps = parent ? styleOf(*parent) : nullptr;
        Inherit(*s, ps ? *ps : initial);
        // Every element starts inline; Defaults switches block-level, table and list tags, and
        // display:none tags, to their own display.
        s->display = Display::Inline;
        Defaults(*e, *s);
        styles_[e] = std::move(s);
    }
}

// Elements inserted after construction have no record and get null here.
const css::ComputedStyle* FallbackStyles::styleOf(const dom::Element& element) const {
    const auto it = styles_.find(&element);
    return it == styles_.end() ? nullptr : it->second.get();
}

}  // namespace pellium::paint
