#include "engine/layout/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <deque>
#include <limits>

namespace pellium::layout {

using css::ComputedStyle;
using css::Display;

namespace {

constexpr float kHuge = 1e7f;
// Layouts of a box beside floats at a new width, per layout run: a page needs a few per box
// that sits beside floats; only boxes nested in one another by the thousand reach it.
constexpr int kBesideFloatsRelayouts = 1000;

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\f' || c == L'\r'; }

float Collapse(float a, float b) {
    // Adjoining margins: the largest positive plus the most negative.
    return std::max(0.0f, std::max(a, b)) + std::min(0.0f, std::min(a, b));
}

// Moves one box, its text and its lines (not its children).
void MoveBox(Box& n, float dx, float dy) {
    n.rect.x += dx;
    n.rect.y += dy;
    for (TextFragment& f : n.fragments) {
        f.rect.x += dx;
        f.rect.y += dy;
        f.baseline += dy;
    }
    for (Rect& r : n.lineRects) {
        r.x += dx;
        r.y += dy;
    }
    if (n.baseline) *n.baseline += dy;
    if (n.lastBaseline) *n.lastBaseline += dy;
}

bool IsReplacedControl(const dom::Element& e) {
    if (e.hasTag(L"input")) return e.getAttribute(L"type") != L"hidden";
    return e.hasTag(L"textarea") || e.hasTag(L"select");
}

// An anonymous box's style: the inherited properties of its parent, the rest initial.
std::unique_ptr<ComputedStyle> AnonymousStyle(const ComputedStyle& parent, Display display) {
    auto s = std::make_unique<ComputedStyle>();
    s->element = nullptr;
    s->display = display;
    s->color = parent.color;
    s->fontFamily = parent.fontFamily;
    s->fontSize = parent.fontSize;
    s->fontWeight = parent.fontWeight;
    s->fontStyle = parent.fontStyle;
    s->lineHeightNormal = parent.lineHeightNormal;
    s->lineHeight = parent.lineHeight;
    s->textAlign = parent.textAlign;
    s->whiteSpace = parent.whiteSpace;
    s->textTransform = parent.textTransform;
    s->letterSpacing = parent.letterSpacing;
    s->wordSpacing = parent.wordSpacing;
    s->listStyleType = parent.listStyleType;
    s->listStylePosition = parent.listStylePosition;
    s->cursor = parent.cursor;
    s->visibility = parent.visibility;
    s->borderCollapse = parent.borderCollapse;
    s->borderSpacing = parent.borderSpacing;
    return s;
}

std::wstring Transform(std::wstring text, css::TextTransform t) {
    switch (t) {
        case css::TextTransform::Uppercase:
            for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
            break;
        case css::TextTransform::Lowercase:
            for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
            break;
        case css::TextTransform::Capitalize: {
            bool start = true;
            for (wchar_t& c : text) {
                if (start && std::iswalpha(c)) c = static_cast<wchar_t>(std::towupper(c));
                start = IsSpace(c);
            }
            break;
        }
        case css::TextTransform::None: break;
    }
    return text;
}

std::wstring RomanOrNumber(int n, css::ListStyleType type) {
    switch (type) {
        case css::ListStyleType::None: return {};
        case css::ListStyleType::Disc: return L"\u2022";
        case css::ListStyleType::Circle: return L"\u25E6";
        case css::ListStyleType::Square: return L"\u25AA";
        case css::ListStyleType::LowerAlpha: case css::ListStyleType::UpperAlpha: {
            std::wstring s;
            for (int v = n; v > 0; v = (v - 1) / 26) s.insert(s.begin(), static_cast<wchar_t>(L'a' + (v - 1) % 26));
            if (type == css::ListStyleType::UpperAlpha) for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
            return s + L".";
        }
        case css::ListStyleType::LowerRoman: case css::ListStyleType::UpperRoman: {
            static const std::pair<int, const wchar_t*> kRoman[] = {{1000, L"m"}, {900, L"cm"}, {500, L"d"}, {400, L"cd"},
                {100, L"c"}, {90, L"xc"}, {50, L"l"}, {40, L"xl"}, {10, L"x"}, {9, L"ix"}, {5, L"v"}, {4, L"iv"}, {1, L"i"}};
            std::wstring s;
            int v = std::clamp(n, 1, 3999);
            for (const auto& [value, text] : kRoman)
                while (v >= value) { s += text; v -= value; }
            if (type == css::ListStyleType::UpperRoman) for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
            return s + L".";
        }
        case css::ListStyleType::Decimal: return std::to_wstring(n) + L".";
    }
    return {};
}

}  // namespace

FontDesc fontOf(const ComputedStyle& style) {
    FontDesc f;
    f.families = style.fontFamily;
    f.size = style.fontSize;
    f.weight = style.fontWeight;
    f.italic = style.fontStyle != css::FontStyle::Normal;
    return f;
}

Box& LayoutTree::make(BoxKind kind, const dom::Node* node, const css::ComputedStyle* style) {
    Box& b = boxes_.make();
    b.kind = kind;
    b.node = node;
    b.style = style;
    if (node && !byNode_.count(node)) byNode_[node] = &b;
    return b;
}

const Box* LayoutTree::boxOf(const dom::Node& node) const {
    const auto it = byNode_.find(&node);
    return it == byNode_.end() ? nullptr : it->second;
}

namespace {

// One piece of inline content: a word, a space, the edges of an inline box, an atomic box, a break.
struct Item {
    enum Type : std::uint8_t { Word, Space, Open, Close, Atomic, Break, Float } type;
    Box* box;
    std::wstring text;
    float width = 0;
    bool breakable = true;  // spaces: a line may end after this one
};
}  // namespace

// ---- the engine -------------------------------------------------------------------------

class LayoutEngine {
public:
    LayoutEngine(LayoutTree& tree, const LayoutInputs& in) : tree_(tree), in_(in) {}

    void build(const dom::Document& document);
    void layoutRoot();

private:
    enum class Sizing { Fill, ShrinkToFit, Forced };

    // Box tree construction.
    void fixAnonymousBlocksAll();
    static bool outOfFlowStyle(const ComputedStyle& s) {
        return s.position == css::Position::Absolute || s.position == css::Position::Fixed;
    }
    Box* newAnonymousBlock(Box& parent);

    // Geometry helpers.
    void computeEdges(Box& b, float cbWidth);
    float horizontalExtras(const Box& b) const {
        return b.margin.left + b.margin.right + b.border.left + b.border.right + b.padding.left + b.padding.right;
    }
    // A text box carries its parent's style: the text of a positioned box is in that box's flow.
    bool outOfFlow(const Box& b) const {
        return b.style && b.kind != BoxKind::Text &&
               (b.style->position == css::Position::Absolute || b.style->position == css::Position::Fixed);
    }
    // A flex item is laid out once to measure it and once more at the height flexing gave it.
    // That second pass comes out as the first unless something inside resolves against the
    // height: a child's percentage height (which a definite height settles), the lines of a
    // flex or table layout, boxes placed from its bottom, an image scaled to it. Without
    // those the item keeps its layout and only takes the new height, so nested flex
    // containers cost their depth, not two to the power of it. True when it did.
    bool keepsLayoutAtHeight(Box& b, float height) const {
        for (const Box* c : b.children) {
            const ComputedStyle& cs = *c->style;
            if (cs.height.hasPercent() || cs.minHeight.hasPercent() || cs.maxHeight.hasPercent() || cs.flexBasis.hasPercent())
                return false;
        }
        if (std::fabs(b.rect.height - height) <= 0.01f) return true;
        const Display d = b.style->display;
        if ((b.kind != BoxKind::Block && b.kind != BoxKind::InlineBlock) || d == Display::InlineFlex ||
            d == Display::InlineTable || d == Display::Table || absByContainer_.count(&b))
            return false;
        b.rect.height = std::max(height, b.border.top + b.border.bottom + b.padding.top + b.padding.bottom);
        return true;
    }
    bool hasBlockChildren(const Box& b) const {
        for (const Box* c : b.children)
            if (!outOfFlow(*c) && !c->floating && !c->isInlineLevel()) return true;
        return false;
    }
    float intrinsicWidth(Box& b, bool maxContent);
    float inlineIntrinsic(Box& container, bool maxContent);
    void translate(Box& b, float dx, float dy);

    // Layout. (x, y): the border box's top-left.
    void layoutBox(Box& b, float x, float y, float availWidth, std::optional<float> cbHeight, Sizing sizing,
                   float forcedWidth = 0, std::optional<float> forcedHeight = std::nullopt);
    float layoutBlockChildren(Box& b, const Rect& content);
    float layoutInlineChildren(Box& b, const Rect& content);
    float layoutFlex(Box& b, const Rect& content, std::optional<float> definiteHeight);
    float layoutTable(Box& b, const Rect& content);
    void layoutAbsolute(Box& cb);
    void applyRelativeOffsets();

    // Floats of the block formatting context being laid out, as margin boxes in page coordinates.
    struct PlacedFloat {
        Rect rect;
        bool left;
    };
    // Boxes whose floats stay inside them and whose height takes them in.
    bool newFormattingContext(const Box& b) const {
        return &b == tree_.root_ || b.kind != BoxKind::Block || b.floating || outOfFlow(b) || b.clipsContent() ||
               b.style->display == Display::TableCell || (b.parent && b.parent->kind == BoxKind::Flex);
    }
    // The room floats leave between a containing block's edges over [y, y + height).
    std::pair<float, float> floatBand(const Rect& cb, float y, float height) const;
    // The bottom a box with this `clear` must start at, or -kHuge when no float is in its way.
    float clearance(css::Clear clear) const;
    // Places a laid-out float at or below y against the containing block's edge.
    void placeFloat(Box& f, const Rect& cb, float y);
    // A block that makes its own formatting context keeps out of the floats: beside them, narrowed
    // when its width is automatic, or below them when it does not fit.
    void layoutBesideFloats(Box& b, const Rect& cb, float y, std::optional<float> cbHeight);
    int besideFloatsRelayouts_ = 0;
    float collapsedTop(const Box& b, float cbWidth) const;
    float collapsedBottom(const Box& b, float cbWidth) const;
    bool collapsesThroughTop(const Box& b) const;
    bool collapsesThroughBottom(const Box& b) const;

