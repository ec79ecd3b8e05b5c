// Draws paths into an image: rasterizes the shape (filled or stroked, after a
// transform), shades each covered pixel with the paint and composites it.
#pragma once

#include "engine/draw/Image.h"
#include "engine/draw/Paint.h"
#include "engine/draw/Path.h"
#include "engine/draw/Raster.h"
#include "engine/draw/Stroke.h"

namespace pellium::draw {

struct DrawOptions {
    FillRule rule = FillRule::NonZero;
    Composite op = Composite::SourceOver;
    float alpha = 1;            // globalAlpha, fill-opacity, ...
    const Mask* clip = nullptr;  // not owned; of the target's size
};

class Painter {
public:
    explicit Painter(Image& target) : target_(&target) {}

    void fill(const Path& path, const Matrix& m, const Paint& paint, const DrawOptions& options = {});
    // Polygons already in device space; the paint's own space is mapped by `m`.
    void fillPolygons(const std::vector<std::vector<Point>>& polygons, const Matrix& m, const Paint& paint,
                      const DrawOptions& options = {});
    void stroke(const Path& path, const Matrix& m, const StrokeStyle& style, const Paint& paint,
                const DrawOptions& options = {});
    // The coverage of a path as a mask of the target's size, within `within` when given (clips intersect).
    Mask mask(const Path& path, const Matrix& m, FillRule rule, const Mask* within = nullptr);
    // An image drawn over another: each pixel of `src` (of the target's size) composited with `alpha`.
    void composite(const Image& src, float alpha, Composite op = Composite::SourceOver, const Mask* clip = nullptr);

    // The outline polygons of a stroke in device space, for hit tests and masks.
    static std::vector<std::vector<Point>> strokeOutline(const Path& path, const Matrix& m, const StrokeStyle& style);

private:
    void shade(const Paint& paint, const Matrix& m, const DrawOptions& options, bool unbounded);
    Image* target_;
    Rasterizer raster_;
};

// One source pixel (premultiplied, [0, 1]) under coverage `c` (the source image canvas
// composites is the paint times the shape's coverage) composited into `dst` by `op`,
// the result kept where the clip lets it through (`clip`, 0 to 1).
std::uint32_t Blend(std::uint32_t dst, float sr, float sg, float sb, float sa, float c, Composite op, float clip = 1);

}  // namespace pellium::draw
