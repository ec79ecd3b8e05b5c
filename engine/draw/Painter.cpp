/*
 * Turns a path, a set of polygons or a stroke outline into coverage with the Rasterizer, then
 * paints the covered pixels of the target image. Each drawing call resets raster_, feeds it
 * device-space polygons and passes control to shade. shade builds a Shader for the paint, sweeps
 * the rasterizer's coverage runs and hands each pixel to Blend with its coverage and the optional
 * clip mask. Shader maps each device pixel centre back through the inverse of the transform times
 * the paint matrix; gradients read a premultiplied table of 1024 entries. mask and composite reuse
 * the same rasterizer and Blend to build clip masks and to merge whole layers.
 */
#include "engine/draw/Painter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pellium::draw {

namespace {

// Curves are flattened until no point of the polyline strays farther than this from the curve;
// strokeOutline divides it by the transform's scale because it flattens in user space.
constexpr double kTolerance = 0.05;  // device pixels between a curve and its polyline

struct Premul {
    float r, g, b, a;
};

// Splits a packed 0xAARRGGBB word into premultiplied floats in [0, 1], the inverse of Pack up to
// rounding.
Premul Unpack(std::uint32_t p) {
    constexpr float k = 1.0f / 255;
    return {static_cast<float>(p >> 16 & 255) * k, static_cast<float>(p >> 8 & 255) * k, static_cast<float>(p & 255) * k,
            static_cast<float>(p >> 24) * k};
}

// The colours of a gradient at 1024 steps of t in [0, 1], interpolated unpremultiplied (as
// canvas and SVG do in browsers) and stored premultiplied.
std::vector<Premul> GradientTable(const std::vector<GradientStop>& stops, float alpha) {
    // Entry i stands for t = i / 1023, so both 0 and 1 have exact entries; lookup rounds t times
    // 1023 to the nearest index.
    constexpr int kSteps = 1024;
    std::vector<Premul> table(kSteps);
    for (int i = 0; i < kSteps; ++i) {
        const double t = static_cast<double>(i) / (kSteps - 1);
        // Before the first stop the first colour holds, and from the last stop on the last colour;
        // in between, the pair around t is found by scanning for the first offset above t.
        ColorF c = stops.front().color;
        if (t >= stops.back().offset) {
            c = stops.back().color;
        } else {
            for (std::size_t k = 1; k < stops.size(); ++k) {
                if (t < stops[k].offset) {
                    const GradientStop& a = stops[k - 1];
                    const GradientStop& b = stops[k];
                    // With ascending offsets this is reached only when k is 1 and t lies before
                    // the first stop, which keeps the first colour.
                    if (t < a.offset) break;
                    const double span = b.offset - a.offset;
                    // Example: stops at 0.2 and 0.6 with t = 0.5 give f = 0.3 / 0.4 = 0.75, three
                    // quarters of the way to the second colour.
                    const float f = span > 0 ? static_cast<float>((t - a.offset) / span) : 1.0f;
                    c = {a.color.r + (b.color.r - a.color.r) * f, a.color.g + (b.color.g - a.color.g) * f,
                         a.color.b + (b.color.b - a.color.b) * f, a.color.a + (b.color.a - a.color.a) * f};
                    break;
                }
            }
        }
        // The paint's overall alpha scales the interpolated stop alpha, and only then are the
        // channels premultiplied.
        const float a = c.a * alpha;
        table[static_cast<std::size_t>(i)] = {c.r * a, c.g * a, c.b * a, a};
    }
    return table;
}

// Maps any t into [0, 1] by the spread mode. Example: t = 1.3 gives 1 under Pad, 0.3 under Repeat
// and 0.7 under Reflect; t = -0.4 gives 0.4 under Reflect, since the mirror is taken of its
// absolute value.
double SpreadT(double t, Spread s) {
    switch (s) {
        case Spread::Pad: return std::clamp(t, 0.0, 1.0);
        case Spread::Repeat: return t - std::floor(t);
        case Spread::Reflect: {
            const double u = std::fmod(std::fabs(t), 2.0);
            return u > 1 ? 2 - u : u;
        }
    }
    return t;
}

// The colour of a paint at device pixel centres, one row at a time.
class Shader {
public:
    // The inverse of m times the paint matrix carries device points into the paint's own space;
    // without it only a solid colour can still be drawn, so every other kind becomes invalid.
    Shader(const Paint& paint, const Matrix& m, float alpha) : paint_(paint) {
        const auto inv = (m * paint.matrix).inverse();
        if (inv) inverse_ = *inv;
        else valid_ = paint.kind == Paint::Kind::Solid;
        const ColorF& c = paint.color;
        const float a = c.a * alpha;
        // solid_ holds the premultiplied colour with alpha applied; a zero-length linear gradient
        // replaces it below.
        solid_ = {c.r * a, c.g * a, c.b * a, a};
        alpha_ = alpha;
        if (paint.kind != Paint::Kind::Solid && paint.kind != Paint::Kind::Pattern) {
            if (paint.stops.empty()) valid_ = false;
            else table_ = GradientTable(paint.stops, alpha);
        }
        if (paint.kind == Paint::Kind::Pattern && (!paint.image || paint.image->empty())) valid_ = false;
        // table_ cannot be empty here, because empty stops already cleared valid_; its last entry
        // is the colour at t = 1.
        if (paint.kind == Paint::Kind::Linear && paint.p0 == paint.p1 && valid_) {
            // A gradient of no length shows its last colour.
            solid_ = table_.back();
            kindSolid_ = true;
        }
        // Two identical circles bound no area, so the paint draws nothing.
        if (paint.kind == Paint::Kind::Radial && paint.r1 == paint.r0 && paint.p0 == paint.p1) valid_ = false;
        if (paint.kind == Paint::Kind::Solid) kindSolid_ = true;
    }
    bool valid() const { return valid_; }

