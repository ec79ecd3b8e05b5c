/*
 * Implements a 2D drawing surface in the manner of the HTML canvas API, over an Image of packed
 * premultiplied ARGB pixels that a Painter draws into. Path calls map each point through the
 * current transform as it arrives, so path_ is kept in device space; fill, stroke and clip either
 * use it directly or map it back to user space through the inverse matrix. The drawing state
 * (transform, line style, alpha, shadow, clip, font, paints) lives in state_, which save copies
 * onto stack_ and restore copies back. Filled shapes go through fillPolygons and paintShape, which
 * draws any shadow first, while fillRect and clearRect try direct pixel loops before that general
 * route. Pixels leave as unpremultiplied RGBA through getImageData, toPng and toDataUrl.
 */
#include "engine/draw/Canvas2D.h"

#include "engine/draw/Painter.h"
#include "engine/support/Crc32.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace pellium::draw {

namespace {

// The entry points below check their numbers with this and drop the call on any NaN or infinity.
bool AllFinite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Turns flattened polygons back into a Path, closing each one and skipping empty ones, so the
// shadow layer can be filled through Painter::fill.
Path FromPolygons(const std::vector<std::vector<Point>>& polygons) {
    Path p;
    for (const auto& poly : polygons) {
        if (poly.empty()) continue;
        p.moveTo(poly.front());
        for (std::size_t i = 1; i < poly.size(); ++i) p.lineTo(poly[i]);
        p.close();
    }
    return p;
}

// Nonzero or even-odd winding of the polygons around a point.
bool Inside(const std::vector<std::vector<Point>>& polygons, Point p, FillRule rule) {
    int winding = 0, crossings = 0;
    for (const auto& poly : polygons) {
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Point a = poly[i], b = poly[(i + 1) % poly.size()];
            // The half-open test counts a vertex lying on the ray's line only once and skips
            // horizontal edges, so the division below never has b.y equal to a.y.
            if ((a.y <= p.y) != (b.y <= p.y)) {
                const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
                // Only crossings to the right of the point count, as for a ray cast toward +x.
                // Edges with growing y add one to the winding and the others take one away. For
                // example, a point inside two overlapping squares drawn the same way gets winding
                // 2 and crossings 2: it is inside under NonZero but outside under EvenOdd.
                if (x > p.x) {
                    ++crossings;
                    winding += b.y > a.y ? 1 : -1;
                }
            }
        }
    }
    return rule == FillRule::NonZero ? winding != 0 : (crossings % 2) == 1;
}

// Three box blurs in each direction approximate a Gaussian of this deviation (premultiplied pixels).
void Blur(Image& img, double sigma) {
    // Nothing is done for a zero, negative or NaN deviation; the negated comparison is what
    // catches NaN.
    if (!(sigma > 0) || img.empty()) return;
    // The box radius comes from the ideal box width sqrt(12σ²/3+1) for three passes. For example,
    // σ = 2 gives sqrt(17) ≈ 4.12, so r = floor(1.56 + 0.5) = 2 and each box spans 5 pixels. The
    // radius is kept between 1 and 256.
    const int r = std::clamp(static_cast<int>(std::floor((std::sqrt(12 * sigma * sigma / 3 + 1) - 1) / 2 + 0.5)), 1, 256);
    std::vector<std::array<int, 4>> line;
    auto pass = [&](bool horizontal) {
        // A pass runs along rows when horizontal and along columns otherwise. Each line is copied
        // into line first, so the running sum reads the original values while at() overwrites the
        // image.
        const int n = horizontal ? img.width : img.height, lines = horizontal ? img.height : img.width;
        line.resize(static_cast<std::size_t>(n));
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> std::uint32_t& { return horizontal ? img.at(i, l) : img.at(l, i); };
            for (int i = 0; i < n; ++i) {
                const std::uint32_t p = at(i);
                line[static_cast<std::size_t>(i)] = {static_cast<int>(p >> 24), static_cast<int>(p >> 16 & 255),
                                                     static_cast<int>(p >> 8 & 255), static_cast<int>(p & 255)};
            }
            // Primes the window sum for pixel 0 from indexes -r..r. Positions outside the line add
            // nothing while the divisor stays 2r+1, so edges fade as if transparent pixels lay
            // beyond them.
            std::array<int, 4> sum{};
            for (int i = -r; i <= r; ++i)
                if (i >= 0 && i < n)
                    for (int k = 0; k < 4; ++k) sum[k] += line[static_cast<std::size_t>(i)][k];
            const int width = 2 * r + 1;
            for (int i = 0; i < n; ++i) {
                std::uint32_t out = 0;
                // Channel k sits at bit 24-8k (alpha, red, green, blue), matching the unpacking
                // above; adding width/2 rounds the average.
                for (int k = 0; k < 4; ++k) out |= static_cast<std::uint32_t>(std::min(255, (sum[k] + width / 2) / width)) << (24 - 8 * k);
                at(i) = out;
                // Slides the window one pixel: the sample entering at i+r+1 is added and the one
                // leaving at i-r is taken away, so each pixel costs the same whatever r is.
                const int add = i + r + 1, drop = i - r;
                for (int k = 0; k < 4; ++k) {
                    if (add < n) sum[k] += line[static_cast<std::size_t>(add)][k];
                    if (drop >= 0) sum[k] -= line[static_cast<std::size_t>(drop)][k];
                }
            }
        }
    };
    // Horizontal and vertical passes alternate three times, since repeated box blurs approach a
    // Gaussian.
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

}  // namespace