    // Line placement asks once per word; words in a row share a style, so the
    // last answer is kept rather than copying the font's families each time.
    // Styles outlive the engine, so their addresses are stable keys.
    FontMetrics metricsOf(const ComputedStyle& s) {
        if (&s != metricsStyle_) {
            metrics_ = in_.measurer->metrics(fontOf(s));
            metricsStyle_ = &s;
        }
        return metrics_;
    }
    // The same for the font description, whose families are a vector of strings to copy.
    const FontDesc& fontFor(const ComputedStyle& s) {
        if (&s != fontStyle_) {
            font_ = fontOf(s);
            fontStyle_ = &s;
        }
        return font_;
    }
    float lineHeightOf(const ComputedStyle& s) {
        const FontMetrics m = metricsOf(s);
        return s.usedLineHeight(m.ascent + m.descent + m.lineGap);
    }

    LayoutTree& tree_;
    const LayoutInputs& in_;
    std::unordered_map<const Box*, std::vector<Box*>> absByContainer_;
    std::unordered_map<const Box*, std::pair<float, float>> staticPosition_;
    Rect viewport_;
    const ComputedStyle* metricsStyle_ = nullptr;
    FontMetrics metrics_;
    const ComputedStyle* fontStyle_ = nullptr;
    FontDesc font_;
    // The item lists of inline layout, one per level of inline-blocks inside inline-blocks,
    // kept from container to container instead of grown anew for each paragraph. A deque:
    // a deeper level added keeps the lists of the levels above where they are.
    std::deque<std::vector<Item>> itemLists_;
    std::size_t inlineDepth_ = 0;
    std::vector<PlacedFloat>* floats_ = nullptr;
};

void LayoutEngine::build(const dom::Document& document) {
    viewport_ = {0, 0, in_.viewportWidth, in_.viewportHeight};
    const dom::Element* rootElement = document.documentElement();
    if (!rootElement) return;
    const ComputedStyle* rootStyle = in_.styleOf(*rootElement);
    if (!rootStyle || rootStyle->display == Display::None) return;

    tree_.root_ = &tree_.make(BoxKind::Block, rootElement, rootStyle);
    // The chain of boxes from the root down to the current parent; deeper elements attach at the limit.
    struct Frame {
        const dom::Node* node;
        Box* box;
        int depth;
    };
    std::vector<Frame> stack;
    for (const dom::Node* c = rootElement->lastChild(); c; c = c->previousSibling()) stack.push_back({c, tree_.root_, 1});
    std::unordered_map<const dom::Node*, int> liBefore;  // <li> children met so far, by parent

    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        Box* parent = f.box;
        if (const dom::Text* text = dom::asText(const_cast<dom::Node*>(f.node))) {
            if (parent->kind == BoxKind::Image || parent->kind == BoxKind::LineBreak) continue;
            if (text->data().empty()) continue;
            Box& t = tree_.make(BoxKind::Text, text, parent->style);
            t.parent = parent;
            parent->children.push_back(&t);
            continue;
        }
        const dom::Element* e = dom::asElement(f.node);
        if (!e || parent->kind == BoxKind::Image || parent->kind == BoxKind::LineBreak) continue;
        // A list item's number counts the <li> elements before it among its siblings, shown
        // or not. Siblings come here in document order, so one count per parent serves them
        // all instead of a walk back over the earlier ones for each.
        int liIndex = 1;
        if (e->hasTag(L"li")) {
            liIndex = ++liBefore[e->parentNode()];
        } else if (const auto seen = liBefore.find(e->parentNode()); seen != liBefore.end()) {
            liIndex = seen->second + 1;
        }
        const ComputedStyle* s = in_.styleOf(*e);
        if (!s || s->display == Display::None) continue;

        BoxKind kind;
        const bool blockified = outOfFlowStyle(*s) || parent->kind == BoxKind::Flex || s->floating != css::Float::None;
        if (e->hasTag(L"img") || (e->ns() == dom::Namespace::Html && IsReplacedControl(*e))) {
            kind = BoxKind::Image;
        } else if (e->hasTag(L"br")) {
            kind = BoxKind::LineBreak;
        } else {
            switch (s->display) {
                case Display::Inline: kind = BoxKind::Inline; break;
                case Display::InlineBlock: case Display::InlineTable: case Display::InlineFlex:
                    kind = BoxKind::InlineBlock;
                    break;
                case Display::Flex: kind = BoxKind::Flex; break;
                case Display::Table: kind = BoxKind::Table; break;
                default: kind = BoxKind::Block; break;
            }
            if (blockified && kind == BoxKind::Inline) kind = BoxKind::Block;
            if (parent->kind == BoxKind::Flex && kind == BoxKind::InlineBlock) kind = BoxKind::Block;
        }
        // A flex item's float is ignored; a positioned box's was already dropped by the cascade.
        const bool floating = s->floating != css::Float::None && parent->kind != BoxKind::Flex && !outOfFlowStyle(*s);
        if (floating && kind == BoxKind::InlineBlock) kind = BoxKind::Block;
        Box& b = tree_.make(kind, e, s);
        b.floating = floating;
        if (kind == BoxKind::InlineBlock && (s->display == Display::InlineFlex)) b.marker.clear();
        b.parent = parent;
        parent->children.push_back(&b);
        b.fixed = parent->fixed || s->position == css::Position::Fixed;

        if (kind == BoxKind::Image) {
            if (e->hasTag(L"img")) {
                const std::wstring src = e->getAttribute(L"src");
                b.imageUrl = (!src.empty() && in_.resolveUrl) ? in_.resolveUrl(src) : src;
                b.controlText = e->getAttribute(L"alt");
            } else if (e->hasTag(L"select")) {
                // The selected option, else the first one.
                const dom::Element* chosen = nullptr;
                for (const dom::Node* n = e->firstChild(); n; n = n->nextInTree(e))
                    if (const dom::Element* o = dom::asElement(n); o && o->hasTag(L"option")) {
                        if (!chosen || o->hasAttribute(L"selected")) chosen = o;
                        if (o->hasAttribute(L"selected")) break;
                    }
                if (chosen) b.controlText = chosen->textContent();
            } else if (e->hasTag(L"textarea")) {
                b.controlText = e->textContent();
            } else {
                b.controlText = e->getAttribute(L"value");
                const std::wstring type = e->getAttribute(L"type");
                if (type == L"password") b.controlText.assign(b.controlText.size(), L'\u2022');
                if (type == L"submit" && b.controlText.empty()) b.controlText = L"Submit";
                if (b.controlText.empty() && type != L"checkbox" && type != L"radio")
                    b.controlText = e->getAttribute(L"placeholder");
            }
        }
        if (s->display == Display::ListItem) b.marker = RomanOrNumber(liIndex, s->listStyleType);
        if (outOfFlow(b)) {
            // The containing block: the nearest positioned ancestor, or the root / viewport.
            Box* cb = tree_.root_;
            if (s->position == css::Position::Absolute)
                for (Box* a = parent; a; a = a->parent)
                    if (a->style && a->style->isPositioned()) {
                        cb = a;
                        break;
                    }
            absByContainer_[s->position == css::Position::Fixed ? nullptr : cb].push_back(&b);
        }
        // Children; past the depth limit they attach to this box's parent chain at the limit.
        Box* childParent = f.depth >= kMaxBoxDepth ? parent : &b;
        const int childDepth = f.depth >= kMaxBoxDepth ? f.depth : f.depth + 1;
        for (const dom::Node* c = e->lastChild(); c; c = c->previousSibling()) stack.push_back({c, childParent, childDepth});
    }
    fixAnonymousBlocksAll();
}

// A container holds either block-level or inline-level children: runs of inline
// content beside blocks go into anonymous blocks; an inline that holds blocks
// becomes a block itself (a simplification of splitting it around them).
void LayoutEngine::fixAnonymousBlocksAll() {
    std::vector<Box*> all;
    all.reserve(tree_.boxes_.size());
    tree_.boxes_.forEach([&](Box& b) { all.push_back(&b); });
    for (Box* b : all) {
        if (b->kind == BoxKind::Inline && hasBlockChildren(*b)) b->kind = BoxKind::Block;
    }
    for (Box* b : all) {
        if (b->kind == BoxKind::Flex) {
            // Flex items: text runs become anonymous blocks, whitespace-only ones vanish.
            std::vector<Box*> kids;
            for (Box* c : b->children) {
                if (c->kind == BoxKind::Text || c->kind == BoxKind::Inline || c->kind == BoxKind::LineBreak) {
                    if (c->kind == BoxKind::Text) {
                        const std::wstring& d = static_cast<const dom::Text*>(c->node)->data();
                        if (std::all_of(d.begin(), d.end(), IsSpace)) continue;
                    }
                    Box* anon = newAnonymousBlock(*b);
                    anon->children.push_back(c);
                    c->parent = anon;
                    kids.push_back(anon);
                } else {
                    kids.push_back(c);
                }
            }
            b->children = std::move(kids);
            continue;
        }
        if (b->kind != BoxKind::Block && b->kind != BoxKind::InlineBlock && b->kind != BoxKind::Table) continue;
        if (!hasBlockChildren(*b)) continue;
        std::vector<Box*> kids;
        std::vector<Box*> run;
        auto flush = [&]() {
            const bool onlySpace = std::all_of(run.begin(), run.end(), [&](const Box* c) {
                if (outOfFlow(*c) || c->floating) return true;
                if (c->kind != BoxKind::Text) return false;
                const std::wstring& d = static_cast<const dom::Text*>(c->node)->data();
                return c->style->whiteSpace != css::WhiteSpace::Pre && c->style->whiteSpace != css::WhiteSpace::PreWrap &&
                       std::all_of(d.begin(), d.end(), IsSpace);
            });
            if (onlySpace) {
                for (Box* c : run)
                    if (outOfFlow(*c) || c->floating) kids.push_back(c);
            } else if (!run.empty()) {
                Box* anon = newAnonymousBlock(*b);
                for (Box* c : run) {
                    anon->children.push_back(c);
                    c->parent = anon;
                }
                kids.push_back(anon);
            }
            run.clear();
        };
        for (Box* c : b->children) {
            // Floats and positioned boxes amid inline content stay with it (where they stand in the text).
            if (c->isInlineLevel() || ((outOfFlow(*c) || c->floating) && !run.empty())) {
                run.push_back(c);
            } else {
                flush();
                kids.push_back(c);
            }
        }
        flush();
        b->children = std::move(kids);
    }
}

Box* LayoutEngine::newAnonymousBlock(Box& parent) {
    tree_.ownStyles_.push_back(AnonymousStyle(*parent.style, Display::Block));
    Box& anon = tree_.make(BoxKind::Block, nullptr, tree_.ownStyles_.back().get());
    anon.parent = &parent;
    anon.fixed = parent.fixed;
    return &anon;
}

