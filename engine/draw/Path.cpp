/*
 * Builds a path as a list of verbs whose points sit flat in points_: one per Move and Line, two
 * per Quad, three per Cubic, none per Close. Each building call ignores non-finite input, and each
 * segment first calls ensureStart, so a segment drawn after close begins a new subpath at the
 * closed one's start. Arcs and ellipses become cubic pieces through UnitArc, and rounded
 * rectangles get one cubic per corner. Flatten walks verbs and points in step, maps them by a
 * matrix and cuts curves into enough chords to stay within a tolerance, returning the contours the
 * rasterizer and the stroker consume.
 */
#include "engine/draw/Path.h"

#include <algorithm>
#include <cmath>

namespace pellium::draw {

namespace {

bool AllFinite(std::initializer_list<Point> ps) {
    for (const Point& p : ps)
        if (!Finite(p)) return false;
    return true;
}

// The cubic of one arc piece of at most a quarter turn of the unit circle, mapped by `m`.
void ArcPiece(Path& path, const Matrix& m, double a0, double a1) {
    // k = 4/3 tan(θ/4) places each handle on the tangent at its end of the piece; for a quarter
    // turn it is about 0.5523, the same handle roundRect uses.
    const double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4);
    const Point p0{std::cos(a0), std::sin(a0)}, p3{std::cos(a1), std::sin(a1)};
    const Point c1{p0.x - k * p0.y, p0.y + k * p0.x}, c2{p3.x + k * p3.y, p3.y - k * p3.x};
    path.cubicTo(m.map(c1), m.map(c2), m.map(p3));
}

// Arc of the unit circle from angle a0 through a sweep (signed) under `m`, the start assumed reached.
void UnitArc(Path& path, const Matrix& m, double a0, double sweep) {
    // One piece per started quarter turn, from 1 to 8; the 1e-9 keeps an exact quarter turn from
    // becoming two pieces through rounding. Example: a sweep of π gives 2 pieces of π/2.
    const int pieces = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)), 1, 8);
    const double step = sweep / pieces;
    for (int i = 0; i < pieces; ++i) ArcPiece(path, m, a0 + step * i, a0 + step * (i + 1));
}

}  // namespace

// current_ and start_ are kept; needsMove_ is set as it is after a close.
void Path::clear() {
    verbs_.clear();
    points_.clear();
    needsMove_ = true;
}

// An empty path first gets a Move to current_; after a close, a Move to the closed subpath's start
// is inserted, so the next segment begins a new contour there, as Flatten expects.
void Path::ensureStart() {
    if (verbs_.empty()) {
        moveTo(current_);
    } else if (needsMove_) {
        verbs_.push_back(Verb::Move);
        points_.push_back(start_);
        current_ = start_;
        needsMove_ = false;
    }
}

// Each call adds its own Move, so moves in a row leave single-point subpaths.
void Path::moveTo(Point p) {
    if (!Finite(p)) return;
    verbs_.push_back(Verb::Move);
    points_.push_back(p);
    current_ = start_ = p;
    needsMove_ = false;
}

void Path::lineTo(Point p) {
    if (!Finite(p)) return;
    // A line on an empty path only sets the start point.
    if (verbs_.empty()) return moveTo(p);
    ensureStart();
    verbs_.push_back(Verb::Line);
    points_.push_back(p);
    current_ = p;
}

void Path::quadTo(Point c, Point p) {
    if (!AllFinite({c, p})) return;
    // On an empty path the control point becomes the start.
    if (verbs_.empty()) moveTo(c);
    ensureStart();
    verbs_.push_back(Verb::Quad);
    points_.push_back(c);
    points_.push_back(p);
    current_ = p;
}

void Path::cubicTo(Point c1, Point c2, Point p) {
    if (!AllFinite({c1, c2, p})) return;
    // Likewise, the first control point starts an empty path.
    if (verbs_.empty()) moveTo(c1);
    ensureStart();
    verbs_.push_back(Verb::Cubic);
    points_.push_back(c1);
    points_.push_back(c2);
    points_.push_back(p);
    current_ = p;
}

void Path::close() {
    // A second close in a row adds nothing.
    if (verbs_.empty() || verbs_.back() == Verb::Close) return;
    verbs_.push_back(Verb::Close);
    current_ = start_;
    needsMove_ = true;
}