// Sizes are checked by resize, so an out-of-range request yields a 0 by 0 canvas.
Canvas2D::Canvas2D(int width, int height) { resize(width, height); }

Canvas2D::~Canvas2D() = default;

void Canvas2D::resize(int width, int height) {
    // A negative side, a side over kMaxSide or an area over kMaxPixels falls back to 0 by 0. The
    // area is taken in long long so the product cannot overflow int.
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide ||
        static_cast<long long>(width) * height > kMaxPixels)
        width = height = 0;
    // The painter is rebuilt on the new image, then the drawing state, saved states and current
    // path all go back to their defaults.
    image_ = Image(width, height);
    painter_ = std::make_unique<Painter>(image_);
    state_ = State{};
    stack_.clear();
    path_.clear();
    touched();
}

// Keeps the size but clears the pixels and all state by running resize with the current
// dimensions.
void Canvas2D::reset() { resize(image_.width, image_.height); }

void Canvas2D::save() {
    // Saves beyond 1024 levels deep are dropped without notice, which bounds what a page can make
    // the stack hold.
    if (stack_.size() < 1024) stack_.push_back(state_);
}

void Canvas2D::restore() {
    // A restore with nothing saved does nothing.
    if (stack_.empty()) return;
    state_ = std::move(stack_.back());
    stack_.pop_back();
}

// Each transform call multiplies its matrix on the right, so it applies to later coordinates
// before the existing transform. For example, translate(10, 0) then scale(2, 2) maps user x = 1 to
// 2 + 10 = 12.
void Canvas2D::translate(double x, double y) {
    if (AllFinite({x, y})) state_.matrix = state_.matrix * Matrix::translate(x, y);
}
void Canvas2D::scale(double x, double y) {
    if (AllFinite({x, y})) state_.matrix = state_.matrix * Matrix::scaling(x, y);
}
void Canvas2D::rotate(double a) {
    if (std::isfinite(a)) state_.matrix = state_.matrix * Matrix::rotate(a);
}
void Canvas2D::transform(double a, double b, double c, double d, double e, double f) {
    if (AllFinite({a, b, c, d, e, f})) state_.matrix = state_.matrix * Matrix{a, b, c, d, e, f};
}
// Replaces the matrix rather than combining with it, unlike transform.
void Canvas2D::setTransform(double a, double b, double c, double d, double e, double f) {
    if (AllFinite({a, b, c, d, e, f})) state_.matrix = Matrix{a, b, c, d, e, f};
}

void Canvas2D::setLineWidth(double w) {
    // Zero, negative and non-finite widths leave the old value, and the miter limit below follows
    // the same rule.
    if (std::isfinite(w) && w > 0) state_.line.width = w;
}
void Canvas2D::setMiterLimit(double limit) {
    if (std::isfinite(limit) && limit > 0) state_.line.miterLimit = limit;
}
void Canvas2D::setLineDash(const std::vector<double>& segments) {
    // One bad segment drops the whole call and keeps the old dash list.
    for (double s : segments)
        if (!std::isfinite(s) || s < 0) return;
    state_.line.dashes = segments;
    // An odd list is repeated to make it even, so dashes and gaps keep alternating; for example,
    // [5, 10, 15] becomes [5, 10, 15, 5, 10, 15].
    if (segments.size() % 2) state_.line.dashes.insert(state_.line.dashes.end(), segments.begin(), segments.end());
}
void Canvas2D::setLineDashOffset(double offset) {
    if (std::isfinite(offset)) state_.line.dashOffset = offset;
}
void Canvas2D::setGlobalAlpha(double alpha) {
    // Values outside 0..1 are ignored rather than clamped.
    if (std::isfinite(alpha) && alpha >= 0 && alpha <= 1) state_.alpha = alpha;
}
void Canvas2D::setShadow(ColorF color, double blur, double offsetX, double offsetY) {
    // The colour is always taken. Blur and the offsets are taken only when they are finite, and
    // blur only when it is not negative.
    state_.shadowColor = color;
    if (std::isfinite(blur) && blur >= 0) state_.shadowBlur = blur;
    if (std::isfinite(offsetX)) state_.shadowX = offsetX;
    if (std::isfinite(offsetY)) state_.shadowY = offsetY;
}

void Canvas2D::moveTo(double x, double y) {
    // Points are mapped into device space as they are added, so a later change of transform does
    // not move what is already in the path.
    if (AllFinite({x, y})) path_.moveTo(state_.matrix.map({x, y}));
}
void Canvas2D::lineTo(double x, double y) {
    if (AllFinite({x, y})) path_.lineTo(state_.matrix.map({x, y}));
}
void Canvas2D::quadraticCurveTo(double cx, double cy, double x, double y) {
    if (AllFinite({cx, cy, x, y})) path_.quadTo(state_.matrix.map({cx, cy}), state_.matrix.map({x, y}));
}
void Canvas2D::bezierCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    if (AllFinite({c1x, c1y, c2x, c2y, x, y}))
        path_.cubicTo(state_.matrix.map({c1x, c1y}), state_.matrix.map({c2x, c2y}), state_.matrix.map({x, y}));
}