void LayoutEngine::computeEdges(Box& b, float cbWidth) {
    if (!b.style || b.kind == BoxKind::Text) return;
    const ComputedStyle& s = *b.style;
    b.margin = {s.margin[0].resolve(cbWidth), s.margin[1].resolve(cbWidth), s.margin[2].resolve(cbWidth),
                s.margin[3].resolve(cbWidth)};
    b.padding = {std::max(0.0f, s.padding[0].resolve(cbWidth)), std::max(0.0f, s.padding[1].resolve(cbWidth)),
                 std::max(0.0f, s.padding[2].resolve(cbWidth)), std::max(0.0f, s.padding[3].resolve(cbWidth))};
    auto bw = [&](int side) {
        return (s.borderStyle[side] == css::BorderStyle::None || s.borderStyle[side] == css::BorderStyle::Hidden)
                   ? 0.0f
                   : std::max(0.0f, s.borderWidth[side]);
    };
    b.border = {bw(0), bw(1), bw(2), bw(3)};
    if (b.kind == BoxKind::Inline) {
        // Vertical margins of inline boxes do not move lines.
        b.margin.top = b.margin.bottom = 0;
    }
}

void LayoutEngine::translate(Box& b, float dx, float dy) {
    if (dx == 0 && dy == 0) return;
    std::vector<Box*> stack{&b};
    while (!stack.empty()) {
        Box* n = stack.back();
        stack.pop_back();
        MoveBox(*n, dx, dy);
        for (Box* c : n->children) stack.push_back(c);
    }
}

// Min-content (widest unbreakable piece) or max-content (everything on one line) width of the border box.
float LayoutEngine::intrinsicWidth(Box& b, bool maxContent) {
    computeEdges(b, 0);
    const ComputedStyle& s = *b.style;
    const float extras = b.border.left + b.border.right + b.padding.left + b.padding.right;
    if (!s.width.isAuto() && !s.width.hasPercent()) {
        const float w = s.width.resolve(0);
        return s.boxSizing == css::BoxSizing::BorderBox ? std::max(w, extras) : w + extras;
    }
    float content = 0;
    if (b.kind == BoxKind::Image) {
        const auto size = in_.imageSize && !b.imageUrl.empty() ? in_.imageSize(b.imageUrl) : std::nullopt;
        content = size ? size->first : (b.element() && b.element()->hasTag(L"img") ? 0 : 150);
        if (!s.height.isAuto() && !s.height.hasPercent() && size && size->second > 0)
            content = s.height.resolve(0) * size->first / size->second;
    } else if (b.kind == BoxKind::Flex) {
        const bool row = s.flexDirection == css::FlexDirection::Row || s.flexDirection == css::FlexDirection::RowReverse;
        int n = 0;
        for (Box* c : b.children) {
            if (outOfFlow(*c)) continue;
            const float w = intrinsicWidth(*c, maxContent) + c->margin.left + c->margin.right;
            content = (row && (maxContent || s.flexWrap == css::FlexWrap::NoWrap)) ? content + w : std::max(content, w);
            ++n;
        }
        if (row && n > 1 && (maxContent || s.flexWrap == css::FlexWrap::NoWrap)) content += s.columnGap * (n - 1);
    } else if (b.kind == BoxKind::Table) {
        content = 0;
        for (Box* c : b.children) content = std::max(content, intrinsicWidth(*c, maxContent));
    } else if (b.kind == BoxKind::Block && b.element() && b.element()->hasTag(L"tr")) {
        for (Box* c : b.children) content += intrinsicWidth(*c, maxContent) + s.borderSpacing;
    } else if (hasBlockChildren(b)) {
        for (Box* c : b.children)
            if (!outOfFlow(*c)) content = std::max(content, intrinsicWidth(*c, maxContent) + c->margin.left + c->margin.right);
    } else {
        content = inlineIntrinsic(b, maxContent);
    }
    if (!s.minWidth.isAuto() && !s.minWidth.hasPercent()) content = std::max(content, s.minWidth.resolve(0));
    if (!s.maxWidth.isNone() && !s.maxWidth.hasPercent()) content = std::min(content, s.maxWidth.resolve(0));
    return content + extras;
}

float LayoutEngine::inlineIntrinsic(Box& container, bool maxContent) {
    float line = 0, best = 0;
    bool lastSpace = true;
    std::vector<Box*> stack(container.children.rbegin(), container.children.rend());
    while (!stack.empty()) {
        Box* c = stack.back();
        stack.pop_back();
        if (outOfFlow(*c)) continue;
        switch (c->kind) {
            case BoxKind::Text: {
                const ComputedStyle& s = *c->style;
                const FontDesc& font = fontFor(s);
                const bool pre = s.whiteSpace == css::WhiteSpace::Pre || s.whiteSpace == css::WhiteSpace::PreWrap;
                const bool noWrap = s.whiteSpace == css::WhiteSpace::NoWrap || s.whiteSpace == css::WhiteSpace::Pre;
                const std::wstring text = Transform(static_cast<const dom::Text*>(c->node)->data(), s.textTransform);
                std::wstring word;
                auto endWord = [&]() {
                    if (word.empty()) return;
                    const float w = in_.measurer->width(font, word) + s.letterSpacing * static_cast<float>(word.size());
                    line += w;
                    if (!maxContent && !noWrap) {
                        best = std::max(best, line);
                        line = 0;
                    }
                    word.clear();
                };
                for (wchar_t ch : text) {
                    if (ch == L'\n' && (pre || s.whiteSpace == css::WhiteSpace::PreLine)) {
                        endWord();
                        best = std::max(best, line);
                        line = 0;
                        lastSpace = true;
                    } else if (IsSpace(ch)) {
                        endWord();
                        // Where lines may break at spaces, the narrowest layout ends each line before them.
                        if ((!lastSpace || pre) && (maxContent || noWrap))
                            line += in_.measurer->width(font, L" ") + s.wordSpacing;
                        lastSpace = true;
                    } else {
                        word += ch;
                        lastSpace = false;
                    }
                }
                endWord();
                break;
            }
            case BoxKind::LineBreak:
                best = std::max(best, line);
                line = 0;
                lastSpace = true;
                break;
            case BoxKind::Inline:
                computeEdges(*c, 0);
                line += c->margin.left + c->border.left + c->padding.left + c->margin.right + c->border.right +
                        c->padding.right;
                for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(*it);
                break;
            default: {
                const float w = intrinsicWidth(*c, maxContent) + c->margin.left + c->margin.right;
                if (maxContent) {
                    line += w;
                } else {
                    best = std::max(best, w);
                    line = 0;
                }
                lastSpace = false;
                break;
            }
        }
        best = std::max(best, line);
    }
    return std::max(best, line);
}

bool LayoutEngine::collapsesThroughTop(const Box& b) const {
    if (b.kind != BoxKind::Block || !b.node || &b == tree_.root_) return false;
    const ComputedStyle& s = *b.style;
    return b.border.top == 0 && b.padding.top == 0 && s.overflowX == css::Overflow::Visible &&
           s.overflowY == css::Overflow::Visible && !outOfFlow(b) && s.display != Display::TableCell &&
           !(b.parent && (b.parent->kind == BoxKind::Flex || b.parent->kind == BoxKind::Table)) && hasBlockChildren(b);
}

bool LayoutEngine::collapsesThroughBottom(const Box& b) const {
    return collapsesThroughTop(b) && b.border.bottom == 0 && b.padding.bottom == 0 && b.style->height.isAuto() &&
           (b.style->minHeight.isAuto() || b.style->minHeight.resolve(0) == 0);
}

float LayoutEngine::collapsedTop(const Box& b, float cbWidth) const {
    float m = b.margin.top;
    const Box* cur = &b;
    // Down the chain of first children whose margins adjoin; bounded by the box depth limit.
    while (collapsesThroughTop(*cur)) {
        const Box* first = nullptr;
        for (const Box* c : cur->children)
            if (!outOfFlow(*c) && !c->floating) {
                first = c;
                break;
            }
        if (!first || first->isInlineLevel()) break;
        const ComputedStyle& fs = *first->style;
        m = Collapse(m, fs.margin[0].resolve(cbWidth));
        cur = first;
        // The first child's own edges are needed for the next step.
        const_cast<LayoutEngine*>(this)->computeEdges(const_cast<Box&>(*cur), cbWidth);
    }
    return m;
}

float LayoutEngine::collapsedBottom(const Box& b, float cbWidth) const {
    float m = b.margin.bottom;
    const Box* cur = &b;
    while (collapsesThroughBottom(*cur)) {
        const Box* last = nullptr;
        for (auto it = cur->children.rbegin(); it != cur->children.rend(); ++it)
            if (!outOfFlow(**it) && !(*it)->floating) {
                last = *it;
                break;
            }
        if (!last || last->isInlineLevel()) break;
        m = Collapse(m, last->style->margin[2].resolve(cbWidth));
        cur = last;
        const_cast<LayoutEngine*>(this)->computeEdges(const_cast<Box&>(*cur), cbWidth);
    }
    return m;
}

// ---- one box --------------------------------------------------------------------------------