    // Returns the premultiplied colour of device pixel (x, y), sampled at its centre; callers
    // check valid() first, since pattern() reads through the image pointer.
    Premul at(int x, int y) const {
        if (kindSolid_) return solid_;
        const Point p = inverse_.map({x + 0.5, y + 0.5});
        switch (paint_.kind) {
            case Paint::Kind::Linear: {
                const Point d = paint_.p1 - paint_.p0;
                // t is the projection of p onto p0 to p1, in units of that length. Example: p0 =
                // (0, 0), p1 = (10, 0) and p = (2.5, 7) give t = 25 / 100 = 0.25; the distance
                // across the axis does not matter.
                return lookup(Dot(p - paint_.p0, d) / Dot(d, d));
            }
            case Paint::Kind::Radial: return radial(p);
            case Paint::Kind::Conic: {
                // The angle past the start angle, in turns, wrapped into [0, 1); the spread mode
                // has no effect on conic gradients.
                double t = (std::atan2(p.y - paint_.p0.y, p.x - paint_.p0.x) - paint_.angle) / (2 * kPi);
                return lookup(t - std::floor(t));
            }
            case Paint::Kind::Pattern: return pattern(p);
            default: return solid_;
        }
    }

private:
    // A non-finite t yields transparent; otherwise the spread-adjusted t picks the nearest table
    // entry.
    Premul lookup(double t) const {
        if (!std::isfinite(t)) return {0, 0, 0, 0};
        t = SpreadT(t, paint_.spread);
        return table_[static_cast<std::size_t>(std::lround(t * static_cast<double>(table_.size() - 1)))];
    }