void Canvas2D::arc(double x, double y, double r, double start, double end, bool anticlockwise, CanvasError* error) {
    // A circle is an ellipse with equal radii and no rotation.
    ellipse(x, y, r, r, 0, start, end, anticlockwise, error);
}

void Canvas2D::ellipse(double x, double y, double rx, double ry, double rotation, double start, double end,
                       bool anticlockwise, CanvasError* error) {
    // Non-finite arguments drop the call silently, while a negative radius reports IndexSize
    // through error when one is given.
    if (!AllFinite({x, y, rx, ry, rotation, start, end})) return;
    if (rx < 0 || ry < 0) {
        if (error) *error = CanvasError::IndexSize;
        return;
    }
    // Built in user space, then mapped, so a transform that skews bends the arc with it.
    Path local;
    // The current point is stored in device space; mapping it back through the inverse lets the
    // local piece start where the path stands.
    const Point here = state_.matrix.inverse() ? state_.matrix.inverse()->map(path_.current()) : Point{};
    if (path_.hasCurrent()) local.moveTo(here);
    local.ellipse({x, y}, rx, ry, rotation, start, end, anticlockwise);
    // Joins the current subpath: the first move of the mapped piece becomes a line.
    joinMapped(local, FirstMove::Line);
}

// Adds a piece built in user space to the current path, continuing its subpath:
// the piece's first move becomes a line to its start, or is dropped.
void Canvas2D::joinMapped(const Path& local, FirstMove first) {
    Path mapped;
    mapped.append(local, state_.matrix);
    const auto& verbs = mapped.verbs();
    const auto& pts = mapped.points();
    std::size_t i = 0;
    // i walks the points as the verbs use them: one for Move and Line, two for Quad, three for
    // Cubic and none for Close.
    for (std::size_t v = 0; v < verbs.size(); ++v) {
        switch (verbs[v]) {
            case Path::Verb::Move:
                // Only the piece's first Move, and only when the path already has a current point,
                // becomes a line (FirstMove::Line) or is dropped (FirstMove::Skip); any later move
                // starts a new subpath.
                if (v != 0 || !path_.hasCurrent()) path_.moveTo(pts[i]);
                else if (first == FirstMove::Line) path_.lineTo(pts[i]);
                ++i;
                break;
            case Path::Verb::Line: path_.lineTo(pts[i++]); break;
            case Path::Verb::Quad: path_.quadTo(pts[i], pts[i + 1]); i += 2; break;
            case Path::Verb::Cubic: path_.cubicTo(pts[i], pts[i + 1], pts[i + 2]); i += 3; break;
            case Path::Verb::Close: path_.close(); break;
        }
    }
}

void Canvas2D::arcTo(double x1, double y1, double x2, double y2, double r, CanvasError* error) {
    if (!AllFinite({x1, y1, x2, y2, r})) return;
    if (r < 0) {
        if (error) *error = CanvasError::IndexSize;
        return;
    }
    // With a transform that cannot be inverted, the current point has no position in user space,
    // so the call does nothing.
    const auto inv = state_.matrix.inverse();
    if (!inv) return;
    Path local;
    if (path_.hasCurrent()) local.moveTo(inv->map(path_.current()));
    local.arcTo({x1, y1}, {x2, y2}, r);
    // The piece starts at the current point itself: its first move adds nothing.
    joinMapped(local, FirstMove::Skip);
}

void Canvas2D::rect(double x, double y, double w, double h) {
    if (!AllFinite({x, y, w, h})) return;
    Path local;
    local.rect(x, y, w, h);
    // The rectangle is built in user space and appended through the matrix, so a rotated transform
    // yields a rotated rectangle.
    path_.append(local, state_.matrix);
}

void Canvas2D::roundRect(double x, double y, double w, double h, const std::vector<double>& radii, CanvasError* error) {
    if (!AllFinite({x, y, w, h})) return;
    // One to four radii are accepted; an empty or longer list reports Range.
    if (radii.empty() || radii.size() > 4) {
        if (error) *error = CanvasError::Range;
        return;
    }
    for (double r : radii) {
        // A non-finite radius drops the call quietly, while a negative one reports Range.
        if (!std::isfinite(r)) return;
        if (r < 0) {
            if (error) *error = CanvasError::Range;
            return;
        }
    }
    // 1: all; 2: top-left+bottom-right, top-right+bottom-left; 3: tl, tr+bl, br; 4: each.
    double tl, tr, br, bl;
    switch (radii.size()) {
        case 1: tl = tr = br = bl = radii[0]; break;
        case 2: tl = br = radii[0], tr = bl = radii[1]; break;
        case 3: tl = radii[0], tr = bl = radii[1], br = radii[2]; break;
        default: tl = radii[0], tr = radii[1], br = radii[2], bl = radii[3]; break;
    }
    Path local;
    // Each corner gets a point with equal x and y radii, in top-left, top-right, bottom-right,
    // bottom-left order.
    local.roundRect(x, y, w, h, {Point{tl, tl}, Point{tr, tr}, Point{br, br}, Point{bl, bl}});
    path_.append(local, state_.matrix);
}