void LayoutEngine::layoutBox(Box& b, float x, float y, float availWidth, std::optional<float> cbHeight, Sizing sizing,
                             float forcedWidth, std::optional<float> forcedHeight) {
    computeEdges(b, availWidth);
    const ComputedStyle& s = *b.style;
    const float extrasH = b.border.left + b.border.right + b.padding.left + b.padding.right;
    const float extrasV = b.border.top + b.border.bottom + b.padding.top + b.padding.bottom;
    const bool borderBox = s.boxSizing == css::BoxSizing::BorderBox;
    auto toContentW = [&](float v) { return borderBox ? std::max(0.0f, v - extrasH) : v; };
    auto toContentH = [&](float v) { return borderBox ? std::max(0.0f, v - extrasV) : v; };
    const dom::Element* e = b.element();

    // Replaced boxes: the image's size, the attributes, the style, keeping the ratio.
    std::optional<std::pair<float, float>> intrinsic;
    if (b.kind == BoxKind::Image) {
        if (!b.imageUrl.empty() && in_.imageSize) intrinsic = in_.imageSize(b.imageUrl);
        if (e && e->hasTag(L"img")) {
            float w = intrinsic ? intrinsic->first : 0, h = intrinsic ? intrinsic->second : 0;
            const std::wstring aw = e->getAttribute(L"width"), ah = e->getAttribute(L"height");
            const float attrW = aw.empty() ? -1 : std::wcstof(aw.c_str(), nullptr);
            const float attrH = ah.empty() ? -1 : std::wcstof(ah.c_str(), nullptr);
            if (attrW >= 0 && attrH >= 0) { w = attrW; h = attrH; }
            else if (attrW >= 0) { h = w > 0 ? h * attrW / w : h; w = attrW; }
            else if (attrH >= 0) { w = h > 0 ? w * attrH / h : w; h = attrH; }
            intrinsic = std::make_pair(w, h);
        } else {
            // Form controls: a width of about twenty characters, a line of text tall.
            const FontMetrics m = metricsOf(s);
            const std::wstring type = e ? e->getAttribute(L"type") : std::wstring();
            const bool box = type == L"checkbox" || type == L"radio";
            // Push buttons are as wide as their text, like a select (whose arrow needs room too).
            const bool fitsText = e && (e->hasTag(L"select") || type == L"submit" || type == L"button" || type == L"reset");
            const float lh = m.ascent + m.descent;
            intrinsic = box ? std::make_pair(13.0f, 13.0f)
                            : std::make_pair(fitsText ? in_.measurer->width(fontOf(s), b.controlText) +
                                                            (e->hasTag(L"select") ? 24.0f : 0.0f)
                                                      : s.fontSize * 10, e && e->hasTag(L"textarea") ? lh * 2 : lh);
        }
    }

    float contentW;
    if (sizing == Sizing::Forced) {
        contentW = std::max(0.0f, forcedWidth - extrasH);
    } else if (!s.width.isAuto()) {
        contentW = toContentW(s.width.resolve(availWidth));
    } else if (b.kind == BoxKind::Image) {
        contentW = intrinsic->first;
        if (!s.height.isAuto() && (!s.height.hasPercent() || cbHeight) && intrinsic->second > 0)
            contentW = toContentH(s.height.resolve(cbHeight.value_or(0))) * intrinsic->first / intrinsic->second;
    } else if (sizing == Sizing::Fill) {
        contentW = availWidth - b.margin.left - b.margin.right - extrasH;
    } else {
        const float fill = availWidth - b.margin.left - b.margin.right - extrasH;
        const float minC = intrinsicWidth(b, false) - extrasH;
        const float maxC = intrinsicWidth(b, true) - extrasH;
        computeEdges(b, availWidth);
        contentW = std::min(std::max(minC, fill), maxC);
    }
    if (sizing != Sizing::Forced) {
        if (!s.maxWidth.isNone()) contentW = std::min(contentW, toContentW(s.maxWidth.resolve(availWidth)));
        if (!s.minWidth.isAuto()) contentW = std::max(contentW, toContentW(s.minWidth.resolve(availWidth)));
    }
    contentW = std::max(0.0f, contentW);

    // Auto margins centre a block of fixed width.
    if (sizing == Sizing::Fill && b.kind != BoxKind::InlineBlock) {
        const float free = availWidth - contentW - extrasH;
        const bool autoL = s.margin[3].isAuto(), autoR = s.margin[1].isAuto();
        if (autoL && autoR) b.margin.left = b.margin.right = std::max(0.0f, free / 2);
        else if (autoL) b.margin.left = std::max(0.0f, free - b.margin.right);
    }

    b.rect.x = x + b.margin.left;
    b.rect.y = y;
    b.rect.width = contentW + extrasH;
    b.baseline.reset();
    b.lastBaseline.reset();
    b.fragments.clear();
    b.lineRects.clear();

    std::optional<float> definiteH;
    if (forcedHeight) definiteH = std::max(0.0f, *forcedHeight - extrasV);
    else if (!s.height.isAuto() && (!s.height.hasPercent() || cbHeight)) definiteH = toContentH(s.height.resolve(cbHeight.value_or(0)));
    else if (b.kind == BoxKind::Image) {
        definiteH = intrinsic->first > 0 && s.width.isAuto() == false && intrinsic->second > 0
                        ? contentW * intrinsic->second / intrinsic->first
                        : intrinsic->second;
    }

    const Rect content{b.rect.x + b.border.left + b.padding.left, y + b.border.top + b.padding.top, contentW,
                       definiteH.value_or(0)};
    float autoH = 0;
    const bool flex = b.kind == BoxKind::Flex || (b.kind == BoxKind::InlineBlock && s.display == Display::InlineFlex);
    const bool table = b.kind == BoxKind::Table || (b.kind == BoxKind::InlineBlock && s.display == Display::InlineTable);
    if (b.kind == BoxKind::Image) autoH = definiteH.value_or(0);
    else if (flex) autoH = layoutFlex(b, content, definiteH);
    else if (table) autoH = layoutTable(b, content);
    else {
        // A new formatting context keeps its floats to itself and grows to hold them.
        std::vector<PlacedFloat> own;
        std::vector<PlacedFloat>* const outer = floats_;
        const bool context = newFormattingContext(b);
        if (context) floats_ = &own;
        autoH = hasBlockChildren(b) ? layoutBlockChildren(b, content) : layoutInlineChildren(b, content);
        if (context) {
            for (const PlacedFloat& f : own) autoH = std::max(autoH, f.rect.bottom() - content.y);
            floats_ = outer;
        }
    }

    float contentH = definiteH.value_or(autoH);
    if (!forcedHeight) {
        if (!s.maxHeight.isNone() && (!s.maxHeight.hasPercent() || cbHeight))
            contentH = std::min(contentH, toContentH(s.maxHeight.resolve(cbHeight.value_or(0))));
        if (!s.minHeight.isAuto() && (!s.minHeight.hasPercent() || cbHeight))
            contentH = std::max(contentH, toContentH(s.minHeight.resolve(cbHeight.value_or(0))));
    }
    b.rect.height = std::max(0.0f, contentH) + extrasV;

    if (b.kind == BoxKind::Image && !b.controlText.empty() && !(e && e->hasTag(L"img"))) {
        // A control's text sits on its content box's first line.
        const FontMetrics m = metricsOf(s);
        b.baseline = content.y + m.ascent;
        b.lastBaseline = b.baseline;
    }
    if (s.overflowY != css::Overflow::Visible && b.kind == BoxKind::InlineBlock) b.lastBaseline.reset();
    if (&b == tree_.root_ || s.isPositioned()) layoutAbsolute(b);
}

// ---- block flow -----------------------------------------------------------------------------

float LayoutEngine::layoutBlockChildren(Box& b, const Rect& content) {
    float cursor = content.y;
    float pending = 0;
    bool first = true;
    const bool absorbTop = collapsesThroughTop(b);
    const std::optional<float> cbHeight = content.height > 0 || !b.style->height.isAuto()
                                              ? std::optional<float>(content.height)
                                              : std::nullopt;
    for (Box* child : b.children) {
        if (outOfFlow(*child)) {
            staticPosition_[child] = {content.x, cursor + (first ? 0 : pending)};
            continue;
        }
        if (child->floating) {
            layoutBox(*child, 0, 0, content.width, cbHeight, child->kind == BoxKind::Image ? Sizing::Fill : Sizing::ShrinkToFit);
            placeFloat(*child, content, cursor + (first ? 0 : pending));
            continue;
        }
        computeEdges(*child, content.width);
        const float top = collapsedTop(*child, content.width);
        computeEdges(*child, content.width);
        const float gap = first ? (absorbTop ? 0 : top) : Collapse(pending, top);
        // Clearance puts the border edge under the floats; the margin above is then spent.
        const float y = std::max(cursor + gap, clearance(child->style->clear));
        if (floats_ && !floats_->empty() && newFormattingContext(*child))
            layoutBesideFloats(*child, content, y, cbHeight);
        else
            layoutBox(*child, content.x, y, content.width, cbHeight, Sizing::Fill);
        if (!b.baseline && child->baseline) b.baseline = child->baseline;
        if (child->lastBaseline) b.lastBaseline = child->lastBaseline;
        if (!first && child->kind == BoxKind::Block && child->rect.height == 0 && child->border.top == 0 &&
            child->border.bottom == 0 && child->padding.top == 0 && child->padding.bottom == 0) {
            // An empty block: its own top and bottom margins adjoin, so they join the margin
            // before it and the one after it instead of stacking up.
            pending = Collapse(Collapse(pending, top), collapsedBottom(*child, content.width));
            continue;
        }
        cursor = child->rect.bottom();
        pending = collapsedBottom(*child, content.width);
        first = false;
    }
    if (first) return 0;
    if (collapsesThroughBottom(b)) return cursor - content.y;
    return cursor + pending - content.y;
}

// ---- floats ----------------------------------------------------------------------------------

void LayoutEngine::layoutBesideFloats(Box& b, const Rect& cb, float y, std::optional<float> cbHeight) {
    const bool autoWidth = b.style->width.isAuto();
    // Where a box stands does not change its layout; only the room it gets does. A box given
    // the room of its last layout again is moved, not laid out again: boxes beside floats
    // nested in one another would otherwise be laid out a number of times exponential in
    // their depth. Past the run's budget a box keeps the room of its first layout.
    bool laid = false;
    float laidX = 0, laidY = 0, laidWidth = 0;
    const auto place = [&](float x, float top, float width) {
        if (!laid || (width != laidWidth && besideFloatsRelayouts_++ < kBesideFloatsRelayouts)) {
            layoutBox(b, x, top, width, cbHeight, Sizing::Fill);
            laid = true;
            laidWidth = width;
        } else {
            translate(b, x - laidX, top - laidY);
        }
        laidX = x;
        laidY = top;
    };
    for (std::size_t step = 0; step <= floats_->size(); ++step) {
        // Laid out in the room the floats leave at its top, then again in the room over its
        // whole height when a float further down takes more.
        std::pair<float, float> band = floatBand(cb, y, 0.01f);
        for (int pass = 0; pass < 2; ++pass) {
            place(band.first, y, autoWidth ? band.second - band.first : cb.width);
            const std::pair<float, float> whole = floatBand(cb, y, std::max(b.rect.height, 0.01f));
            if (whole == band) break;
            band = whole;
        }
        const float outerW = b.rect.width + b.margin.left + b.margin.right;
        if (outerW <= band.second - band.first + 0.01f) return;
        // No room beside them: below the first float that ends.
        float next = kHuge;
        for (const PlacedFloat& p : *floats_)
            if (p.rect.bottom() > y && p.rect.height > 0) next = std::min(next, p.rect.bottom());
        if (next >= kHuge) return;
        y = next;
    }
}