    // The largest t whose circle passes through p with a radius not below zero.
    Premul radial(Point p) const {
        const Point cd = paint_.p1 - paint_.p0, pd = p - paint_.p0;
        const double dr = paint_.r1 - paint_.r0;
        // Solving |p - (p0 + t cd)| = r0 + t dr gives a t² - 2b t + c = 0 with these a, b and c,
        // whose roots are (b ± √(b² - a c)) / a. Example: p0 = p1, r0 = 0, r1 = 10 and p at
        // distance 5 give a = -100, b = 0, c = 25, roots ±0.5, and t = 0.5.
        const double a = Dot(cd, cd) - dr * dr;
        const double b = Dot(pd, cd) + paint_.r0 * dr;
        const double c = Dot(pd, pd) - paint_.r0 * paint_.r0;
        double t;
        // With a near zero the equation is linear, -2b t + c = 0, so t = c / 2b.
        if (std::fabs(a) < 1e-9) {
            if (b == 0) return {0, 0, 0, 0};
            t = c / (2 * b);
            if (paint_.r0 + t * dr < 0) return {0, 0, 0, 0};
        } else {
            const double disc = b * b - a * c;
            // No circle of the family passes through p, so the pixel stays transparent.
            if (disc < 0) return {0, 0, 0, 0};
            const double s = std::sqrt(disc);
            const double t1 = (b + s) / a, t2 = (b - s) / a;
            t = std::max(t1, t2);
            // The larger root wins unless its radius would be negative; then the smaller root is
            // tried, and if that fails too the pixel is transparent.
            if (paint_.r0 + t * dr < 0) {
                t = std::min(t1, t2);
                if (paint_.r0 + t * dr < 0) return {0, 0, 0, 0};
            }
        }
        return lookup(t);
    }

    Premul pattern(Point p) const {
        const Image& img = *paint_.image;
        // On repeating axes a modulo that stays non-negative wraps the coordinate (x = -1 in a
        // width of 4 becomes 3); on other axes anything off the image is transparent.
        auto texel = [&](long x, long y) -> Premul {
            if (paint_.repeatX) x = ((x % img.width) + img.width) % img.width;
            if (paint_.repeatY) y = ((y % img.height) + img.height) % img.height;
            if (x < 0 || y < 0 || x >= img.width || y >= img.height) return {0, 0, 0, 0};
            return Unpack(img.at(static_cast<int>(x), static_cast<int>(y)));
        };
        // Non-finite or far-off points are made transparent before the casts to long, which could
        // not hold them.
        if (!Finite(p) || std::fabs(p.x) > 1e9 || std::fabs(p.y) > 1e9) return {0, 0, 0, 0};
        Premul c;
        if (!paint_.smooth) {
            c = texel(static_cast<long>(std::floor(p.x)), static_cast<long>(std::floor(p.y)));
        } else {
            // Bilinear filtering between texel centres, which sit at half-integers. Example: p.x =
            // 3.75 gives fx = 3.25, x0 = 3 and tx = 0.25, a three-to-one mix of texels 3 and 4.
            const double fx = p.x - 0.5, fy = p.y - 0.5;
            const long x0 = static_cast<long>(std::floor(fx)), y0 = static_cast<long>(std::floor(fy));
            const float tx = static_cast<float>(fx - x0), ty = static_cast<float>(fy - y0);
            // Edges of an image that does not repeat keep their colour up to the edge (clamped).
            auto clampedTexel = [&](long x, long y) {
                if (!paint_.repeatX) x = std::clamp(x, 0L, static_cast<long>(img.width) - 1);
                if (!paint_.repeatY) y = std::clamp(y, 0L, static_cast<long>(img.height) - 1);
                return texel(x, y);
            };
            const Premul a = clampedTexel(x0, y0), b = clampedTexel(x0 + 1, y0), d = clampedTexel(x0, y0 + 1),
                         e = clampedTexel(x0 + 1, y0 + 1);
            auto mix = [&](float u, float v, float w, float z) {
                return (u * (1 - tx) + v * tx) * (1 - ty) + (w * (1 - tx) + z * tx) * ty;
            };
            c = {mix(a.r, b.r, d.r, e.r), mix(a.g, b.g, d.g, e.g), mix(a.b, b.b, d.b, e.b), mix(a.a, b.a, d.a, e.a)};
            // Outside an image that does not repeat there is nothing.
            if ((!paint_.repeatX && (p.x < 0 || p.x >= img.width)) || (!paint_.repeatY && (p.y < 0 || p.y >= img.height)))
                c = {0, 0, 0, 0};
        }
        // The paint alpha scales the premultiplied sample here; gradients carry it in their table
        // instead.
        return {c.r * alpha_, c.g * alpha_, c.b * alpha_, c.a * alpha_};
    }

