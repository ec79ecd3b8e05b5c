// The order boxes are painted in, written once: paint builds its display list
// from it and hit testing follows it, so the box found under the pointer is the
// one painted last there.
#pragma once

#include "engine/layout/Layout.h"

#include <cstdint>
#include <vector>

namespace pellium::layout {

struct PaintStep {
    enum class Kind : std::uint8_t {
        Box,         // the box's own background, borders, text, image or control
        BeginClip,   // until its EndClip, everything is clipped to the box's padding box
        EndClip,     // the box's scroll bars go over its content here
        BeginGroup,  // a stacking context with opacity below 1, painted as one layer until EndGroup
        EndGroup,
    };
    Kind kind;
    const Box* box;
};

// A stacking context paints its own box, then its in-flow content as a browser paints it (the
// backgrounds and borders of block-level descendants, then floats, then inline content, so a
// float shows over a later block's background and text over a float), then its positioned
// descendants, each a stacking context, by z-index. Floats, inline blocks and clipping boxes
// are painted whole where they stand, their own content in the same order inside them.
std::vector<PaintStep> paintOrder(const Box& root);

}  // namespace pellium::layout