std::pair<float, float> LayoutEngine::floatBand(const Rect& cb, float y, float height) const {
    float left = cb.x, right = cb.right();
    if (!floats_) return {left, right};
    for (const PlacedFloat& f : *floats_) {
        if (f.rect.height <= 0 || f.rect.y >= y + height || f.rect.bottom() <= y) continue;
        if (f.left) left = std::max(left, f.rect.right());
        else right = std::min(right, f.rect.x);
    }
    return {left, right};
}

float LayoutEngine::clearance(css::Clear clear) const {
    float bottom = -kHuge;
    if (clear == css::Clear::None || !floats_) return bottom;
    for (const PlacedFloat& f : *floats_)
        if (clear == css::Clear::Both || f.left == (clear == css::Clear::Left)) bottom = std::max(bottom, f.rect.bottom());
    return bottom;
}

void LayoutEngine::placeFloat(Box& f, const Rect& cb, float y) {
    const bool left = f.style->floating == css::Float::Left;
    const float outerW = f.rect.width + f.margin.left + f.margin.right;
    const float outerH = f.rect.height + f.margin.top + f.margin.bottom;
    y = std::max(y, clearance(f.style->clear));
    std::pair<float, float> band{cb.x, cb.right()};
    if (floats_) {
        // Never above an earlier float; down past the floats in the way until it fits beside them.
        for (const PlacedFloat& p : *floats_) y = std::max(y, p.rect.y);
        for (std::size_t step = 0; step <= floats_->size(); ++step) {
            band = floatBand(cb, y, std::max(outerH, 0.01f));
            if (band.second - band.first >= outerW - 0.01f) break;
            float next = kHuge;
            for (const PlacedFloat& p : *floats_)
                if (p.rect.bottom() > y && p.rect.height > 0) next = std::min(next, p.rect.bottom());
            if (next >= kHuge) break;
            y = next;
        }
    }
    const float x = left ? band.first : band.second - outerW;
    translate(f, x + f.margin.left - f.rect.x, y + f.margin.top - f.rect.y);
    if (floats_) floats_->push_back({{x, y, outerW, outerH}, left});
}

// ---- inline flow ----------------------------------------------------------------------------

float LayoutEngine::layoutInlineChildren(Box& container, const Rect& content) {
    if (itemLists_.size() <= inlineDepth_) itemLists_.resize(inlineDepth_ + 1);
    std::vector<Item>& items = itemLists_[inlineDepth_];
    items.clear();
    struct Level {
        std::size_t& depth;
        explicit Level(std::size_t& d) : depth(d) { ++depth; }
        ~Level() { --depth; }
    } level(inlineDepth_);
    bool lastSpace = true;
    struct Visit {
        Box* box;
        bool closing;
    };
    std::vector<Visit> stack;
    for (auto it = container.children.rbegin(); it != container.children.rend(); ++it) stack.push_back({*it, false});
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        Box* c = v.box;
        if (v.closing) {
            items.push_back({Item::Close, c, {}, c->margin.right + c->border.right + c->padding.right});
            continue;
        }
        if (outOfFlow(*c)) {
            staticPosition_[c] = {content.x, content.y};
            continue;
        }
        switch (c->kind) {
            case BoxKind::Text: {
                c->fragments.clear();
                const ComputedStyle& s = *c->style;
                const FontDesc& font = fontFor(s);
                const auto ws = s.whiteSpace;
                const bool collapse = ws != css::WhiteSpace::Pre && ws != css::WhiteSpace::PreWrap;
                const bool newlines = ws == css::WhiteSpace::Pre || ws == css::WhiteSpace::PreWrap || ws == css::WhiteSpace::PreLine;
                const bool wrap = ws != css::WhiteSpace::NoWrap && ws != css::WhiteSpace::Pre;
                const std::wstring text = Transform(static_cast<const dom::Text*>(c->node)->data(), s.textTransform);
                const float spaceW = in_.measurer->width(font, L" ") + s.wordSpacing + s.letterSpacing;
                std::wstring word;
                auto flushWord = [&]() {
                    if (word.empty()) return;
                    const float w = in_.measurer->width(font, word) + s.letterSpacing * static_cast<float>(word.size());
                    items.push_back({Item::Word, c, std::move(word), w});
                    word.clear();
                };
                for (wchar_t ch : text) {
                    if (ch == L'\n' && newlines) {
                        flushWord();
                        items.push_back({Item::Break, c, {}, 0});
                        lastSpace = true;
                    } else if (IsSpace(ch)) {
                        flushWord();
                        if (collapse) {
                            if (!lastSpace) items.push_back({Item::Space, c, L" ", spaceW, wrap});
                        } else {
                            const int n = ch == L'\t' ? 8 : 1;
                            items.push_back({Item::Space, c, std::wstring(n, L' '), spaceW * n, wrap});
                        }
                        lastSpace = true;
                    } else {
                        word += ch;
                        lastSpace = false;
                    }
                }
                flushWord();
                break;
            }
            case BoxKind::Inline:
                computeEdges(*c, content.width);
                c->lineRects.clear();
                items.push_back({Item::Open, c, {}, c->margin.left + c->border.left + c->padding.left});
                stack.push_back({c, true});
                for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back({*it, false});
                break;
            case BoxKind::LineBreak:
                items.push_back({Item::Break, c, {}, 0});
                lastSpace = true;
                break;
            default:
                layoutBox(*c, 0, 0, content.width, std::nullopt,
                          c->kind == BoxKind::Image ? Sizing::Fill : Sizing::ShrinkToFit);
                if (c->floating) {
                    items.push_back({Item::Float, c, {}, 0});
                    break;
                }
                items.push_back({Item::Atomic, c, {}, c->rect.width + c->margin.left + c->margin.right});
                lastSpace = false;
                break;
        }
    }

    // Line breaking: greedy, at spaces, before atomic boxes, and at forced breaks. Each line is
    // measured as it is made, so the next knows where it stands and how much room the floats leave.
    struct Line {
        std::size_t begin = 0, end = 0;
        float top = 0, left = 0, width = 0;  // the room beside the floats; left from content.x
        float used = 0, above = 0, below = 0;
        bool empty = false;                  // collapsed space only, outside any inline box: no room taken
    };
    std::vector<Line> lines;
    const ComputedStyle& cs = *container.style;
    const float indent = cs.textIndent.resolve(content.width);
    const FontMetrics strut = metricsOf(cs);
    const float strutLh = lineHeightOf(cs);
    std::vector<int> depth(items.size() + 1, 0);  // inline boxes open before each item
    for (std::size_t i = 0; i < items.size(); ++i)
        depth[i + 1] = depth[i] + (items[i].type == Item::Open ? 1 : 0) - (items[i].type == Item::Close ? 1 : 0);
    auto transparent = [&](std::size_t i) {
        return items[i].type == Item::Open || items[i].type == Item::Close || items[i].type == Item::Float;
    };
    // Per item, as each item stands on exactly one line: leading and trailing collapsible
    // spaces do not count; an atomic box's height above the baseline.
    std::vector<bool> skip(items.size(), false);
    std::vector<float> atomicAbove(items.size(), 0);
    auto shape = [&](Line& line) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            if (items[i].type == Item::Space) skip[i] = true;
            else if (!transparent(i)) break;
        }
        for (std::size_t i = line.end; i-- > line.begin;) {
            if (items[i].type == Item::Space) skip[i] = true;
            else if (!transparent(i) && items[i].type != Item::Break) break;
        }
        line.used = lines.empty() ? indent : 0;
        bool any = false;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            if (skip[i]) continue;
            line.used += items[i].width;
            any = any || (items[i].type != Item::Space && items[i].type != Item::Float);
        }
        line.empty = !any && depth[line.begin] == 0;
        float above = strut.ascent + (strutLh - strut.ascent - strut.descent) / 2;
        float below = strutLh - above;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const Item& it = items[i];
            if (skip[i]) continue;
            if (it.type == Item::Word || it.type == Item::Space || it.type == Item::Open) {
                const ComputedStyle& s = *it.box->style;
                const FontMetrics m = metricsOf(s);
                const float lh = lineHeightOf(s);
                const float a = m.ascent + (lh - m.ascent - m.descent) / 2;
                above = std::max(above, a);
                below = std::max(below, lh - a);
            } else if (it.type == Item::Atomic) {
                Box& a = *it.box;
                const float mb = a.rect.height + a.margin.top + a.margin.bottom;
                float up;
                if (a.style->verticalAlign == css::VerticalAlign::Middle) {
                    up = mb / 2 + strut.xHeight / 2;
                } else if (a.lastBaseline) {
                    up = *a.lastBaseline - a.rect.y + a.margin.top;
                } else {
                    up = mb;
                }
                atomicAbove[i] = up;
                above = std::max(above, up);
                below = std::max(below, mb - up);
            }
        }
        line.above = above;
        line.below = below;
    };

    float lineTop = content.y;
    std::pair<float, float> band = floatBand(content, lineTop, strutLh);
    auto room = [&]() { return band.second - band.first; };
    // A line whose first piece does not fit beside the floats goes down past them.
    auto fitBelowFloats = [&](float need) {
        while (floats_ && need > room() + 0.01f && (band.first > content.x || band.second < content.right())) {
            float next = kHuge;
            for (const PlacedFloat& f : *floats_)
                if (f.rect.height > 0 && f.rect.bottom() > lineTop) next = std::min(next, f.rect.bottom());
            if (next >= kHuge) break;
            lineTop = next;
            band = floatBand(content, lineTop, strutLh);
        }
    };
    auto pushLine = [&](std::size_t begin, std::size_t end) {
        Line line;
        line.begin = begin;
        line.end = end;
        line.top = lineTop;
        line.left = band.first - content.x;
        line.width = room();
        shape(line);
        if (!line.empty) lineTop += line.above + line.below;
        lines.push_back(std::move(line));
        band = floatBand(content, lineTop, strutLh);
    };
    std::size_t lineStart = 0;
    float x = indent;
    bool hasContent = false;
    std::ptrdiff_t lastBreak = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item& it = items[i];
        switch (it.type) {
            case Item::Break:
                pushLine(lineStart, i + 1);
                lineStart = i + 1;
                x = 0;
                hasContent = false;
                lastBreak = -1;
                continue;
            case Item::Space:
                if (!hasContent) continue;
                x += it.width;
                if (it.breakable) lastBreak = static_cast<std::ptrdiff_t>(i);
                continue;
            case Item::Open: case Item::Close:
                x += it.width;
                continue;
            case Item::Float:
                // At the top of the line it stands in; the line then has the room beside it.
                placeFloat(*it.box, content, lineTop);
                band = floatBand(content, lineTop, strutLh);
                continue;
            case Item::Word: case Item::Atomic:
                if (!hasContent) fitBelowFloats(x + it.width);
                if (hasContent && x + it.width > room() + 0.01f) {
                    std::size_t breakAt = 0;
                    if (it.type == Item::Atomic) breakAt = i;
                    if (lastBreak >= static_cast<std::ptrdiff_t>(lineStart)) breakAt = static_cast<std::size_t>(lastBreak) + 1;
                    if (it.type == Item::Atomic && i > 0 && items[i - 1].type == Item::Open) breakAt = lastBreak >= 0 ? breakAt : 0;
                    if (breakAt > lineStart) {
                        pushLine(lineStart, breakAt);
                        lineStart = breakAt;
                        x = 0;
                        hasContent = false;
                        for (std::size_t k = breakAt; k < i; ++k)
                            if (items[k].type != Item::Space || hasContent) x += items[k].width;
                        lastBreak = -1;
                        fitBelowFloats(x + it.width);
                    }
                }
                x += it.width;
                hasContent = true;
                continue;
        }
    }
    if (lineStart < items.size()) pushLine(lineStart, items.size());

    // Placing the lines.
    float bottom = content.y;
    std::vector<std::pair<Box*, float>> openBoxes;  // inline boxes open across lines, with their start x
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        if (line.empty) continue;
        const float baseline = line.top + line.above;
        float offset = 0;
        const float free = line.width - line.used;
        if (cs.textAlign == css::TextAlign::Right) offset = free;
        else if (cs.textAlign == css::TextAlign::Center) offset = free / 2;
        float cx = content.x + line.left + (li == 0 ? indent : 0) + std::max(0.0f, offset);
        for (auto& open : openBoxes) open.second = cx;
        Box* lastTextBox = nullptr;
        auto closeRect = [&](Box* box, float startX, float endX) {
            const FontMetrics m = metricsOf(*box->style);
            box->lineRects.push_back({startX, baseline - m.ascent - box->padding.top - box->border.top, endX - startX,
                                      m.ascent + m.descent + box->padding.top + box->padding.bottom + box->border.top +
                                          box->border.bottom});
        };
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            if (skip[i]) continue;
            switch (it.type) {
                case Item::Word: case Item::Space: {
                    Box* box = it.box;
                    const FontMetrics m = metricsOf(*box->style);
                    if (lastTextBox == box && !box->fragments.empty()) {
                        TextFragment& f = box->fragments.back();
                        f.text += it.text;
                        f.rect.width += it.width;
                    } else {
                        box->fragments.push_back({{cx, baseline - m.ascent, it.width, m.ascent + m.descent}, baseline, it.text});
                    }
                    lastTextBox = box;
                    cx += it.width;
                    break;
                }
                case Item::Open:
                    openBoxes.push_back({it.box, cx + it.box->margin.left});
                    cx += it.width;
                    lastTextBox = nullptr;
                    break;
                case Item::Close: {
                    const auto found = std::find_if(openBoxes.begin(), openBoxes.end(),
                                                    [&](const auto& o) { return o.first == it.box; });
                    const float startX = found != openBoxes.end() ? found->second : cx;
                    closeRect(it.box, startX, cx + it.box->border.right + it.box->padding.right);
                    if (found != openBoxes.end()) openBoxes.erase(found);
                    cx += it.width;
                    lastTextBox = nullptr;
                    break;
                }
                case Item::Atomic: {
                    Box& a = *it.box;
                    const float top = baseline - atomicAbove[i] + a.margin.top;
                    translate(a, cx + a.margin.left - a.rect.x, top - a.rect.y);
                    cx += it.width;
                    lastTextBox = nullptr;
                    break;
                }
                case Item::Break: case Item::Float:
                    break;
            }
        }
        for (auto& open : openBoxes) closeRect(open.first, open.second, cx);
        if (!container.baseline) container.baseline = baseline;
        container.lastBaseline = baseline;
        bottom = baseline + line.below;
    }
    return bottom - content.y;
}

