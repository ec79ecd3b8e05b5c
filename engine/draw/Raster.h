// The coverage rasterizer: each pixel gets the exact area of it that the
// polygon covers (signed areas of the edges' pieces per cell, summed along the
// row), folded by the fill rule. No sampling grid, so no staircase at any
// angle, and the same edge gives the same coverage at any scale.
#pragma once

#include "engine/draw/Geometry.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace pellium::draw {

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

class Rasterizer {
public:
    // Starts a new shape for a target of this size; the buffers are kept from shape to shape.
    void reset(int width, int height);
    // One closed polygon (the last point joins the first), in device pixels.
    void addPolygon(const std::vector<Point>& points);
    void addLine(Point a, Point b);
    // The rows the shape touches, each as a run of coverage in [0, 1] from x0 on.
    using RowSink = std::function<void(int y, int x0, int count, const float* coverage)>;
    void sweep(FillRule rule, const RowSink& sink);
    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct Cell {
        int x;
        float cover;  // the rows of this pixel the edges cross (signed): everything right of it is inside by this much
        float area;   // the part of this pixel right of the edges (signed)
    };
    void addPiece(double x0, double y0, double x1, double y1);  // within [0, width] x [0, height]
    void addRowPiece(int row, double x0, double y0, double x1, double y1);
    void addCell(int row, int x, double dy, double xmid);

    int width_ = 0, height_ = 0;
    std::vector<std::vector<Cell>> rows_;
    int minRow_ = 0, maxRow_ = -1;
    std::vector<float> line_;
};

}  // namespace pellium::draw
