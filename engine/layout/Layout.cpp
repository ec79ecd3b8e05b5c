// Layout of one box and the dispatch: a box's width and height come from its
// style and its containing block here; its children are laid out by the
// formatting context it establishes, each in a file of its own.
#include "engine/layout/LayoutEngine.h"

#include <algorithm>
#include <cmath>

namespace pellium::layout {

using css::ComputedStyle;
using css::Display;

// ---- the dispatch ---------------------------------------------------------------------------

namespace {
// The formatting contexts, most particular first: a box is laid out by the first that it
// establishes. The last takes every box (lines, or nothing for boxes without children).
const FormattingContext* const kFormattingContexts[] = {
    &kReplacedLayout, &kFlexLayout, &kGridLayout, &kTableLayout, &kTableRowLayout, &kBlockLayout, &kInlineLayout,
};
}  // namespace

const FormattingContext& contextOf(const Box& box) {
    for (const FormattingContext* c : kFormattingContexts)
        if (c->establishedBy(box)) return *c;
    return kInlineLayout;
}

bool blockifiesChildren(const Box& box) {
    // Only the contexts that blockify are asked: the others' tests may walk the children.
    for (const FormattingContext* c : kFormattingContexts)
        if (c->blockifiesChildren && c->establishedBy(box)) return true;
    return false;
}

// ---- helpers ----------------------------------------------------------------------------------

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

FontDesc fontOf(const ComputedStyle& style) {
    FontDesc f;
    f.families = style.fontFamily;
    f.size = style.fontSize;
    f.weight = style.fontWeight;
    f.italic = style.fontStyle != css::FontStyle::Normal;
    return f;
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

// A flex item is laid out once to measure it and once more at the height flexing gave it.
// That second pass comes out as the first unless something inside resolves against the
// height: a child's percentage height (which a definite height settles), the lines of a
// flex or table layout, boxes placed from its bottom, an image scaled to it. Without
// those the item keeps its layout and only takes the new height, so nested flex
// containers cost their depth, not two to the power of it. True when it did.
bool LayoutEngine::keepsLayoutAtHeight(Box& b, float height) const {
    for (const Box* c : b.children) {
        const ComputedStyle& cs = *c->style;
        if (cs.height.hasPercent() || cs.minHeight.hasPercent() || cs.maxHeight.hasPercent() || cs.flexBasis.hasPercent())
            return false;
    }
    if (std::fabs(b.rect.height - height) <= 0.01f) return true;
    if ((b.kind != BoxKind::Block && b.kind != BoxKind::InlineBlock) || !contextOf(b).flow || absByContainer_.count(&b))
        return false;
    b.rect.height = std::max(height, b.border.top + b.border.bottom + b.padding.top + b.padding.bottom);
    return true;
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
    float content = contextOf(b).intrinsicWidth(*this, b, maxContent);
    if (!s.minWidth.isAuto() && !s.minWidth.hasPercent()) content = std::max(content, s.minWidth.resolve(0));
    if (!s.maxWidth.isNone() && !s.maxWidth.hasPercent()) content = std::min(content, s.maxWidth.resolve(0));
    return content + extras;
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
    if (b.kind == BoxKind::Image) intrinsic = replacedSize(b);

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
    const float autoH = contextOf(b).layout(*this, b, content, definiteH);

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

std::unique_ptr<LayoutTree> buildLayout(const dom::Document& document, const LayoutInputs& inputs) {
    auto tree = std::make_unique<LayoutTree>();
    tree->byNode_.reserve(document.nodeCount());
    LayoutEngine engine(*tree, inputs);
    engine.build(document);
    engine.layoutRoot();
    return tree;
}

}  // namespace pellium::layout