// ---- flex -----------------------------------------------------------------------------------

float LayoutEngine::layoutFlex(Box& b, const Rect& content, std::optional<float> definiteHeight) {
    const ComputedStyle& s = *b.style;
    const bool row = s.flexDirection == css::FlexDirection::Row || s.flexDirection == css::FlexDirection::RowReverse;
    const bool reverse = s.flexDirection == css::FlexDirection::RowReverse || s.flexDirection == css::FlexDirection::ColumnReverse;
    const bool wrap = s.flexWrap != css::FlexWrap::NoWrap;
    const float mainGap = row ? s.columnGap : s.rowGap;
    const float crossGap = row ? s.rowGap : s.columnGap;
    const std::optional<float> mainSize = row ? std::optional<float>(content.width) : definiteHeight;

    std::vector<Box*> items;
    for (Box* c : b.children) {
        if (outOfFlow(*c)) {
            staticPosition_[c] = {content.x, content.y};
            continue;
        }
        items.push_back(c);
    }
    std::stable_sort(items.begin(), items.end(), [](const Box* a, const Box* c) { return a->style->order < c->style->order; });

    struct FlexItem {
        Box* box;
        float base = 0;        // content-box main size before flexing
        float extras = 0;      // margins, borders, padding along the main axis
        float minMain = 0, maxMain = kHuge;
        float target = 0;
        bool measured = false;  // laid out once already, at its final width and no set height
    };
    // In a column, a stretched item fills the line's width; others shrink to fit their content.
    auto stretchesInColumn = [&s](const Box& c) {
        const auto align = c.style->alignSelf == css::FlexAlign::Auto ? s.alignItems : c.style->alignSelf;
        return (align == css::FlexAlign::Normal || align == css::FlexAlign::Stretch) && c.style->width.isAuto();
    };
    std::vector<FlexItem> fitems;
    for (Box* c : items) {
        computeEdges(*c, content.width);
        const ComputedStyle& is = *c->style;
        FlexItem fi{c};
        const bool bb = is.boxSizing == css::BoxSizing::BorderBox;
        if (row) {
            const float inner = c->border.left + c->border.right + c->padding.left + c->padding.right;
            fi.extras = inner + c->margin.left + c->margin.right;
            if (!is.flexBasis.isAuto() && (!is.flexBasis.hasPercent() || mainSize))
                fi.base = is.flexBasis.resolve(mainSize.value_or(0)) - (bb ? inner : 0);
            else if (!is.width.isAuto())
                fi.base = is.width.resolve(content.width) - (bb ? inner : 0);
            else
                fi.base = intrinsicWidth(*c, true) - inner;
            fi.minMain = is.minWidth.isAuto() ? (is.width.isAuto() ? intrinsicWidth(*c, false) - inner : 0)
                                              : is.minWidth.resolve(content.width) - (bb ? inner : 0);
            if (!is.maxWidth.isNone()) fi.maxMain = is.maxWidth.resolve(content.width) - (bb ? inner : 0);
            computeEdges(*c, content.width);
        } else {
            const float inner = c->border.top + c->border.bottom + c->padding.top + c->padding.bottom;
            fi.extras = inner + c->margin.top + c->margin.bottom;
            if (!is.flexBasis.isAuto() && (!is.flexBasis.hasPercent() || mainSize)) {
                fi.base = is.flexBasis.resolve(mainSize.value_or(0)) - (bb ? inner : 0);
            } else if (!is.height.isAuto() && (!is.height.hasPercent() || definiteHeight)) {
                fi.base = is.height.resolve(definiteHeight.value_or(0)) - (bb ? inner : 0);
            } else {
                // Measured at the width the item gets below, so that the pass there can keep
                // this layout when flexing leaves the height as it is.
                layoutBox(*c, content.x, content.y, content.width, definiteHeight,
                          stretchesInColumn(*c) ? Sizing::Fill : Sizing::ShrinkToFit);
                fi.base = c->rect.height - inner;
                fi.measured = true;
            }
            if (!is.minHeight.isAuto()) fi.minMain = is.minHeight.resolve(definiteHeight.value_or(0)) - (bb ? inner : 0);
            if (!is.maxHeight.isNone()) fi.maxMain = is.maxHeight.resolve(definiteHeight.value_or(0)) - (bb ? inner : 0);
        }
        fi.base = std::max(0.0f, fi.base);
        fi.minMain = std::max(0.0f, fi.minMain);
        fi.target = std::clamp(fi.base, fi.minMain, std::max(fi.minMain, fi.maxMain));
        fitems.push_back(fi);
    }

    // Lines.
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    {
        std::size_t start = 0;
        float used = 0;
        for (std::size_t i = 0; i < fitems.size(); ++i) {
            const float outer = fitems[i].target + fitems[i].extras;
            if (wrap && mainSize && i > start && used + mainGap + outer > *mainSize + 0.01f) {
                lines.push_back({start, i});
                start = i;
                used = 0;
            }
            used += (i > start ? mainGap : 0) + outer;
        }
        if (start < fitems.size()) lines.push_back({start, fitems.size()});
    }

    float crossCursor = row ? content.y : content.x;
    float mainExtent = 0;
    for (const auto& [begin, end] : lines) {
        // Resolve flexible lengths.
        float used = 0;
        for (std::size_t i = begin; i < end; ++i) used += fitems[i].target + fitems[i].extras;
        used += mainGap * static_cast<float>(end - begin - 1);
        if (mainSize) {
            // Flexible lengths as the flexbox algorithm resolves them: free space is what the
            // flex base sizes leave (not the sizes already clamped to min-content, which made
            // `flex: 1` items unequal); items that hit their min or max are frozen there and
            // the rest share again.
            const bool growing = used < *mainSize;
            std::vector<char> frozen(end - begin, 0);
            for (std::size_t i = begin; i < end; ++i) {
                FlexItem& fi = fitems[i];
                const auto& is = *fi.box->style;
                const float factor = growing ? is.flexGrow : is.flexShrink;
                if (factor <= 0 || (growing && fi.base > fi.target) || (!growing && fi.base < fi.target))
                    frozen[i - begin] = 1;  // inflexible: keeps its hypothetical size
                else
                    fi.target = fi.base;
            }
            for (int round = 0; round < 8; ++round) {
                float free = *mainSize - mainGap * static_cast<float>(end - begin - 1), weights = 0;
                bool any = false;
                for (std::size_t i = begin; i < end; ++i) {
                    const FlexItem& fi = fitems[i];
                    free -= fi.extras + (frozen[i - begin] ? fi.target : fi.base);
                    if (frozen[i - begin]) continue;
                    any = true;
                    weights += growing ? fi.box->style->flexGrow : fi.box->style->flexShrink * fi.base;
                }
                if (!any) break;
                float violation = 0;
                std::vector<float> clampedBy(end - begin, 0);
                for (std::size_t i = begin; i < end; ++i) {
                    if (frozen[i - begin]) continue;
                    FlexItem& fi = fitems[i];
                    const auto& is = *fi.box->style;
                    const float w = growing ? is.flexGrow : is.flexShrink * fi.base;
                    const float wanted = fi.base + (weights > 0 ? free * w / weights : 0);
                    fi.target = std::clamp(wanted, fi.minMain, std::max(fi.minMain, fi.maxMain));
                    clampedBy[i - begin] = fi.target - wanted;
                    violation += clampedBy[i - begin];
                }
                // None clamped: done. Else freeze the items clamped in the direction that dominates.
                for (std::size_t i = begin; i < end; ++i) {
                    const float v = clampedBy[i - begin];
                    if (std::fabs(violation) < 0.01f || (violation > 0 && v > 0) || (violation < 0 && v < 0))
                        frozen[i - begin] = 1;
                }
            }
            used = 0;
            for (std::size_t i = begin; i < end; ++i) used += fitems[i].target + fitems[i].extras;
            used += mainGap * static_cast<float>(end - begin - 1);
        }

        // Lay each item out at its main size and find the line's cross size.
        float lineCross = 0;
        for (std::size_t i = begin; i < end; ++i) {
            FlexItem& fi = fitems[i];
            Box& c = *fi.box;
            if (row) {
                const float inner = fi.extras - c.margin.left - c.margin.right;
                layoutBox(c, 0, 0, content.width, definiteHeight, Sizing::Forced, fi.target + inner);
                lineCross = std::max(lineCross, c.rect.height + c.margin.top + c.margin.bottom);
            } else {
                const float inner = fi.extras - c.margin.top - c.margin.bottom;
                // The measuring pass gave this layout already when no flexing changed the height.
                if (!fi.measured || !keepsLayoutAtHeight(c, fi.target + inner))
                    layoutBox(c, 0, 0, content.width, definiteHeight,
                              stretchesInColumn(c) ? Sizing::Fill : Sizing::ShrinkToFit, 0, fi.target + inner);
                lineCross = std::max(lineCross, c.rect.width + c.margin.left + c.margin.right);
            }
        }
        if (lines.size() == 1) {
            if (row && definiteHeight) lineCross = std::max(lineCross, *definiteHeight);
            if (!row) lineCross = std::max(lineCross, content.width);
        }

        // Main-axis placement.
        const float free = mainSize ? *mainSize - used : 0;
        float start = 0, between = mainGap;
        const std::size_t n = end - begin;
        switch (s.justifyContent) {
            case css::FlexAlign::FlexEnd: start = free; break;
            case css::FlexAlign::Center: start = free / 2; break;
            case css::FlexAlign::SpaceBetween: if (n > 1 && free > 0) between += free / static_cast<float>(n - 1); break;
            case css::FlexAlign::SpaceAround:
                if (free > 0) { start = free / static_cast<float>(n) / 2; between += free / static_cast<float>(n); }
                break;
            case css::FlexAlign::SpaceEvenly:
                if (free > 0) { start = free / static_cast<float>(n + 1); between += free / static_cast<float>(n + 1); }
                break;
            default: break;
        }
        float mainCursor = start;
        for (std::size_t k = 0; k < n; ++k) {
            FlexItem& fi = fitems[reverse ? end - 1 - k : begin + k];
            Box& c = *fi.box;
            const auto align = c.style->alignSelf == css::FlexAlign::Auto ? s.alignItems : c.style->alignSelf;
            const float outerCross = row ? c.rect.height + c.margin.top + c.margin.bottom
                                         : c.rect.width + c.margin.left + c.margin.right;
            float crossOffset = 0;
            if (align == css::FlexAlign::FlexEnd) crossOffset = lineCross - outerCross;
            else if (align == css::FlexAlign::Center) crossOffset = (lineCross - outerCross) / 2;
            else if ((align == css::FlexAlign::Normal || align == css::FlexAlign::Stretch) && row && c.style->height.isAuto()) {
                // Stretch: lay out again at the line's height.
                const float inner = fi.extras - c.margin.left - c.margin.right;
                const float height = lineCross - c.margin.top - c.margin.bottom;
                if (!keepsLayoutAtHeight(c, height))
                    layoutBox(c, 0, 0, content.width, definiteHeight, Sizing::Forced, fi.target + inner, height);
            }
            const float mainPos = (row ? content.x : content.y) + mainCursor;
            if (row)
                translate(c, mainPos + c.margin.left - c.rect.x, crossCursor + crossOffset + c.margin.top - c.rect.y);
            else
                translate(c, crossCursor + crossOffset + c.margin.left - c.rect.x, mainPos + c.margin.top - c.rect.y);
            if (!b.baseline && c.baseline) b.baseline = c.baseline;
            mainCursor += (row ? c.rect.width + c.margin.left + c.margin.right : c.rect.height + c.margin.top + c.margin.bottom) + between;
        }
        mainExtent = std::max(mainExtent, mainCursor - between);
        crossCursor += lineCross + crossGap;
    }
    if (!lines.empty()) crossCursor -= crossGap;
    if (row) return crossCursor - content.y;
    return std::max(0.0f, mainExtent);
}