void Path::svgArc(double rx, double ry, double rotationDeg, bool largeArc, bool sweep, Point p) {
    if (!Finite(p) || !std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rotationDeg)) return;
    if (verbs_.empty()) moveTo(current_);
    ensureStart();
    const Point p0 = current_;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // Coincident endpoints draw nothing beyond the Move ensureStart may add, and a zero radius
    // becomes a straight line.
    if (p0 == p) return;
    if (rx == 0 || ry == 0) return lineTo(p);
    // The centre parameterisation of the SVG implementation notes.
    const double phi = rotationDeg * kPi / 180, cs = std::cos(phi), sn = std::sin(phi);
    const double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
    // (x1, y1) is half the chord, rotated into the ellipse's axes.
    const double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // A lambda above 1 means the radii cannot span the endpoints, so both grow by its square root
    // until they just do.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // The sign picks one of the two possible centres, so the flags choose the large or small arc
    // in the asked direction.
    if (largeArc == sweep) coef = -coef;
    const double cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
    const double cx = cs * cxp - sn * cyp + (p0.x + p.x) / 2, cy = sn * cxp + cs * cyp + (p0.y + p.y) / 2;
    // Example: from (0, 0) to (10, 0) with rx = ry = 5, no rotation and sweep set: lambda = 1,
    // coef = 0, centre (5, 0), a0 = π and a1 = 0, so delta = -π, which the sweep flag turns into
    // π, two quarter pieces.
    const double a0 = std::atan2((y1 - cyp) / ry, (x1 - cxp) / rx);
    const double a1 = std::atan2((-y1 - cyp) / ry, (-x1 - cxp) / rx);
    double delta = a1 - a0;
    if (sweep && delta < 0) delta += 2 * kPi;
    if (!sweep && delta > 0) delta -= 2 * kPi;
    // m carries the unit circle onto the ellipse: scale by the radii, rotate by phi, then move to
    // the centre.
    const Matrix m = Matrix::translate(cx, cy) * Matrix::rotate(phi) * Matrix::scaling(rx, ry);
    const std::size_t before = points_.size();
    UnitArc(*this, m, a0, delta);
    // The end lands exactly on the given point.
    if (points_.size() > before) points_.back() = p;
    current_ = p;
}

void Path::ellipse(Point centre, double rx, double ry, double rotation, double start, double end, bool anticlockwise) {
    if (!Finite(centre) || !std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rotation) ||
        !std::isfinite(start) || !std::isfinite(end) || rx < 0 || ry < 0)
        return;
    // The sweep as the canvas standard fixes it: at most one full turn, in the asked direction.
    double sweep = end - start;
    // Example: clockwise from 0 to -π/2 gives a sweep of -π/2, lifted to 3π/2; anticlockwise from
    // 0 to π/2 becomes -3π/2; a clockwise difference of 2π or more draws exactly one full turn.
    if (!anticlockwise) {
        if (sweep >= 2 * kPi) sweep = 2 * kPi;
        else {
            sweep = std::fmod(sweep, 2 * kPi);
            if (sweep < 0) sweep += 2 * kPi;
        }
    } else {
        if (sweep <= -2 * kPi) sweep = -2 * kPi;
        else {
            sweep = std::fmod(sweep, 2 * kPi);
            if (sweep > 0) sweep -= 2 * kPi;
        }
    }
    const Matrix m = Matrix::translate(centre.x, centre.y) * Matrix::rotate(rotation) * Matrix::scaling(rx, ry);
    const Point first = m.map({std::cos(start), std::sin(start)});
    // A new subpath starts at the arc's first point, or a straight line joins it to an open one.
    if (verbs_.empty() || needsMove_) moveTo(first);
    else lineTo(first);
    // A zero sweep leaves only that point.
    if (sweep != 0) UnitArc(*this, m, start, sweep);
}