    const Paint& paint_;
    Matrix inverse_;
    // kindSolid_ lets at() skip the inverse map and return solid_, for solid paints and
    // zero-length linear gradients.
    bool valid_ = true, kindSolid_ = false;
    Premul solid_{};
    float alpha_ = 1;
    std::vector<Premul> table_;
};

}  // namespace

// Each operator applies its Porter-Duff formula to the source scaled by coverage c; the result
// then moves back toward dst by the clip factor, so clip 0 leaves dst as it was. Example: opaque
// red at c = 0.5 SourceOver opaque white gives k = 0.5 and (1, 0.5, 0.5, 1).
std::uint32_t Blend(std::uint32_t dst, float sr, float sg, float sb, float sa, float c, Composite op, float clip) {
    const Premul d = Unpack(dst);
    float r, g, b, a;
    switch (op) {
        case Composite::SourceOver: {
            const float k = 1 - sa * c;
            r = sr * c + d.r * k, g = sg * c + d.g * k, b = sb * c + d.b * k, a = sa * c + d.a * k;
            break;
        }
        case Composite::DestinationOver: {
            const float k = c * (1 - d.a);
            r = d.r + sr * k, g = d.g + sg * k, b = d.b + sb * k, a = d.a + sa * k;
            break;
        }
        // Copy replaces dst outright, so where c is 0 the pixel becomes transparent.
        case Composite::Copy: r = sr * c, g = sg * c, b = sb * c, a = sa * c; break;
        case Composite::DestinationOut: {
            const float k = 1 - sa * c;
            r = d.r * k, g = d.g * k, b = d.b * k, a = d.a * k;
            break;
        }
        case Composite::Lighter:
            r = d.r + sr * c, g = d.g + sg * c, b = d.b + sb * c, a = d.a + sa * c;
            break;
        case Composite::Multiply: {
            const float s[4] = {sr * c, sg * c, sb * c, sa * c};
            // Per channel: s(1 - da) + d(1 - sa) + s d, with alpha combined as in source-over.
            auto m = [&](float sc, float dc) { return sc * (1 - d.a) + dc * (1 - s[3]) + sc * dc; };
            r = m(s[0], d.r), g = m(s[1], d.g), b = m(s[2], d.b), a = s[3] + d.a - s[3] * d.a;
            break;
        }
        case Composite::SourceIn: r = sr * c * d.a, g = sg * c * d.a, b = sb * c * d.a, a = sa * c * d.a; break;
        case Composite::DestinationIn: {
            const float k = sa * c;
            r = d.r * k, g = d.g * k, b = d.b * k, a = d.a * k;
            break;
        }
        case Composite::SourceAtop: {
            const float k = 1 - sa * c;
            r = sr * c * d.a + d.r * k, g = sg * c * d.a + d.g * k, b = sb * c * d.a + d.b * k, a = d.a;
            break;
        }
        case Composite::Xor: {
            const float k = 1 - sa * c, j = 1 - d.a;
            r = sr * c * j + d.r * k, g = sg * c * j + d.g * k, b = sb * c * j + d.b * k, a = sa * c * j + d.a * k;
            break;
        }
        // An operator not listed leaves the pixel untouched.
        default: return dst;
    }
    if (clip < 1) {
        const float k = std::max(0.0f, clip);
        r = d.r + (r - d.r) * k, g = d.g + (g - d.g) * k, b = d.b + (b - d.b) * k, a = d.a + (a - d.a) * k;
    }
    // Lighter can sum past 1; alpha is capped at 1 and each channel at alpha, so the packed result
    // stays a valid premultiplied colour.
    a = std::min(a, 1.0f);
    return Pack(std::min(r, a), std::min(g, a), std::min(b, a), a);
}

// A non-finite transform draws nothing. Copy, SourceIn and DestinationIn alter pixels the shape
// does not cover, so shade is told to visit the whole target for them.
void Painter::fill(const Path& path, const Matrix& m, const Paint& paint, const DrawOptions& options) {
    if (target_->empty() || !m.finite()) return;
    raster_.reset(target_->width, target_->height);
    for (const Contour& c : Flatten(path, m, kTolerance)) raster_.addPolygon(c.points);
    shade(paint, m, options, options.op == Composite::Copy || options.op == Composite::SourceIn ||
                                 options.op == Composite::DestinationIn);
}