std::vector<std::vector<Point>> Canvas2D::fillPolygons(const Path& path, const Matrix& m) const {
    std::vector<std::vector<Point>> polys;
    // Curves are flattened into line segments with tolerance 0.05. Contours of two points or fewer
    // enclose no area and are left out.
    for (Contour& c : Flatten(path, m, 0.05))
        if (c.points.size() > 2) polys.push_back(std::move(c.points));
    return polys;
}

bool Canvas2D::shadowsOn() const {
    return state_.shadowColor.a > 0 && (state_.shadowBlur > 0 || state_.shadowX != 0 || state_.shadowY != 0);
}

void Canvas2D::shadow(const std::vector<std::vector<Point>>& polygons, FillRule rule) {
    // The shape is painted into a transparent layer the size of the canvas and moved by the shadow
    // offsets in device pixels. The layer is then blurred and composited with the current alpha,
    // operator and clip.
    Image layer(image_.width, image_.height);
    Painter p(layer);
    DrawOptions o;
    o.rule = rule;
    p.fill(FromPolygons(polygons), Matrix::translate(state_.shadowX, state_.shadowY), Paint::solid(state_.shadowColor), o);
    // The deviation is half the shadowBlur value; for example, shadowBlur 8 blurs with σ = 4,
    // which gives a box radius of 4.
    Blur(layer, state_.shadowBlur / 2);
    painter_->composite(layer, static_cast<float>(state_.alpha), state_.op, state_.clip.get());
}

void Canvas2D::paintShape(const std::vector<std::vector<Point>>& polygons, FillRule rule, const Paint& paint,
                          const Matrix& paintSpace) {
    // Nothing is painted on an empty canvas or with no polygons.
    if (image_.empty() || polygons.empty()) return;
    // The shadow goes down first so the shape is drawn over it.
    if (shadowsOn()) shadow(polygons, rule);
    // The paint was given in user space: its gradient or pattern follows the transform.
    DrawOptions o;
    o.rule = rule;
    o.op = state_.op;
    o.alpha = static_cast<float>(state_.alpha);
    o.clip = state_.clip.get();
    // With smoothing turned off, a smooth pattern is copied and drawn unsmoothed, leaving the
    // caller's paint untouched.
    if (paint.kind == Paint::Kind::Pattern && paint.smooth && !state_.smoothing) {
        Paint p = paint;
        p.smooth = false;
        painter_->fillPolygons(polygons, paintSpace, p, o);
    } else {
        painter_->fillPolygons(polygons, paintSpace, paint, o);
    }
    touched();
}

// path_ is already in device space, so it is flattened with the identity; the fill paint still
// uses state_.matrix as the space for its gradient or pattern.
void Canvas2D::fill(FillRule rule) { paintShape(fillPolygons(path_, Matrix{}), rule, state_.fill, state_.matrix); }

void Canvas2D::fill(const Path& path, FillRule rule) {
    // A Path object is in user space and is flattened through the current transform.
    paintShape(fillPolygons(path, state_.matrix), rule, state_.fill, state_.matrix);
}

void Canvas2D::stroke() {
    // The path is in device space; the pen is the current transform's, so stroke in user space.
    const auto inv = state_.matrix.inverse();
    if (!inv) return;
    Path local;
    // Because the outline is built in user space and then mapped, under scale(2, 1) a vertical
    // line of width 3 covers 6 pixels across.
    local.append(path_, *inv);
    stroke(local);
}

void Canvas2D::stroke(const Path& path) {
    // A stroke is its outline filled with NonZero, so overlapping parts of the outline do not
    // cancel each other out.
    paintShape(Painter::strokeOutline(path, state_.matrix, state_.line), FillRule::NonZero, state_.stroke, state_.matrix);
}

void Canvas2D::clip(FillRule rule) {
    if (image_.empty()) return;
    // The new mask is built from the path, and the previous clip is passed in. The mask is const
    // and shared, so save and restore copy only the pointer.
    state_.clip = std::make_shared<const Mask>(painter_->mask(path_, Matrix{}, rule, state_.clip.get()));
}

void Canvas2D::clip(const Path& path, FillRule rule) {
    if (image_.empty()) return;
    state_.clip = std::make_shared<const Mask>(painter_->mask(path, state_.matrix, rule, state_.clip.get()));
}

