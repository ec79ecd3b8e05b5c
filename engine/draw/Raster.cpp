#include "engine/draw/Raster.h"

#include <algorithm>
#include <cmath>

namespace pellium::draw {

void Rasterizer::reset(int width, int height) {
    for (int y = minRow_; y <= maxRow_ && y < static_cast<int>(rows_.size()); ++y) rows_[static_cast<std::size_t>(y)].clear();
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    if (rows_.size() < static_cast<std::size_t>(height_)) rows_.resize(static_cast<std::size_t>(height_));
    minRow_ = height_;
    maxRow_ = -1;
}

void Rasterizer::addPolygon(const std::vector<Point>& points) {
    if (points.size() < 2) return;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) addLine(points[i], points[i + 1]);
    addLine(points.back(), points.front());
}

void Rasterizer::addLine(Point a, Point b) {
    if (!Finite(a) || !Finite(b) || a.y == b.y || width_ <= 0 || height_ <= 0) return;
    // Coordinates far past any target are pulled in, so differences between them stay finite.
    constexpr double kFar = 1e15;
    a = {std::clamp(a.x, -kFar, kFar), std::clamp(a.y, -kFar, kFar)};
    b = {std::clamp(b.x, -kFar, kFar), std::clamp(b.y, -kFar, kFar)};
    if (a.y == b.y) return;
    // Rows outside the target hold nothing: cut the edge to [0, height].
    const double h = height_, w = width_;
    auto xAt = [&](double y) { return a.x + (b.x - a.x) * ((y - a.y) / (b.y - a.y)); };
    double y0 = a.y, y1 = b.y, x0 = a.x, x1 = b.x;
    const bool down = y1 > y0;
    double top = down ? y0 : y1, bottom = down ? y1 : y0;
    if (bottom <= 0 || top >= h) return;
    if (top < 0) {
        const double x = xAt(0);
        if (down) y0 = 0, x0 = x;
        else y1 = 0, x1 = x;
    }
    if (bottom > h) {
        const double x = xAt(h);
        if (down) y1 = h, x1 = x;
        else y0 = h, x0 = x;
    }
    // Columns left of the target count as an edge along x = 0 (everything right of it is inside
    // by as much), columns right of it touch nothing: split where the edge crosses either side.
    double xs[4] = {x0, 0, 0, x1}, ys[4] = {y0, 0, 0, y1};
    int n = 1;
    double cuts[2];
    int ncuts = 0;
    for (double bound : {0.0, w})
        if ((x0 < bound) != (x1 < bound) && x0 != x1) cuts[ncuts++] = (bound - x0) / (x1 - x0);
    if (ncuts == 2 && cuts[0] > cuts[1]) std::swap(cuts[0], cuts[1]);
    for (int i = 0; i < ncuts; ++i) {
        xs[n] = x0 + (x1 - x0) * cuts[i];
        ys[n] = y0 + (y1 - y0) * cuts[i];
        ++n;
    }
    xs[n] = x1;
    ys[n] = y1;
    for (int i = 0; i < n; ++i) {
        const double mid = (xs[i] + xs[i + 1]) / 2;
        if (mid >= w) continue;
        if (mid <= 0) addPiece(0, ys[i], 0, ys[i + 1]);
        else addPiece(std::clamp(xs[i], 0.0, w), ys[i], std::clamp(xs[i + 1], 0.0, w), ys[i + 1]);
    }
}

void Rasterizer::addPiece(double x0, double y0, double x1, double y1) {
    if (y0 == y1) return;
    const double ylo = std::min(y0, y1), yhi = std::max(y0, y1);
    const int r0 = std::max(0, static_cast<int>(std::floor(ylo)));
    const int r1 = std::min(height_ - 1, static_cast<int>(std::ceil(yhi)) - 1);
    auto xAt = [&](double y) { return x0 + (x1 - x0) * ((y - y0) / (y1 - y0)); };
    for (int r = r0; r <= r1; ++r) {
        // The part of the edge within row r, kept in the edge's own direction.
        const double a = std::max(ylo, static_cast<double>(r)), b = std::min(yhi, static_cast<double>(r + 1));
        if (b <= a) continue;
        const double ya = y1 > y0 ? a : b, yb = y1 > y0 ? b : a;
        addRowPiece(r, xAt(ya), ya, xAt(yb), yb);
    }
}

