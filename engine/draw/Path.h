// A path as canvas and SVG build it: subpaths of lines and Bézier curves, with
// the arc forms of both turned into cubics, and its flattening into polylines.
#pragma once

#include "engine/draw/Geometry.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pellium::draw {

class Path {
public:
    enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };

    // Calls with a coordinate that is not finite are ignored, as canvas ignores them.
    void moveTo(Point p);
    void lineTo(Point p);  // a lineTo on an empty path starts it there
    void quadTo(Point c, Point p);
    void cubicTo(Point c1, Point c2, Point p);
    void close();
    // SVG's elliptical arc from the current point to `p` (radii corrected as SVG says).
    void svgArc(double rx, double ry, double xAxisRotationDeg, bool largeArc, bool sweep, Point p);
    // Canvas's ellipse (and arc): a line from the current point to its start, then the arc.
    void ellipse(Point centre, double rx, double ry, double rotation, double start, double end, bool anticlockwise);
    // Canvas's arcTo: a line towards `p1`, then a circle's arc of `radius` tangent to both lines.
    void arcTo(Point p1, Point p2, double radius);
    void rect(double x, double y, double w, double h);
    // Corners top-left, top-right, bottom-right, bottom-left, each with its two radii (x, y).
    void roundRect(double x, double y, double w, double h, std::array<Point, 4> radii);
    void append(const Path& other, const Matrix& m);

    bool empty() const { return verbs_.empty(); }
    bool hasCurrent() const { return !verbs_.empty(); }
    Point current() const { return current_; }
    const std::vector<Verb>& verbs() const { return verbs_; }
    const std::vector<Point>& points() const { return points_; }
    void clear();

    // The bounding box of the path's points (control points included), or nothing when empty.
    bool bounds(Point& min, Point& max) const;

private:
    void ensureStart();
    std::vector<Verb> verbs_;
    std::vector<Point> points_;
    Point current_, start_;
    bool needsMove_ = true;  // after close: the next drawing verb starts at start_
};

// One subpath as a polyline.
struct Contour {
    std::vector<Point> points;
    bool closed = false;
};

// The path's subpaths as polylines after `m`, within `tolerance` of the curves.
// Curves are cut into at most a few thousand pieces each, so absurd sizes stay bounded.
std::vector<Contour> Flatten(const Path& path, const Matrix& m, double tolerance);

}  // namespace pellium::draw