bool Canvas2D::fastRect(double x, double y, double w, double h) {
    // Charts fill thousands of rectangles a frame: without rotation, shadow or a paint that varies,
    // a rectangle's coverage is the product of its rows' and columns' overlaps, written directly.
    const Matrix& m = state_.matrix;
    const Paint& paint = state_.fill;
    const Composite op = state_.op;
    // Skew or rotation, shadows, gradients and patterns go to the general path. So do Copy,
    // SourceIn and DestinationIn, which change pixels outside the shape that this loop never
    // visits.
    if (m.b != 0 || m.c != 0 || shadowsOn() || paint.kind != Paint::Kind::Solid || op == Composite::Copy ||
        op == Composite::SourceIn || op == Composite::DestinationIn)
        return false;
    const Point a = m.map({x, y}), b = m.map({x + w, y + h});
    // The device rectangle is ordered for negative sizes and clipped to the canvas; an empty
    // result still counts as handled.
    const double l = std::max(0.0, std::min(a.x, b.x)), r = std::min(static_cast<double>(image_.width), std::max(a.x, b.x));
    const double t = std::max(0.0, std::min(a.y, b.y)), bo = std::min(static_cast<double>(image_.height), std::max(a.y, b.y));
    if (!(r > l) || !(bo > t)) return true;
    const float alpha = static_cast<float>(state_.alpha) * paint.color.a;
    const float sr = paint.color.r * alpha, sg = paint.color.g * alpha, sb = paint.color.b * alpha;
    const std::uint32_t opaque = Pack(paint.color.r, paint.color.g, paint.color.b, 1);
    // With full opacity and SourceOver, a fully covered and unclipped pixel is simply overwritten
    // with the opaque colour.
    const bool over = op == Composite::SourceOver && alpha >= 1;
    const Mask* clip = state_.clip.get();
    const int x0 = static_cast<int>(std::floor(l)), x1 = static_cast<int>(std::ceil(r));
    const int y0 = static_cast<int>(std::floor(t)), y1 = static_cast<int>(std::ceil(bo));
    // Gives the overlap of the span lo..hi with pixel px. For example, x = 0.5, w = 2 gives x0 = 0
    // and x1 = 3, with overlaps 0.5, 1 and 0.5 for pixels 0, 1 and 2.
    auto overlap = [](double lo, double hi, int px) {
        return static_cast<float>(std::min(hi, px + 1.0) - std::max(lo, static_cast<double>(px)));
    };
    for (int py = y0; py < y1; ++py) {
        const float cy = overlap(t, bo, py);
        std::uint32_t* row = &image_.at(0, py);
        const std::uint8_t* clipRow = clip ? &clip->alpha[static_cast<std::size_t>(py) * static_cast<std::size_t>(image_.width)] : nullptr;
        for (int px = x0; px < x1; ++px) {
            const float c = cy * overlap(l, r, px);
            // The clip mask holds one byte per canvas pixel, row by row, scaled here to 0..1.
            const float k = clipRow ? clipRow[px] / 255.0f : 1.0f;
            if (c <= 0 || k <= 0) continue;
            if (over && c >= 1 && k >= 1) row[px] = opaque;
            else row[px] = Blend(row[px], sr, sg, sb, alpha, c, op, k);
        }
    }
    touched();
    return true;
}

void Canvas2D::fillRect(double x, double y, double w, double h) {
    // Zero width or height fills nothing, and fastRect orders negative sizes itself.
    if (!AllFinite({x, y, w, h}) || w == 0 || h == 0 || image_.empty()) return;
    // The fallback builds a user-space Path, so fill(path) applies the transform.
    if (fastRect(x, y, w, h)) return;
    Path p;
    p.rect(x, y, w, h);
    fill(p);
}

void Canvas2D::strokeRect(double x, double y, double w, double h) {
    if (!AllFinite({x, y, w, h})) return;
    Path p;
    // A zero-by-zero rectangle strokes nothing.
    if (w == 0 && h == 0) return;
    if (w == 0 || h == 0) {
        // A rectangle of no width or height strokes as a line.
        p.moveTo({x, y});
        p.lineTo({x + w, y + h});
    } else {
        p.rect(x, y, w, h);
    }
    stroke(p);
}

void Canvas2D::clearRect(double x, double y, double w, double h) {
    if (!AllFinite({x, y, w, h}) || image_.empty()) return;
    // Whole pixels without rotation or clip (clearing the canvas each frame): plain stores.
    const Matrix& m = state_.matrix;
    if (m.b == 0 && m.c == 0 && !state_.clip) {
        const Point a = m.map({x, y}), b = m.map({x + w, y + h});
        const double l = std::min(a.x, b.x), r = std::max(a.x, b.x), t = std::min(a.y, b.y), bo = std::max(a.y, b.y);
        // Only edges that land exactly on pixel boundaries qualify. For example, clearRect(0, 0,
        // 300, 150) at identity clears by plain stores, while clearRect(0.5, 0, 10, 10) goes
        // through DestinationOut below to keep its partial coverage.
        if (l == std::floor(l) && r == std::floor(r) && t == std::floor(t) && bo == std::floor(bo)) {
            // Edges are clamped to the canvas, so a rectangle larger than the canvas, or partly
            // off it, clears only the pixels that exist.
            const int x0 = static_cast<int>(std::clamp(l, 0.0, static_cast<double>(image_.width)));
            const int x1 = static_cast<int>(std::clamp(r, 0.0, static_cast<double>(image_.width)));
            const int y0 = static_cast<int>(std::clamp(t, 0.0, static_cast<double>(image_.height)));
            const int y1 = static_cast<int>(std::clamp(bo, 0.0, static_cast<double>(image_.height)));
            for (int row = y0; row < y1; ++row)
                std::fill(&image_.at(x0, row), &image_.at(x0, row) + (x1 - x0), 0u);
            touched();
            return;
        }
    }
    Path p;
    p.rect(x, y, w, h);
    DrawOptions o;
    // DestinationOut with opaque black removes the destination in proportion to coverage,
    // honouring the clip and the transform.
    o.op = Composite::DestinationOut;
    o.clip = state_.clip.get();
    painter_->fill(p, state_.matrix, Paint::solid({0, 0, 0, 1}), o);
    touched();
}

