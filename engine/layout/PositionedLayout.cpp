// Positioned boxes, placed after the flow they are taken out of: absolute
// boxes against their containing block's padding box (or the viewport), from
// their offsets or from where they would have stood; relative boxes shifted.
#include "engine/layout/LayoutEngine.h"

#include <algorithm>

namespace pellium::layout {

using css::ComputedStyle;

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

}  // namespace pellium::layout