// ---- tables: rows of cells on a grid of columns -------------------------------------------------

float LayoutEngine::layoutTable(Box& b, const Rect& content) {
    const float spacing = b.style->borderCollapse == css::BorderCollapse::Collapse ? 0 : b.style->borderSpacing;
    // Rows: direct tr children, or those of row groups; captions above.
    std::vector<Box*> rows, captions;
    for (Box* c : b.children) {
        if (outOfFlow(*c)) continue;
        const Display d = c->style->display;
        if (d == Display::TableRow) {
            rows.push_back(c);
        } else if (d == Display::TableRowGroup || d == Display::TableHeaderGroup || d == Display::TableFooterGroup) {
            for (Box* r : c->children)
                if (!outOfFlow(*r)) rows.push_back(r);
        } else if (d == Display::TableCaption) {
            captions.push_back(c);
        }
    }
    std::vector<std::vector<Box*>> cells(rows.size());
    std::size_t columns = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (Box* c : rows[r]->children)
            if (!outOfFlow(*c)) cells[r].push_back(c);
        std::size_t span = 0;
        for (Box* c : cells[r]) {
            const dom::Element* e = c->element();
            span += e ? std::max(1, std::min(100, static_cast<int>(std::wcstol(e->getAttribute(L"colspan").c_str(), nullptr, 10)))) : 1;
        }
        columns = std::max(columns, span);
    }
    auto spanOf = [](const Box* c) {
        const dom::Element* e = c->element();
        return e ? static_cast<std::size_t>(std::max(1, std::min(100, static_cast<int>(std::wcstol(e->getAttribute(L"colspan").c_str(), nullptr, 10))))) : 1u;
    };
    std::vector<float> minW(columns, 0), maxW(columns, 0);
    for (auto& row : cells) {
        std::size_t col = 0;
        for (Box* c : row) {
            const std::size_t span = spanOf(c);
            if (span == 1 && col < columns) {
                minW[col] = std::max(minW[col], intrinsicWidth(*c, false));
                maxW[col] = std::max(maxW[col], intrinsicWidth(*c, true));
            }
            col += span;
        }
    }
    const float spacingTotal = spacing * static_cast<float>(columns + 1);
    float sumMin = 0, sumMax = 0;
    for (std::size_t i = 0; i < columns; ++i) {
        sumMin += minW[i];
        sumMax += maxW[i];
    }
    const bool autoWidth = b.style->width.isAuto();
    float avail = content.width - spacingTotal;
    std::vector<float> width(columns, 0);
    if (autoWidth && sumMax <= avail) {
        width = maxW;
    } else if (sumMax > 0) {
        const float target = std::max(avail, sumMin);
        for (std::size_t i = 0; i < columns; ++i) {
            if (target >= sumMax) width[i] = maxW[i] + (target - sumMax) * (sumMax > 0 ? maxW[i] / sumMax : 1.0f / columns);
            else width[i] = minW[i] + (target - sumMin) * (sumMax > sumMin ? (maxW[i] - minW[i]) / (sumMax - sumMin) : 0);
        }
    } else {
        for (float& w : width) w = columns ? avail / static_cast<float>(columns) : 0;
    }
    float tableW = spacingTotal;
    for (float w : width) tableW += w;
    // An auto-width table shrinks to its columns: the box takes that width.
    if (autoWidth && columns) {
        const float extras = b.border.left + b.border.right + b.padding.left + b.padding.right;
        b.rect.width = std::min(content.width, tableW) + extras;
    }

    float y = content.y;
    for (Box* cap : captions) {
        layoutBox(*cap, content.x, y, content.width, std::nullopt, Sizing::Fill);
        y = cap->rect.bottom();
    }
    y += spacing;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Box& row = *rows[r];
        computeEdges(row, content.width);
        float x = content.x + spacing;
        float rowH = 0;
        std::size_t col = 0;
        std::vector<std::pair<Box*, float>> placed;
        for (Box* c : cells[r]) {
            const std::size_t span = spanOf(c);
            float w = 0;
            for (std::size_t k = col; k < std::min(columns, col + span); ++k) w += width[k];
            w += spacing * static_cast<float>(std::min(columns, col + span) - col - 1);
            layoutBox(*c, x, y, w, std::nullopt, Sizing::Forced, w);
            placed.push_back({c, x});
            rowH = std::max(rowH, c->rect.height);
            x += w + spacing;
            col += span;
        }
        if (!row.style->height.isAuto() && !row.style->height.hasPercent()) rowH = std::max(rowH, row.style->height.resolve(0));
        // Cells take the row's height; their content sits in the middle unless asked otherwise.
        for (auto& [c, cx] : placed) {
            const float contentH = c->rect.height;
            const auto va = c->style->verticalAlign;
            const float shift = va == css::VerticalAlign::Top || va == css::VerticalAlign::Baseline ? 0
                              : va == css::VerticalAlign::Bottom ? rowH - contentH : (rowH - contentH) / 2;
            layoutBox(*c, cx, y, c->rect.width, std::nullopt, Sizing::Forced, c->rect.width, rowH);
            for (Box* k : c->children) translate(*k, 0, shift);
        }
        row.rect = {content.x, y, tableW, rowH};
        if (row.parent && row.parent != &b) {
            Box& group = *row.parent;
            if (group.rect.height == 0 || r == 0 || rows[r - 1]->parent != &group) group.rect = row.rect;
            else group.rect.height = row.rect.bottom() - group.rect.y;
        }
        y += rowH + spacing;
    }
    return y - content.y;
}