bool Canvas2D::isPointInPath(double x, double y, FillRule rule) const {
    if (!AllFinite({x, y})) return false;
    // The point is in canvas coordinates and path_ is already in device space, so neither is
    // transformed.
    return Inside(fillPolygons(path_, Matrix{}), {x, y}, rule);
}

bool Canvas2D::isPointInPath(const Path& path, double x, double y, FillRule rule) const {
    if (!AllFinite({x, y})) return false;
    // A Path object is mapped through the current transform before the test.
    return Inside(fillPolygons(path, state_.matrix), {x, y}, rule);
}

bool Canvas2D::isPointInStroke(double x, double y) const {
    const auto inv = state_.matrix.inverse();
    if (!AllFinite({x, y}) || !inv) return false;
    Path local;
    local.append(path_, *inv);
    // The outline is built the way stroke() builds it, from the path mapped back to user space, so
    // the hit test matches what stroke draws.
    return Inside(Painter::strokeOutline(local, state_.matrix, state_.line), {x, y}, FillRule::NonZero);
}

namespace {

// Text longer than this is cut: a page cannot make the engine outline a megabyte of glyphs.
constexpr std::size_t kMaxTextLength = 100000;

}  // namespace

std::optional<Path> Canvas2D::placedText(std::wstring_view text, double x, double y, std::optional<double> maxWidth) const {
    // Nothing is placed without a font that can outline glyphs, with a non-finite position, or
    // with a maxWidth that is not a positive finite number.
    if (!state_.font || !state_.font->outline || !AllFinite({x, y})) return std::nullopt;
    if (maxWidth && (!std::isfinite(*maxWidth) || *maxWidth <= 0)) return std::nullopt;
    if (text.size() > kMaxTextLength) text = text.substr(0, kMaxTextLength);
    // White space characters other than the space become spaces, as the standard's text preparation says.
    std::wstring prepared(text);
    for (wchar_t& c : prepared)
        if (c == L'\t' || c == L'\n' || c == L'\f' || c == L'\r') c = L' ';
    double advance = 0;
    const Path glyphs = state_.font->outline(prepared, advance);
    // Text wider than maxWidth is squeezed horizontally to fit; for example, an advance of 200
    // with maxWidth 150 gives squeeze 0.75 and width 150.
    const double squeeze = maxWidth && advance > *maxWidth ? *maxWidth / advance : 1;
    const double width = advance * squeeze;
    double shift = 0;
    TextAlign align = state_.textAlign;
    // Start and End resolve to Left or Right by text direction; then Center with width 150, for
    // example, shifts the text 75 to the left.
    if (align == TextAlign::Start) align = state_.rtl ? TextAlign::Right : TextAlign::Left;
    if (align == TextAlign::End) align = state_.rtl ? TextAlign::Left : TextAlign::Right;
    if (align == TextAlign::Center) shift = -width / 2;
    if (align == TextAlign::Right) shift = -width;
    const FontFace& f = *state_.font;
    double rise = 0;  // from the given y down to the alphabetic baseline
    switch (state_.textBaseline) {
        case TextBaseline::Alphabetic: break;
        case TextBaseline::Top: rise = f.ascent; break;
        case TextBaseline::Hanging: rise = f.ascent * 0.8; break;
        case TextBaseline::Middle: rise = (f.ascent - f.descent) / 2; break;
        case TextBaseline::Ideographic: case TextBaseline::Bottom: rise = -f.descent; break;
    }
    Path placed;
    // Glyphs are scaled by squeeze first and then moved to the aligned origin. The result is in
    // user space, so fill and stroke apply the transform.
    placed.append(glyphs, Matrix::translate(x + shift, y + rise) * Matrix::scaling(squeeze, 1));
    return placed;
}

void Canvas2D::fillText(std::wstring_view text, double x, double y, std::optional<double> maxWidth) {
    if (const auto p = placedText(text, x, y, maxWidth)) fill(*p);
}

void Canvas2D::strokeText(std::wstring_view text, double x, double y, std::optional<double> maxWidth) {
    if (const auto p = placedText(text, x, y, maxWidth)) stroke(*p);
}

TextMetrics Canvas2D::measureText(std::wstring_view text) const {
    TextMetrics m;
    if (!state_.font || !state_.font->outline) return m;
    // The same length cap as placedText applies, but without the white-space replacement done
    // there.
    if (text.size() > kMaxTextLength) text = text.substr(0, kMaxTextLength);
    double advance = 0;
    const Path glyphs = state_.font->outline(text, advance);
    m.width = advance;
    m.fontBoundingBoxAscent = state_.font->ascent;
    m.fontBoundingBoxDescent = state_.font->descent;
    Point lo, hi;
    // The actual box is read from the flattened outline, with y growing downward from the
    // baseline. For example, points reaching y = -12 and y = 3 give ascent 12 and descent 3.
    if (!glyphs.empty()) {
        lo = hi = Point{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
        hi = {-lo.x, -lo.y};
        for (const Contour& c : Flatten(glyphs, Matrix{}, 0.05))
            for (const Point& p : c.points) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
            }
        m.actualBoundingBoxLeft = -lo.x;
        m.actualBoundingBoxRight = hi.x;
        m.actualBoundingBoxAscent = -lo.y;
        m.actualBoundingBoxDescent = hi.y;
    }
    return m;
}

