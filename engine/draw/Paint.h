// What fills a shape: a colour, a gradient (linear, two-circle radial, conic)
// or an image pattern, and how its pixels composite with the ones there.
#pragma once

#include "engine/draw/Geometry.h"
#include "engine/draw/Image.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace pellium::draw {

struct GradientStop {
    double offset = 0;
    ColorF color;
};

enum class Spread : std::uint8_t { Pad, Reflect, Repeat };

struct Paint {
    enum class Kind : std::uint8_t { Solid, Linear, Radial, Conic, Pattern };
    Kind kind = Kind::Solid;
    ColorF color{0, 0, 0, 1};
    // Linear: p0 to p1. Radial: circle (p0, r0) to circle (p1, r1). Conic: centre p0, start angle.
    Point p0, p1;
    double r0 = 0, r1 = 0, angle = 0;
    std::vector<GradientStop> stops;  // offsets ascending in [0, 1]
    Spread spread = Spread::Pad;
    // From the paint's own space to the user space of the shape (gradientTransform, a bounding box).
    Matrix matrix;
    // Pattern: not owned; repeated along the axes asked for, bilinear when smooth.
    const Image* image = nullptr;
    bool repeatX = true, repeatY = true, smooth = true;

    static Paint solid(ColorF c) {
        Paint p;
        p.color = c;
        return p;
    }
};

enum class Composite : std::uint8_t {
    SourceOver, DestinationOver, Copy, DestinationOut, Lighter, Multiply, SourceIn, DestinationIn, SourceAtop, Xor,
};

}  // namespace pellium::draw