void Path::arcTo(Point p1, Point p2, double radius) {
    if (!AllFinite({p1, p2}) || !std::isfinite(radius) || radius < 0) return;
    if (verbs_.empty()) moveTo(p1);
    ensureStart();
    const Point p0 = current_;
    const Point d0 = p0 - p1, d2 = p2 - p1;
    const double l0 = Length(d0), l2 = Length(d2);
    const double cross = Cross(d0, d2);
    // Coincident points, a zero radius or three nearly collinear points reduce to a line to p1.
    if (p0 == p1 || p1 == p2 || radius == 0 || l0 == 0 || l2 == 0 || std::fabs(cross) < 1e-12 * l0 * l2)
        return lineTo(p1);
    const double cosA = std::clamp(Dot(d0, d2) / (l0 * l2), -1.0, 1.0);
    const double half = std::acos(cosA) / 2;
    // half is half the angle at p1 between the two legs, and the tangent points lie radius /
    // tan(half) from p1 along each leg. Example: p0 = (0, 0), p1 = (10, 0), p2 = (10, 10) and
    // radius 2 give half = π/4, dist = 2, t0 = (8, 0), t2 = (10, 2), centre (8, 2) and sweep π/2.
    const double dist = radius / std::tan(half);
    const Point t0 = p1 + d0 * (dist / l0), t2 = p1 + d2 * (dist / l2);
    lineTo(t0);
    // The centre lies along the bisector, radius / sin(half) from p1.
    const Point bis = d0 * (1 / l0) + d2 * (1 / l2);
    const Point c = p1 + bis * ((radius / std::sin(half)) / Length(bis));
    const double a0 = std::atan2(t0.y - c.y, t0.x - c.x), a1 = std::atan2(t2.y - c.y, t2.x - c.x);
    double sweep = a1 - a0;
    while (sweep > kPi) sweep -= 2 * kPi;
    while (sweep < -kPi) sweep += 2 * kPi;
    UnitArc(*this, Matrix::translate(c.x, c.y) * Matrix::scaling(radius, radius), a0, sweep);
}

// Four lines and a close; a negative width or height is kept and traces the rectangle the other
// way.
void Path::rect(double x, double y, double w, double h) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return;
    moveTo({x, y});
    lineTo({x + w, y});
    lineTo({x + w, y + h});
    lineTo({x, y + h});
    close();
}

void Path::roundRect(double x, double y, double w, double h, std::array<Point, 4> r) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return;
    // Any non-finite radius cancels the whole call; negative components are raised to 0.
    for (Point& p : r) {
        if (!Finite(p)) return;
        p = {std::max(0.0, p.x), std::max(0.0, p.y)};
    }
    const double aw = std::fabs(w), ah = std::fabs(h);
    // Radii that overlap shrink together, as CSS and canvas shrink them.
    double f = 1;
    // f ends as the smallest room / sum over the four sides. Example: a width of 100 with radii of
    // 60 at both corners along the top gives f = 100 / 120, so both become 50.
    auto fit = [&f](double sum, double room) {
        if (sum > room && sum > 0) f = std::min(f, room / sum);
    };
    fit(r[0].x + r[1].x, aw);
    fit(r[3].x + r[2].x, aw);
    fit(r[0].y + r[3].y, ah);
    fit(r[1].y + r[2].y, ah);
    for (Point& p : r) p = p * f;
    // A negative width or height mirrors the figure.
    const double sx = w < 0 ? -1 : 1, sy = h < 0 ? -1 : 1;
    constexpr double k = 0.5522847498307936;  // the cubic's handle for a quarter circle
    // r[0] is the corner at (x, y), r[1] at (x + w, y), r[2] at (x + w, y + h) and r[3] at (x, y +
    // h); each corner's cubic has its handles k times the radius from the arc's ends.
    moveTo({x + sx * r[0].x, y});
    lineTo({x + w - sx * r[1].x, y});
    cubicTo({x + w - sx * r[1].x * (1 - k), y}, {x + w, y + sy * r[1].y * (1 - k)}, {x + w, y + sy * r[1].y});
    lineTo({x + w, y + h - sy * r[2].y});
    cubicTo({x + w, y + h - sy * r[2].y * (1 - k)}, {x + w - sx * r[2].x * (1 - k), y + h}, {x + w - sx * r[2].x, y + h});
    lineTo({x + sx * r[3].x, y + h});
    cubicTo({x + sx * r[3].x * (1 - k), y + h}, {x, y + h - sy * r[3].y * (1 - k)}, {x, y + h - sy * r[3].y});
    lineTo({x, y + sy * r[0].y});
    cubicTo({x, y + sy * r[0].y * (1 - k)}, {x + sx * r[0].x * (1 - k), y}, {x + sx * r[0].x, y});
    close();
    // After the close the path moves back to (x, y), so a following segment starts there.
    moveTo({x, y});
}