void Canvas2D::drawImage(const Image& src, double dx, double dy) {
    // Draws the whole image at its natural size.
    drawImage(src, 0, 0, src.width, src.height, dx, dy, src.width, src.height);
}

void Canvas2D::drawImage(const Image& src, double dx, double dy, double dw, double dh) {
    drawImage(src, 0, 0, src.width, src.height, dx, dy, dw, dh);
}

void Canvas2D::drawImage(const Image& src, double sx, double sy, double sw, double sh, double dx, double dy, double dw,
                         double dh) {
    if (!AllFinite({sx, sy, sw, sh, dx, dy, dw, dh}) || src.empty()) return;
    // Negative sizes flip the rectangles to their positive form.
    if (sw < 0) sx += sw, sw = -sw;
    if (sh < 0) sy += sh, sh = -sh;
    if (dw < 0) dx += dw, dw = -dw;
    if (dh < 0) dy += dh, dh = -dh;
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
    // The source rectangle cut to the image, the destination cut in proportion.
    const double cx0 = std::max(sx, 0.0), cy0 = std::max(sy, 0.0);
    const double cx1 = std::min(sx + sw, static_cast<double>(src.width)), cy1 = std::min(sy + sh, static_cast<double>(src.height));
    if (cx1 <= cx0 || cy1 <= cy0) return;
    const double kx = dw / sw, ky = dh / sh;
    const double ndx = dx + (cx0 - sx) * kx, ndy = dy + (cy0 - sy) * ky;
    const double ndw = (cx1 - cx0) * kx, ndh = (cy1 - cy0) * ky;
    Paint paint;
    paint.kind = Paint::Kind::Pattern;
    paint.image = &src;
    paint.repeatX = paint.repeatY = false;
    paint.smooth = state_.smoothing;
    // The pattern matrix maps source pixel cx0 to ndx and scales by kx and ky. The pattern does
    // not repeat, so the image shows only inside the rectangle.
    paint.matrix = Matrix::translate(ndx, ndy) * Matrix::scaling(kx, ky) * Matrix::translate(-cx0, -cy0);
    Path p;
    p.rect(ndx, ndy, ndw, ndh);
    paintShape(fillPolygons(p, state_.matrix), FillRule::NonZero, paint, state_.matrix);
}

ImageData Canvas2D::createImageData(double sw, double sh, CanvasError* error) {
    ImageData d;
    // Non-finite sizes, or sizes under one pixel in magnitude, report IndexSize. Otherwise the
    // sign is dropped and the size floored, so -2.7 gives 2.
    if (!AllFinite({sw, sh}) || std::fabs(sw) < 1 || std::fabs(sh) < 1) {
        if (error) *error = CanvasError::IndexSize;
        return d;
    }
    const double w = std::floor(std::fabs(sw)), h = std::floor(std::fabs(sh));
    // The area is compared in double so that very large sizes do not overflow before the
    // kMaxPixels check.
    if (w * h > static_cast<double>(kMaxPixels)) {
        if (error) *error = CanvasError::Range;
        return d;
    }
    d.width = static_cast<int>(w);
    d.height = static_cast<int>(h);
    // Four bytes per pixel, all zero, which is transparent black.
    d.data.assign(static_cast<std::size_t>(w * h * 4), 0);
    return d;
}

ImageData Canvas2D::getImageData(double sx, double sy, double sw, double sh, CanvasError* error) const {
    if (!AllFinite({sx, sy, sw, sh})) {
        if (error) *error = CanvasError::IndexSize;
        return {};
    }
    if (sw < 0) sx += sw, sw = -sw;
    if (sh < 0) sy += sh, sh = -sh;
    ImageData d = createImageData(sw, sh, error);
    // An empty buffer means createImageData failed and has already set error.
    if (d.data.empty()) return d;
    const long long x0 = static_cast<long long>(std::floor(sx)), y0 = static_cast<long long>(std::floor(sy));
    for (int y = 0; y < d.height; ++y) {
        const long long cy = y0 + y;
        // Pixels outside the canvas stay transparent black in the result.
        if (cy < 0 || cy >= image_.height) continue;
        for (int x = 0; x < d.width; ++x) {
            const long long cx = x0 + x;
            if (cx < 0 || cx >= image_.width) continue;
            const std::uint32_t p = image_.at(static_cast<int>(cx), static_cast<int>(cy));
            const unsigned a = p >> 24;
            std::uint8_t* o = &d.data[(static_cast<std::size_t>(y) * static_cast<std::size_t>(d.width) + static_cast<std::size_t>(x)) * 4];
            // Stored colours are premultiplied, so dividing by alpha with rounding undoes it. For
            // example, a = 128 and c = 64 give (16320 + 64) / 128 = 128; fully transparent pixels
            // read as zero.
            auto un = [a](unsigned c) { return static_cast<std::uint8_t>(a ? std::min(255u, (c * 255 + a / 2) / a) : 0u); };
            o[0] = un(p >> 16 & 255);
            o[1] = un(p >> 8 & 255);
            o[2] = un(p & 255);
            o[3] = static_cast<std::uint8_t>(a);
        }
    }
    return d;
}

