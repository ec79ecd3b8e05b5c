// Block flow: block-level boxes stacked in their container, margins
// collapsing where they adjoin, floats placed against the containing block's
// edges with lines and formatting contexts kept beside them, clearance.
#include "engine/layout/LayoutEngine.h"

#include <algorithm>

namespace pellium::layout {

using css::ComputedStyle;
using css::Display;

namespace {

// Layouts of a box beside floats at a new width, per layout run: a page needs a few per box
// that sits beside floats; only boxes nested in one another by the thousand reach it.
constexpr int kBesideFloatsRelayouts = 1000;

}  // namespace

bool LayoutEngine::newFormattingContext(const Box& b) const {
    return &b == tree_.root_ || b.kind != BoxKind::Block || b.floating || outOfFlow(b) || b.clipsContent() ||
           b.style->display == Display::TableCell || (b.parent && blockifiesChildren(*b.parent));
}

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

// ---- margin collapsing ------------------------------------------------------------------------

bool LayoutEngine::collapsesThroughTop(const Box& b) const {
    if (b.kind != BoxKind::Block || !b.node || &b == tree_.root_) return false;
    const ComputedStyle& s = *b.style;
    return b.border.top == 0 && b.padding.top == 0 && s.overflowX == css::Overflow::Visible &&
           s.overflowY == css::Overflow::Visible && !outOfFlow(b) && s.display != Display::TableCell &&
           !(b.parent && !contextOf(*b.parent).flow) && hasBlockChildren(b);
}

bool LayoutEngine::collapsesThroughBottom(const Box& b) const {
    return collapsesThroughTop(b) && b.border.bottom == 0 && b.padding.bottom == 0 && b.style->height.isAuto() &&
           (b.style->minHeight.isAuto() || b.style->minHeight.resolve(0) == 0);
}

float LayoutEngine::collapsedTop(const Box& b, float cbWidth) {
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
        computeEdges(const_cast<Box&>(*cur), cbWidth);
    }
    return m;
}

float LayoutEngine::collapsedBottom(const Box& b, float cbWidth) {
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
        computeEdges(const_cast<Box&>(*cur), cbWidth);
    }
    return m;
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

// ---- the context ---------------------------------------------------------------------------------

namespace {

float Layout(LayoutEngine& engine, Box& b, const Rect& content, std::optional<float>) {
    return engine.withOwnFloats(b, content, [&] { return engine.layoutBlockChildren(b, content); });
}

float IntrinsicWidth(LayoutEngine& engine, Box& b, bool maxContent) {
    float content = 0;
    for (Box* c : b.children)
        if (!IsOutOfFlow(*c))
            content = std::max(content, engine.intrinsicWidth(*c, maxContent) + c->margin.left + c->margin.right);
    return content;
}

}  // namespace

// A block container whose children are blocks.
const FormattingContext kBlockLayout{
    .name = "block", .establishedBy = HasBlockChildren, .layout = Layout, .intrinsicWidth = IntrinsicWidth, .flow = true};

}  // namespace pellium::layout
