/*
 * Turns a laid-out box tree into a flat list of paint steps. `Walker` keeps one output pointer,
 * `out_`, which it points at a holding list while it visits inline content. `stackingContext`
 * paints a box whole. `flow` and `content` sort its descendants into block backgrounds (written at
 * once), floats, inline steps, and positioned boxes, which are deferred to the stacking context.
 */
#include "engine/layout/PaintOrder.h"

#include <algorithm>
#include <iterator>

namespace pellium::layout {

namespace {

using Kind = PaintStep::Kind;

class Walker {
public:
    explicit Walker(std::vector<PaintStep>& out) : out_(&out) {}

    void stackingContext(const Box& box) {
        // The group brackets everything below, positioned descendants included, so the whole
        // subtree composites as one layer.
        const bool group = box.style && box.style->opacity < 1;
        if (group) push(Kind::BeginGroup, box);
        whole(box, [&] {
            std::vector<const Box*> positioned;
            flow(box, positioned);
            // An auto z-index sorts as 0, and the stable sort keeps tree order among equals; for
            // z-indexes 2, auto and 0 the order becomes auto, 0, 2.
            std::stable_sort(positioned.begin(), positioned.end(), [](const Box* a, const Box* b) {
                return (a->style->zIndexAuto ? 0 : a->style->zIndex) < (b->style->zIndexAuto ? 0 : b->style->zIndex);
            });
            for (const Box* p : positioned) stackingContext(*p);
        });
        if (group) push(Kind::EndGroup, box);
    }

private:
    void push(Kind kind, const Box& box) { out_->push_back({kind, &box}); }

    // Block-level backgrounds first; floats and inline content held back and added after them.
    void flow(const Box& box, std::vector<const Box*>& positioned) {
        std::vector<const Box*> floats;
        std::vector<PaintStep> inlines;
        content(box, positioned, floats, inlines);
        // Floats go after all block backgrounds of this flow but before its held-back inline
        // steps.
        for (const Box* f : floats) atomic(*f, positioned);
        out_->insert(out_->end(), inlines.begin(), inlines.end());
    }

    void atomic(const Box& b, std::vector<const Box*>& positioned) {
        // The floats and inline steps inside b are gathered and flushed within b, while positioned
        // boxes still go up to the enclosing stacking context.
        whole(b, [&] { flow(b, positioned); });
    }

    // A box, then what `inside` paints, clipped to its padding box when it clips.
    template <typename Inside>
    void whole(const Box& b, Inside&& inside) {
        push(Kind::Box, b);
        const bool clip = b.clipsContent();
        if (clip) push(Kind::BeginClip, b);
        inside();
        if (clip) push(Kind::EndClip, b);
    }

    void content(const Box& box, std::vector<const Box*>& positioned, std::vector<const Box*>& floats,
                 std::vector<PaintStep>& inlines) {
        for (const Box* c : box.children) {
            // Opacity below 1 alone is enough to defer a box here and paint it later as its own
            // stacking context.
            if (c->style && c->kind != BoxKind::Text && (c->style->isPositioned() || c->style->opacity < 1)) {
                positioned.push_back(c);
            } else if (c->floating) {
                floats.push_back(c);
            } else if (c->isInlineLevel()) {
                std::vector<PaintStep>* const blocks = out_;
                // Blocks nested in an inline also land in `inlines`; restoring afterwards matters
                // only at the outermost inline, where `blocks` was the real output.
                out_ = &inlines;
                if (c->kind == BoxKind::Text || c->kind == BoxKind::Inline || c->kind == BoxKind::LineBreak) {
                    push(Kind::Box, *c);
                    content(*c, positioned, floats, inlines);
                } else {
                    atomic(*c, positioned);
                }
                out_ = blocks;
            } else if (c->clipsContent()) {
                atomic(*c, positioned);
            } else {
                push(Kind::Box, *c);
                content(*c, positioned, floats, inlines);
            }
        }
    }

    std::vector<PaintStep>* out_;  // the steps, or the inline content held back until the floats are painted
};

}  // namespace

std::vector<PaintStep> paintOrder(const Box& root) {
    std::vector<PaintStep> steps;
    Walker(steps).stackingContext(root);
    return steps;
}

}  // namespace pellium::layout