void Rasterizer::addRowPiece(int row, double x0, double y0, double x1, double y1) {
    const int c0 = static_cast<int>(std::floor(x0)), c1 = static_cast<int>(std::floor(x1));
    if (c0 == c1 || x0 == x1) {
        addCell(row, std::min(c0, c1), y1 - y0, (x0 + x1) / 2);
        return;
    }
    // Across several columns: cut at each vertical pixel boundary.
    const double dydx = (y1 - y0) / (x1 - x0);
    const int step = x1 > x0 ? 1 : -1;
    double px = x0, py = y0;
    for (int c = c0; c != c1; c += step) {
        const double bx = step > 0 ? c + 1 : c;
        const double by = y0 + (bx - x0) * dydx;
        addCell(row, c, by - py, (px + bx) / 2);
        px = bx;
        py = by;
    }
    addCell(row, c1, y1 - py, (px + x1) / 2);
}

void Rasterizer::addCell(int row, int x, double dy, double xmid) {
    if (x >= width_ || dy == 0) return;
    x = std::max(0, x);
    const double inside = std::clamp(1 - (xmid - x), 0.0, 1.0);
    std::vector<Cell>& cells = rows_[static_cast<std::size_t>(row)];
    if (!cells.empty() && cells.back().x == x) {
        cells.back().cover += static_cast<float>(dy);
        cells.back().area += static_cast<float>(dy * inside);
    } else {
        cells.push_back({x, static_cast<float>(dy), static_cast<float>(dy * inside)});
    }
    minRow_ = std::min(minRow_, row);
    maxRow_ = std::max(maxRow_, row);
}

void Rasterizer::sweep(FillRule rule, const RowSink& sink) {
    auto fold = [rule](float v) {
        v = std::fabs(v);
        if (rule == FillRule::NonZero) return std::min(1.0f, v);
        v = std::fmod(v, 2.0f);
        return v > 1 ? 2 - v : v;
    };
    for (int y = minRow_; y <= maxRow_; ++y) {
        std::vector<Cell>& cells = rows_[static_cast<std::size_t>(y)];
        if (cells.empty()) continue;
        std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.x < b.x; });
        const int x0 = cells.front().x;
        // Room up to the last cell, or to the row's end when the shape runs past the right side.
        float total = 0;
        for (const Cell& c : cells) total += c.cover;
        const int span = std::fabs(total) > 1e-4f ? width_ - x0 : cells.back().x + 1 - x0;
        line_.assign(static_cast<std::size_t>(span), 0.0f);
        float acc = 0;
        int end = x0;  // one past the last pixel given a value
        std::size_t i = 0;
        while (i < cells.size()) {
            const int x = cells[i].x;
            float cover = 0, area = 0;
            for (; i < cells.size() && cells[i].x == x; ++i) {
                cover += cells[i].cover;
                area += cells[i].area;
            }
            const float run = fold(acc);
            if (run > 0)
                for (int k = end; k < x; ++k) line_[static_cast<std::size_t>(k - x0)] = run;
            line_[static_cast<std::size_t>(x - x0)] = fold(acc + area);
            acc += cover;
            end = x + 1;
        }
        // A shape that runs past the right side stays inside to the end of the row.
        if (fold(acc) > 1e-4f) {
            const float run = fold(acc);
            for (int k = end; k < width_; ++k) line_[static_cast<std::size_t>(k - x0)] = run;
            end = width_;
        }
        sink(y, x0, end - x0, line_.data());
        cells.clear();
    }
    minRow_ = height_;
    maxRow_ = -1;
}

}  // namespace pellium::draw