// The polygons go to the rasterizer as given; m only places the paint.
void Painter::fillPolygons(const std::vector<std::vector<Point>>& polygons, const Matrix& m, const Paint& paint,
                           const DrawOptions& options) {
    if (target_->empty()) return;
    raster_.reset(target_->width, target_->height);
    for (const auto& poly : polygons) raster_.addPolygon(poly);
    shade(paint, m, options, options.op == Composite::Copy || options.op == Composite::SourceIn ||
                                 options.op == Composite::DestinationIn);
}

std::vector<std::vector<Point>> Painter::strokeOutline(const Path& path, const Matrix& m, const StrokeStyle& style) {
    std::vector<std::vector<Point>> polys;
    // scale is the square root of the absolute determinant; a singular or non-finite transform, or
    // a width that is not positive and finite, yields no polygons.
    const double scale = m.scale();
    if (!m.finite() || !(scale > 0) || !(style.width > 0) || !std::isfinite(style.width)) return polys;
    // Stroked in user space (a transform that stretches stretches the pen too), then mapped.
    const double tolerance = kTolerance / scale;
    std::vector<Contour> contours = Flatten(path, Matrix{}, tolerance);
    // Dashing works on the flattened contours, before the pen is applied.
    if (!style.dashes.empty()) contours = Dash(contours, style.dashes, style.dashOffset);
    polys = StrokePolygons(contours, style, tolerance);
    for (auto& poly : polys)
        for (Point& p : poly) p = m.map(p);
    return polys;
}

void Painter::stroke(const Path& path, const Matrix& m, const StrokeStyle& style, const Paint& paint,
                     const DrawOptions& options) {
    if (target_->empty()) return;
    raster_.reset(target_->width, target_->height);
    for (const auto& poly : strokeOutline(path, m, style)) raster_.addPolygon(poly);
    DrawOptions o = options;
    // The outline is always filled with the non-zero rule, whatever rule the caller passed.
    o.rule = FillRule::NonZero;
    shade(paint, m, o, options.op == Composite::Copy || options.op == Composite::SourceIn ||
                           options.op == Composite::DestinationIn);
}

void Painter::shade(const Paint& paint, const Matrix& m, const DrawOptions& options, bool unbounded) {
    Image& t = *target_;
    // A NaN or infinite alpha counts as 1; other values are clamped to [0, 1].
    const float alpha = std::isfinite(options.alpha) ? std::clamp(options.alpha, 0.0f, 1.0f) : 1.0f;
    const Shader shader(paint, m, alpha);
    // A clip whose size differs from the target is ignored, since rows are indexed by the target's
    // width.
    const Mask* clip = options.clip && options.clip->width == t.width && options.clip->height == t.height ? options.clip : nullptr;
    // An invalid paint draws nothing, even for operators that would clear outside the shape; the
    // rasterizer is still swept with a callback that does nothing.
    if (!shader.valid()) {
        raster_.sweep(options.rule, [](int, int, int, const float*) {});
        return;
    }
    // The common case of an opaque colour drawn over: covered pixels take it as it is.
    const bool opaqueOver = paint.kind == Paint::Kind::Solid && options.op == Composite::SourceOver && alpha >= 1 &&
                            paint.color.a >= 1 && !clip;
    // With alpha 1, premultiplying leaves the channels unchanged, so the colour packs as it is.
    const std::uint32_t opaque = opaqueOver ? Pack(paint.color.r, paint.color.g, paint.color.b, 1) : 0;
    auto blendRun = [&](int y, int x0, int count, const float* coverage) {
        std::uint32_t* row = &t.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width)];
        if (opaqueOver) {
            for (int i = 0; i < count; ++i) {
                const float c = coverage[i];
                // Full coverage needs no blend; partial coverage still goes through Blend.
                if (c >= 1) row[x0 + i] = opaque;
                else if (c > 0) {
                    const Premul s = shader.at(x0 + i, y);
                    row[x0 + i] = Blend(row[x0 + i], s.r, s.g, s.b, s.a, c, options.op);
                }
            }
            return;
        }
        const std::uint8_t* clipRow = clip ? &clip->alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width)] : nullptr;
        for (int i = 0; i < count; ++i) {
            const int x = x0 + i;
            // A null coverage row counts as zero coverage.
            const float c = coverage ? coverage[i] : 0.0f;
            // Bounded operators skip uncovered pixels; unbounded ones blend a transparent source
            // there, which clears the pixel for Copy, SourceIn and DestinationIn wherever the clip
            // allows.
            if (c <= 0 && !unbounded) continue;
            const float k = clipRow ? static_cast<float>(clipRow[x]) / 255 : 1.0f;
            // Pixels the clip fully hides are never touched.
            if (k <= 0) continue;
            const Premul s = c > 0 ? shader.at(x, y) : Premul{0, 0, 0, 0};
            row[x] = Blend(row[x], s.r, s.g, s.b, s.a, c, options.op, k);
        }
    };
    if (!unbounded) {
        raster_.sweep(options.rule, blendRun);
        return;
    }
    // Operators that change what the shape does not cover, too: every pixel of the clip.
    std::vector<float> cover(static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height), 0.0f);
    // The sweep reports only covered runs, so coverage is first gathered into a buffer of the
    // target's size, zero elsewhere.
    raster_.sweep(options.rule, [&](int y, int x0, int count, const float* c) {
        std::copy(c, c + count, &cover[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(x0)]);
    });
    // Then every row is blended across its whole width.
    for (int y = 0; y < t.height; ++y) blendRun(y, 0, t.width, &cover[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width)]);
}

