// Building the box tree: one box per rendered element and text node, list
// markers and control texts, the containing blocks of positioned boxes, and
// anonymous blocks where a container holds both block and inline content.
#include "engine/layout/LayoutEngine.h"

#include "engine/css/Properties.h"

#include <algorithm>
#include <cwctype>

namespace pellium::layout {

using css::ComputedStyle;
using css::Display;

namespace {

bool IsReplacedControl(const dom::Element& e) {
    if (e.hasTag(L"input")) return e.getAttribute(L"type") != L"hidden";
    return e.hasTag(L"textarea") || e.hasTag(L"select");
}

// An anonymous box's style: the inherited properties of its parent (as their rows say), the rest initial.
std::unique_ptr<ComputedStyle> AnonymousStyle(const ComputedStyle& parent, Display display) {
    auto s = std::make_unique<ComputedStyle>(css::InheritedStyle(parent));
    s->display = display;
    return s;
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

Box& LayoutTree::make(BoxKind kind, const dom::Node* node, const css::ComputedStyle* style) {
    Box& b = boxes_.make();
    b.kind = kind;
    b.node = node;
    b.style = style;
    if (node && !byNode_.count(node)) byNode_[node] = &b;
    return b;
}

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
        const bool itemOfParent = blockifiesChildren(*parent);  // a flex item
        const bool blockified = outOfFlowStyle(*s) || itemOfParent || s->floating != css::Float::None;
        // An <svg> in HTML content is replaced: its inside is drawn by the SVG renderer.
        const bool svgRoot = e->ns() == dom::Namespace::Svg && e->localName() == L"svg";
        if (e->hasTag(L"img") || svgRoot || (e->ns() == dom::Namespace::Html && IsReplacedControl(*e))) {
            kind = BoxKind::Image;
        } else if (e->hasTag(L"br")) {
            kind = BoxKind::LineBreak;
        } else {
            switch (s->display) {
                case Display::Inline: kind = BoxKind::Inline; break;
                case Display::InlineBlock: case Display::InlineTable: case Display::InlineFlex: case Display::InlineGrid:
                    kind = BoxKind::InlineBlock;
                    break;
                case Display::Flex: kind = BoxKind::Flex; break;
                case Display::Grid: kind = BoxKind::Grid; break;
                case Display::Table: kind = BoxKind::Table; break;
                default: kind = BoxKind::Block; break;
            }
            if (blockified && kind == BoxKind::Inline) kind = BoxKind::Block;
            if (itemOfParent && kind == BoxKind::InlineBlock) kind = BoxKind::Block;
        }
        // A flex item's float is ignored; a positioned box's was already dropped by the cascade.
        const bool floating = s->floating != css::Float::None && !itemOfParent && !outOfFlowStyle(*s);
        if (floating && kind == BoxKind::InlineBlock) kind = BoxKind::Block;
        Box& b = tree_.make(kind, e, s);
        b.floating = floating;
        if (kind == BoxKind::InlineBlock && (s->display == Display::InlineFlex || s->display == Display::InlineGrid)) b.marker.clear();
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
        if (blockifiesChildren(*b)) {
            // Flex items: text runs become anonymous blocks, whitespace-only ones vanish.
            std::vector<Box*> kids;
            for (Box* c : b->children) {
                if (c->kind == BoxKind::Text || c->kind == BoxKind::Inline || c->kind == BoxKind::LineBreak) {
                    if (c->kind == BoxKind::Text) {
                        const std::wstring& d = static_cast<const dom::Text*>(c->node)->data();
                        if (std::all_of(d.begin(), d.end(), IsSpace)) continue;
                    }
                    Box* anon = newAnonymousBlock(*b, kids.empty());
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
                Box* anon = newAnonymousBlock(*b, kids.empty());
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

Box* LayoutEngine::newAnonymousBlock(Box& parent, bool firstChild) {
    tree_.ownStyles_.push_back(AnonymousStyle(*parent.style, Display::Block));
    // text-indent reaches the first line of the element only: an anonymous block after
    // another child inherits it but indents nothing.
    if (!firstChild) tree_.ownStyles_.back()->textIndent = {};
    Box& anon = tree_.make(BoxKind::Block, nullptr, tree_.ownStyles_.back().get());
    anon.parent = &parent;
    anon.fixed = parent.fixed;
    return &anon;
}

}  // namespace pellium::layout