// Replays the other path through moveTo, lineTo and the rest, so the same checks apply: segments
// the matrix makes non-finite are dropped, and a segment after a close gets its Move.
void Path::append(const Path& other, const Matrix& m) {
    std::size_t i = 0;
    for (Verb v : other.verbs_) {
        switch (v) {
            case Verb::Move: moveTo(m.map(other.points_[i++])); break;
            case Verb::Line: lineTo(m.map(other.points_[i++])); break;
            case Verb::Quad: quadTo(m.map(other.points_[i]), m.map(other.points_[i + 1])); i += 2; break;
            case Verb::Cubic:
                cubicTo(m.map(other.points_[i]), m.map(other.points_[i + 1]), m.map(other.points_[i + 2]));
                i += 3;
                break;
            case Verb::Close: close(); break;
        }
    }
}

// The box covers control points too, so it can be larger than the curve itself; returns false when
// the path has no points.
bool Path::bounds(Point& min, Point& max) const {
    if (points_.empty()) return false;
    min = max = points_.front();
    for (const Point& p : points_) {
        min = {std::min(min.x, p.x), std::min(min.y, p.y)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y)};
    }
    return true;
}

std::vector<Contour> Flatten(const Path& path, const Matrix& m, double tolerance) {
    std::vector<Contour> out;
    // The floor keeps the piece counts below from dividing by zero.
    tolerance = std::max(tolerance, 1e-6);
    constexpr int kMaxPieces = 4096;
    const auto& pts = path.points();
    std::size_t i = 0;
    Point last{};
    // Gives the open contour, starting one at the last point if a segment comes before any Move.
    auto contour = [&]() -> Contour& {
        if (out.empty()) out.push_back({{last}, false});
        return out.back();
    };
    for (Path::Verb v : path.verbs()) {
        switch (v) {
            case Path::Verb::Move:
                last = m.map(pts[i++]);
                out.push_back({{last}, false});
                break;
            case Path::Verb::Line:
                last = m.map(pts[i++]);
                contour().points.push_back(last);
                break;
            case Path::Verb::Quad: {
                const Point p0 = last, c = m.map(pts[i]), p = m.map(pts[i + 1]);
                i += 2;
                // dd is the second difference of the control points; a chord over 1/n of the curve
                // strays at most dd / (4n²), hence this n. Example: (0, 0), (50, 100), (100, 0)
                // give dd = 200 and, at tolerance 0.05, n = ceil(√1000) = 32.
                const double dd = Length(p0 - c * 2 + p);
                const int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(dd / (4 * tolerance)))), 1, kMaxPieces);
                Contour& ct = contour();
                for (int k = 1; k <= n; ++k) {
                    const double t = static_cast<double>(k) / n, u = 1 - t;
                    ct.points.push_back(p0 * (u * u) + c * (2 * u * t) + p * (t * t));
                }
                last = p;
                break;
            }
            case Path::Verb::Cubic: {
                const Point p0 = last, c1 = m.map(pts[i]), c2 = m.map(pts[i + 1]), p = m.map(pts[i + 2]);
                i += 3;
                // For a cubic the bound is 3 dd / (4n²), with dd the larger of the two second
                // differences.
                const double dd = std::max(Length(p0 - c1 * 2 + c2), Length(c1 - c2 * 2 + p));
                const int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(3 * dd / (4 * tolerance)))), 1, kMaxPieces);
                Contour& ct = contour();
                for (int k = 1; k <= n; ++k) {
                    const double t = static_cast<double>(k) / n, u = 1 - t;
                    ct.points.push_back(p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + p * (t * t * t));
                }
                last = p;
                break;
            }
            case Path::Verb::Close:
                // Close marks the contour closed and returns the pen to its first point, where the
                // next segment begins after the Move that ensureStart inserts.
                if (!out.empty()) {
                    out.back().closed = true;
                    last = out.back().points.front();
                }
                break;
        }
    }
    // Points that the transform made infinite end their contour's use.
    std::erase_if(out, [](const Contour& c) {
        for (const Point& p : c.points)
            if (!Finite(p)) return true;
        return false;
    });
    return out;
}

}  // namespace pellium::draw