// Rasterizes a path into 8-bit coverage of the target's size; an empty target or a non-finite
// transform gives an all-zero mask.
Mask Painter::mask(const Path& path, const Matrix& m, FillRule rule, const Mask* within) {
    Mask out{target_->width, target_->height,
             std::vector<std::uint8_t>(static_cast<std::size_t>(target_->width) * static_cast<std::size_t>(target_->height), 0)};
    if (out.alpha.empty() || !m.finite()) return out;
    raster_.reset(target_->width, target_->height);
    for (const Contour& c : Flatten(path, m, kTolerance)) raster_.addPolygon(c.points);
    raster_.sweep(rule, [&](int y, int x0, int count, const float* c) {
        std::uint8_t* row = &out.alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width)];
        // Coverage from 0 to 1 becomes 0 to 255, rounded.
        for (int i = 0; i < count; ++i) row[x0 + i] = static_cast<std::uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255));
    });
    // Intersects with the outer clip by multiplying coverages with rounding: 255 and 200 give
    // (51000 + 127) / 255 = 200. A mask of another size is ignored.
    if (within && within->alpha.size() == out.alpha.size())
        for (std::size_t i = 0; i < out.alpha.size(); ++i)
            out.alpha[i] = static_cast<std::uint8_t>((out.alpha[i] * within->alpha[i] + 127) / 255);
    return out;
}

// A layer of another size is ignored; otherwise each src pixel, scaled by alpha, is composited at
// coverage 1 under the clip.
void Painter::composite(const Image& src, float alpha, Composite op, const Mask* clip) {
    Image& t = *target_;
    if (src.width != t.width || src.height != t.height) return;
    alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
    if (clip && clip->alpha.size() != t.pixels.size()) clip = nullptr;
    for (std::size_t i = 0; i < t.pixels.size(); ++i) {
        const float k = clip ? static_cast<float>(clip->alpha[i]) / 255 : 1.0f;
        // A fully transparent source pixel cannot change dst under SourceOver, so it is skipped.
        if (k <= 0 || (src.pixels[i] == 0 && op == Composite::SourceOver)) continue;
        const Premul s = Unpack(src.pixels[i]);
        t.pixels[i] = Blend(t.pixels[i], s.r * alpha, s.g * alpha, s.b * alpha, s.a * alpha, 1, op, k);
    }
}

}  // namespace pellium::draw