// ---- positioned boxes -------------------------------------------------------------------------

void LayoutEngine::layoutAbsolute(Box& cb) {
    const auto it = absByContainer_.find(&cb);
    if (it == absByContainer_.end()) return;
    // Without a positioned ancestor the containing block is the initial one: the viewport's size,
    // not the root's box, which may be shorter than the window.
    const Rect area = &cb == tree_.root_ ? viewport_ : cb.paddingBox();
    for (Box* a : it->second) {
        const ComputedStyle& s = *a->style;
        computeEdges(*a, area.width);
        const float left = s.inset[3].resolve(area.width), right = s.inset[1].resolve(area.width);
        const float top = s.inset[0].resolve(area.height), bottom = s.inset[2].resolve(area.height);
        const bool hasL = !s.inset[3].isAuto(), hasR = !s.inset[1].isAuto(), hasT = !s.inset[0].isAuto(),
                   hasB = !s.inset[2].isAuto();
        const auto stat = staticPosition_.count(a) ? staticPosition_[a] : std::make_pair(area.x, area.y);
        std::optional<float> forcedH;
        if (hasT && hasB && s.height.isAuto()) forcedH = area.height - top - bottom - a->margin.top - a->margin.bottom;
        if (hasL && hasR && s.width.isAuto()) {
            const float w = area.width - left - right - a->margin.left - a->margin.right;
            layoutBox(*a, area.x + left, 0, area.width, area.height, Sizing::Forced, std::max(0.0f, w), forcedH);
        } else {
            // Shrink-to-fit within the room the offsets leave (margins come off inside layoutBox);
            // a set width's percentage is of the containing block.
            const float room = area.width - (hasL ? left : 0) - (hasR ? right : 0);
            layoutBox(*a, 0, 0, s.width.isAuto() ? std::max(0.0f, room) : area.width, area.height, Sizing::ShrinkToFit, 0,
                      forcedH);
        }
        const float w = a->rect.width, h = a->rect.height;
        const float x = hasL ? area.x + left + a->margin.left
                      : hasR ? area.right() - right - a->margin.right - w
                             : stat.first + a->margin.left;
        const float y = hasT ? area.y + top + a->margin.top
                      : hasB ? area.bottom() - bottom - a->margin.bottom - h
                             : stat.second + a->margin.top;
        translate(*a, x - a->rect.x, y - a->rect.y);
    }
}

void LayoutEngine::applyRelativeOffsets() {
    if (!tree_.root_) return;
    std::vector<Box*> stack{tree_.root_};
    while (!stack.empty()) {
        Box* b = stack.back();
        stack.pop_back();
        for (Box* c : b->children) stack.push_back(c);
        if (!b->style || b->kind == BoxKind::Text || b->style->position != css::Position::Relative) continue;
        const ComputedStyle& s = *b->style;
        const float cbW = b->parent ? b->parent->contentBox().width : viewport_.width;
        const float dx = !s.inset[3].isAuto() ? s.inset[3].resolve(cbW) : !s.inset[1].isAuto() ? -s.inset[1].resolve(cbW) : 0;
        const float dy = !s.inset[0].isAuto() ? s.inset[0].resolve(0) : !s.inset[2].isAuto() ? -s.inset[2].resolve(0) : 0;
        translate(*b, dx, dy);
    }
}

void LayoutEngine::layoutRoot() {
    Box* root = tree_.root_;
    if (!root) return;
    layoutBox(*root, 0, 0, viewport_.width, viewport_.height, Sizing::Fill);
    computeEdges(*root, viewport_.width);
    translate(*root, 0, root->margin.top);
    // Fixed boxes: their containing block is the viewport.
    if (const auto it = absByContainer_.find(nullptr); it != absByContainer_.end()) {
        Box viewportBox;
        viewportBox.rect = viewport_;
        absByContainer_[&viewportBox] = it->second;
        layoutAbsolute(viewportBox);
        absByContainer_.erase(&viewportBox);
    }
    applyRelativeOffsets();
    // The page's height and each scroll container's extent: a box counts toward the nearest
    // box above it that clips, so content scrolled inside a box does not lengthen the page.
    float bottom = viewport_.height;
    struct Visit {
        Box* box;
        Box* clip;  // nearest clipping ancestor, null for the page
    };
    std::vector<Visit> stack{{root, nullptr}};
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        Box& b = *v.box;
        if (b.kind != BoxKind::Text) {
            if (!v.clip) {
                if (!b.fixed) bottom = std::max(bottom, b.rect.bottom() + (&b == root ? root->margin.bottom : 0));
            } else if (b.fixed == v.clip->fixed) {
                const Rect pad = v.clip->paddingBox();
                v.clip->scrollWidth = std::max(v.clip->scrollWidth, b.rect.right() + v.clip->padding.right - pad.x);
                v.clip->scrollHeight = std::max(v.clip->scrollHeight, b.rect.bottom() + v.clip->padding.bottom - pad.y);
            }
        }
        Box* clip = v.clip;
        if (b.clipsContent() && &b != root) {
            const Rect pad = b.paddingBox();
            b.scrollWidth = pad.width;
            b.scrollHeight = pad.height;
            clip = &b;
        }
        for (Box* c : b.children) stack.push_back({c, clip});
    }
    tree_.contentHeight_ = bottom;
}

bool LayoutTree::scrollTo(const Box& constBox, float left, float top) {
    Box& box = const_cast<Box&>(constBox);  // the tree owns its boxes
    if (!box.clipsContent()) return false;
    const Rect pad = box.paddingBox();
    left = std::clamp(left, 0.0f, std::max(0.0f, box.scrollWidth - pad.width));
    top = std::clamp(top, 0.0f, std::max(0.0f, box.scrollHeight - pad.height));
    const float dx = box.scrollLeft - left, dy = box.scrollTop - top;
    if (dx == 0 && dy == 0) return false;
    box.scrollLeft = left;
    box.scrollTop = top;
    // Everything inside moves; fixed boxes stay with the viewport unless the container is fixed itself.
    std::vector<Box*> stack(box.children.begin(), box.children.end());
    while (!stack.empty()) {
        Box* n = stack.back();
        stack.pop_back();
        if (n->fixed != box.fixed) continue;
        MoveBox(*n, dx, dy);
        for (Box* c : n->children) stack.push_back(c);
    }
    return true;
}

// ---- queries ------------------------------------------------------------------------------------

const Box* LayoutTree::hitTest(float x, float py, float scrollY) const {
    if (!root_) return nullptr;
    const Box* found = nullptr;
    int foundZ = std::numeric_limits<int>::min();
    struct Visit {
        const Box* box;
        int z;
        bool clipped;  // inside an overflow-hidden ancestor that does not contain the point
    };
    std::vector<Visit> stack{{root_, 0, false}};
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        const Box& b = *v.box;
        const float y = b.fixed ? py - scrollY : py;
        if (b.style && b.style->visibility != css::Visibility::Visible && b.kind != BoxKind::Text) {
            // hidden boxes are not hit, their children may be
        }
        const int z = (b.style && b.style->isPositioned() && !b.style->zIndexAuto) ? b.style->zIndex : v.z;
        bool hit = false;
        if (!v.clipped) {
            if (b.kind == BoxKind::Text) {
                for (const TextFragment& f : b.fragments) hit = hit || f.rect.contains(x, y);
            } else if (b.kind == BoxKind::Inline) {
                for (const Rect& r : b.lineRects) hit = hit || r.contains(x, y);
            } else {
                hit = b.rect.contains(x, y);
            }
        }
        if (hit && z >= foundZ && b.style && b.style->visibility == css::Visibility::Visible) {
            found = &b;
            foundZ = z;
        }
        const bool clips = b.clipsContent() && !b.paddingBox().contains(x, y);
        for (auto it = b.children.rbegin(); it != b.children.rend(); ++it) stack.push_back({*it, z, v.clipped || clips});
    }
    // Text belongs to its element; below all content the page itself is under the pointer, as in a browser.
    while (found && !found->element() && found->parent) found = found->parent;
    return found ? found : root_;
}

namespace {
std::wstring Num(float v) {
    wchar_t buf[32];
    std::swprintf(buf, 32, L"%g", std::round(v * 100) / 100 + 0.0);  // + 0.0: no "-0"
    return buf;
}
std::wstring RectText(const Rect& r) { return Num(r.x) + L',' + Num(r.y) + L',' + Num(r.width) + L',' + Num(r.height); }
}  // namespace

std::wstring LayoutTree::dump() const {
    std::wstring out;
    if (!root_) return out;
    std::vector<std::pair<const Box*, int>> stack{{root_, 0}};
    while (!stack.empty()) {
        const auto [b, depth] = stack.back();
        stack.pop_back();
        const std::wstring indent(static_cast<std::size_t>(depth) * 2, L' ');
        if (b->kind == BoxKind::Text) {
            for (const TextFragment& f : b->fragments) out += indent + L'"' + f.text + L"\" " + RectText(f.rect) + L'\n';
        } else {
            std::wstring name = b->element() ? b->element()->localName() : L"(anonymous)";
            if (b->kind == BoxKind::Inline) {
                out += indent + name;
                for (const Rect& r : b->lineRects) out += L' ' + RectText(r);
                out += L'\n';
            } else {
                out += indent + name + L' ' + RectText(b->rect) + L'\n';
            }
        }
        for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back({*it, depth + 1});
    }
    return out;
}

std::unique_ptr<LayoutTree> buildLayout(const dom::Document& document, const LayoutInputs& inputs) {
    auto tree = std::make_unique<LayoutTree>();
    tree->byNode_.reserve(document.nodeCount());
    LayoutEngine engine(*tree, inputs);
    engine.build(document);
    engine.layoutRoot();
    return tree;
}

}  // namespace pellium::layout