void Canvas2D::putImageData(const ImageData& data, double dx, double dy) {
    putImageData(data, dx, dy, 0, 0, data.width, data.height);
}

void Canvas2D::putImageData(const ImageData& data, double dx, double dy, double dirtyX, double dirtyY, double dirtyW,
                            double dirtyH) {
    // The call is dropped when the buffer length does not match width × height × 4.
    if (!AllFinite({dx, dy, dirtyX, dirtyY, dirtyW, dirtyH}) || data.data.size() != static_cast<std::size_t>(data.width) * data.height * 4)
        return;
    if (dirtyW < 0) dirtyX += dirtyW, dirtyW = -dirtyW;
    if (dirtyH < 0) dirtyY += dirtyH, dirtyH = -dirtyH;
    // The dirty rectangle is in the data's own coordinates and is cut to its bounds. Each of its
    // pixels lands at (dx + x, dy + y) when that falls on the canvas.
    const long long x0 = std::max(0LL, static_cast<long long>(std::floor(dirtyX)));
    const long long y0 = std::max(0LL, static_cast<long long>(std::floor(dirtyY)));
    const long long x1 = std::min<long long>(data.width, static_cast<long long>(std::floor(dirtyX + dirtyW)));
    const long long y1 = std::min<long long>(data.height, static_cast<long long>(std::floor(dirtyY + dirtyH)));
    const long long ox = static_cast<long long>(std::floor(dx)), oy = static_cast<long long>(std::floor(dy));
    for (long long y = y0; y < y1; ++y) {
        const long long ty = oy + y;
        if (ty < 0 || ty >= image_.height) continue;
        for (long long x = x0; x < x1; ++x) {
            const long long tx = ox + x;
            if (tx < 0 || tx >= image_.width) continue;
            const std::uint8_t* i = &data.data[static_cast<std::size_t>((y * data.width + x) * 4)];
            const unsigned a = i[3];
            // Premultiplies with rounding; for example, c = 255 and a = 128 give (32640 + 127) /
            // 255 = 128. The canvas pixel is replaced, not blended.
            auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
            image_.at(static_cast<int>(tx), static_cast<int>(ty)) = a << 24 | pre(i[0]) << 16 | pre(i[1]) << 8 | pre(i[2]);
        }
    }
    touched();
}

std::vector<std::uint8_t> Canvas2D::toPng() const {
    // The eight-byte PNG signature.
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        v.push_back(static_cast<std::uint8_t>(x >> 24));
        v.push_back(static_cast<std::uint8_t>(x >> 16));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
        v.push_back(static_cast<std::uint8_t>(x));
    };
    // Each chunk is its big-endian length, four type bytes and the body, followed by a CRC-32 over
    // the type and body.
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& body) {
        be32(out, static_cast<std::uint32_t>(body.size()));
        std::vector<std::uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        out.insert(out.end(), typed.begin(), typed.end());
        be32(out, support::Crc32(typed.data(), typed.size()));
    };
    std::vector<std::uint8_t> ihdr;
    be32(ihdr, static_cast<std::uint32_t>(image_.width));
    be32(ihdr, static_cast<std::uint32_t>(image_.height));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    chunk("IHDR", ihdr);
    // Rows with filter 0, unpremultiplied, in stored (uncompressed) deflate blocks.
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(image_.width * 4 + 1) * static_cast<std::size_t>(image_.height));
    const ImageData all = getImageData(0, 0, image_.width, image_.height);
    for (int y = 0; y < image_.height; ++y) {
        // Filter type 0 begins each row, and the unpremultiplied RGBA bytes follow unchanged.
        raw.push_back(0);
        const auto row = all.data.begin() + static_cast<std::ptrdiff_t>(y) * image_.width * 4;
        raw.insert(raw.end(), row, row + image_.width * 4);
    }
    // A zlib header naming deflate; the data follows in stored blocks.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::size_t at = 0;
    // Stored blocks hold at most 65535 bytes. Each starts with a final-block flag, then the length
    // and its one's complement, little-endian. The do-while writes one block even when raw is
    // empty.
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    std::uint32_t s1 = 1, s2 = 0;  // Adler-32 of the raw bytes
    for (std::uint8_t b : raw) {
        s1 = (s1 + b) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    // zlib ends with the Adler-32 in big-endian order, s2 in the high half and s1 in the low.
    be32(z, s2 << 16 | s1);
    chunk("IDAT", z);
    chunk("IEND", {});
    return out;
}

std::string Canvas2D::toDataUrl() const {
    // An empty canvas gives the data URL with no content.
    if (image_.empty()) return "data:,";
    return "data:image/png;base64," + Base64(toPng());
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
    // Every 3 bytes become 4 characters of 6 bits each, and a short last group is padded with '=';
    // for example, 4 bytes give 8 characters ending in '=='.
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                (i + 1 < bytes.size() ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += k[n >> 18 & 63];
        out += k[n >> 12 & 63];
        out += i + 1 < bytes.size() ? k[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? k[n & 63] : '=';
    }
    return out;
}

}  // namespace pellium::draw
