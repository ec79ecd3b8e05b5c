// Strokes turned into polygons: one for each segment, join and cap, each
// turned the same way so that a nonzero fill of them all is their union.
#pragma once

#include "engine/draw/Path.h"

#include <cstdint>
#include <vector>

namespace pellium::draw {

enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

struct StrokeStyle {
    double width = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miterLimit = 10;
    std::vector<double> dashes;  // empty: solid; an odd count is repeated, as canvas and SVG say
    double dashOffset = 0;
};

// Cuts the contours into their dashes (open contours). Contours come back unchanged when
// the pattern is empty, has a negative or non-finite entry, or sums to zero. At most
// `maxDashes` pieces come out, so a tiny pattern on a long path stays bounded.
std::vector<Contour> Dash(const std::vector<Contour>& contours, const std::vector<double>& dashes, double offset,
                          std::size_t maxDashes = 1u << 17);

// The polygons whose nonzero union is the stroke of the contours; `tolerance` bounds
// the error of round joins and caps, in the contours' units.
std::vector<std::vector<Point>> StrokePolygons(const std::vector<Contour>& contours, const StrokeStyle& style,
                                               double tolerance);

}  // namespace pellium::draw
