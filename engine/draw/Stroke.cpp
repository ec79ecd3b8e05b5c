/*
 * Builds the polygons that fill a stroke, and cuts contours into dashes. Dash walks each polyline
 * against an even-length pattern and returns the on stretches as open contours. StrokePolygons
 * then takes each contour and gives a rectangle per segment, a piece per join and a piece per end
 * cap. Every piece goes out as its own polygon through Emit, turned to a positive signed area, so
 * overlapping pieces add up rather than cancel when their windings are summed.
 */
#include "engine/draw/Stroke.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pellium::draw {

namespace {

// Shoelace formula; its sign gives the polygon's winding direction.
double SignedArea(const std::vector<Point>& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) a += Cross(p[i], p[(i + 1) % p.size()]);
    return a / 2;
}

void Emit(std::vector<std::vector<Point>>& out, std::vector<Point> poly) {
    if (poly.size() < 3) return;
    if (SignedArea(poly) < 0) std::reverse(poly.begin(), poly.end());
    out.push_back(std::move(poly));
}

// Picks the angle step whose chord strays from the circle by the tolerance, since the sagitta is
// r(1 - cos(step/2)). For example, r = 10 and tolerance 0.1 give a step of 2·acos(0.99), about
// 0.283 rad, so a full circle takes 23 steps.
int ArcSteps(double radius, double sweep, double tolerance) {
    // Arcs no bigger than the tolerance still get one step per quarter turn, so a full circle gets
    // 4.
    if (radius <= tolerance) return std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2))));
    const double step = 2 * std::acos(std::clamp(1 - tolerance / radius, -1.0, 1.0));
    return std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / std::max(step, 1e-3))), 1, 1024);
}

// The points of an arc around `c` from angle a0 through `sweep`, ends included.
void ArcPoints(std::vector<Point>& poly, Point c, double r, double a0, double sweep, double tolerance) {
    // Pushes n + 1 points, so both ends of the arc are present.
    const int n = ArcSteps(r, sweep, tolerance);
    for (int i = 0; i <= n; ++i) {
        const double a = a0 + sweep * i / n;
        poly.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
}

}  // namespace

std::vector<Contour> Dash(const std::vector<Contour>& contours, const std::vector<double>& dashes, double offset,
                          std::size_t maxDashes) {
    // An empty pattern, a negative or non-finite entry, a zero total or a non-finite offset leaves
    // the contours undashed.
    if (dashes.empty()) return contours;
    std::vector<double> pattern = dashes;
    for (double d : pattern)
        if (!std::isfinite(d) || d < 0) return contours;
    // An odd pattern is doubled, e.g. [5, 3, 2] becomes [5, 3, 2, 5, 3, 2], so even indices are
    // always dashes.
    if (pattern.size() % 2) pattern.insert(pattern.end(), dashes.begin(), dashes.end());
    const double total = std::accumulate(pattern.begin(), pattern.end(), 0.0);
    if (!(total > 0) || !std::isfinite(offset)) return contours;
    std::vector<Contour> out;
    std::size_t made = 0;
    for (const Contour& c : contours) {
        std::vector<Point> pts = c.points;
        // Repeats the first point so that the closing segment is dashed too; the dashes come out
        // open.
        if (c.closed && !pts.empty()) pts.push_back(pts.front());
        // Where in the pattern the contour starts: each subpath starts it afresh.
        double phase = std::fmod(offset, total);
        // A negative offset wraps around, e.g. -2 with a total of 10 gives phase 8.
        if (phase < 0) phase += total;
        std::size_t index = 0;
        // A dash of zero length at the very start still shows (as a dot with round caps).
        while (phase > pattern[index] || (phase == pattern[index] && pattern[index] > 0)) {
            phase -= pattern[index];
            index = (index + 1) % pattern.size();
        }
        double left = pattern[index] - phase;  // of the current dash or gap
        bool on = index % 2 == 0;
        Contour current;
        if (on && !pts.empty()) current.points.push_back(pts.front());
        for (std::size_t i = 0; i + 1 < pts.size() && made < maxDashes; ++i) {
            Point a = pts[i];
            const Point b = pts[i + 1];
            double seg = Length(b - a);
            // Strictly greater, so an entry that ends exactly on a vertex carries on into the next
            // segment.
            while (seg > left && made < maxDashes) {
                const Point p = a + (b - a) * (left / seg);
                if (on) {
                    current.points.push_back(p);
                    out.push_back(std::move(current));
                    ++made;
                    current = Contour{};
                } else {
                    // The gap ends at p, so the next dash starts there.
                    current.points.push_back(p);
                }
                seg -= left;
                a = p;
                index = (index + 1) % pattern.size();
                left = pattern[index];
                on = !on;
                if (!on) current.points.clear();
            }
            // The rest of the segment is used up from the current entry.
            left -= seg;
            if (on) current.points.push_back(b);
        }
        // The last dash ends with the contour; a dash holding just its start point is dropped.
        if (on && current.points.size() > 1) out.push_back(std::move(current));
    }
    return out;
}

std::vector<std::vector<Point>> StrokePolygons(const std::vector<Contour>& input, const StrokeStyle& style,
                                               double tolerance) {
    std::vector<std::vector<Point>> out;
    const double hw = style.width / 2;
    // A zero, negative, NaN or infinite width strokes nothing.
    if (!(hw > 0) || !std::isfinite(hw)) return out;
    // Keeps the tolerance in proportion to the width, so very wide strokes do not get needlessly
    // fine arcs.
    tolerance = std::max(tolerance, hw * 1e-4);
    for (const Contour& raw : input) {
        // Consecutive repeated points give no direction: dropped.
        std::vector<Point> p;
        for (const Point& q : raw.points)
            if (p.empty() || Length(q - p.back()) > 1e-9 * std::max(1.0, hw)) p.push_back(q);
        bool closed = raw.closed;
        // A closed contour that repeats its first point at the end drops the copy, so the closing
        // segment is not of zero length.
        if (closed && p.size() > 1 && Length(p.back() - p.front()) <= 1e-9 * std::max(1.0, hw)) p.pop_back();
        if (p.empty()) continue;
        if (p.size() == 1) {
            // A subpath of zero length shows its caps alone, turned along the x axis.
            const Point c = p.front();
            // Uses raw.closed: a closed subpath of one point shows nothing, and butt caps show
            // nothing either.
            if (style.cap == LineCap::Round && !raw.closed) {
                std::vector<Point> disc;
                ArcPoints(disc, c, hw, 0, 2 * kPi, tolerance);
                Emit(out, std::move(disc));
            } else if (style.cap == LineCap::Square && !raw.closed) {
                Emit(out, {{c.x - hw, c.y - hw}, {c.x + hw, c.y - hw}, {c.x + hw, c.y + hw}, {c.x - hw, c.y + hw}});
            }
            continue;
        }
        // A closed two-point contour becomes an open a, b, a, so it is stroked out and back, with
        // a reversal join at b and caps at a.
        if (closed && p.size() == 2) closed = false, p.push_back(p.front());
        const std::size_t segs = closed ? p.size() : p.size() - 1;
        // The length is never zero here, since points closer than the dedup distance were dropped.
        auto dirOf = [&](std::size_t i) {
            const Point d = p[(i + 1) % p.size()] - p[i];
            return d * (1 / Length(d));
        };
        for (std::size_t i = 0; i < segs; ++i) {
            const Point a = p[i], b = p[(i + 1) % p.size()];
            // n is the left normal scaled to half the width, so each rectangle is exactly the
            // stroke's width across.
            const Point d = dirOf(i), n{-d.y * hw, d.x * hw};
            Emit(out, {a + n, b + n, b - n, a - n});
        }
        // Joins between segment i-1 and i at p[i].
        auto join = [&](std::size_t prev, std::size_t next, Point at) {
            const Point d0 = dirOf(prev), d1 = dirOf(next);
            const double turn = Cross(d0, d1);
            // A straight continuation needs no join; a full reversal (negative dot) still gets
            // one.
            if (std::fabs(turn) < 1e-12 && Dot(d0, d1) > 0) return;
            // The outer side: left normals when turning right, right ones when turning left.
            const double side = turn > 0 ? -1 : 1;
            const Point n0{-d0.y * hw * side, d0.x * hw * side}, n1{-d1.y * hw * side, d1.x * hw * side};
            if (style.join == LineJoin::Round) {
                std::vector<Point> pie{at};
                // A pie wedge from the vertex, running between the two outer normals the short way
                // round.
                const double a0 = std::atan2(n0.y, n0.x);
                double sweep = std::atan2(n1.y, n1.x) - a0;
                while (sweep > kPi) sweep -= 2 * kPi;
                while (sweep < -kPi) sweep += 2 * kPi;
                ArcPoints(pie, at, hw, a0, sweep, tolerance);
                Emit(out, std::move(pie));
                return;
            }
            const double cosTheta = std::clamp(Dot(d0, d1), -1.0, 1.0);
            // The miter's length over the stroke's width is 1 / sin(half the angle between the segments).
            const double sinHalf = std::sqrt((1 + cosTheta) / 2);
            if (style.join == LineJoin::Miter && sinHalf > 1e-9 && 1 / sinHalf <= style.miterLimit) {
                const Point bis = n0 + n1;
                const double len = Length(bis);
                // The normals cancel on a full reversal, which leaves no bisector and falls
                // through to the bevel.
                if (len > 1e-12) {
                    const Point tip = at + bis * ((hw / sinHalf) / len);
                    Emit(out, {at, at + n0, tip, at + n1});
                    return;
                }
            }
            // A bevel triangle, used for Bevel joins and for miters past the limit.
            Emit(out, {at, at + n0, at + n1});
        };
        // Interior vertices only; a closed contour also joins its last segment into the first at
        // p[0].
        for (std::size_t i = 1; i < segs; ++i) join(i - 1, i, p[i]);
        if (closed) join(segs - 1, 0, p[0]);
        if (closed) continue;
        auto cap = [&](Point at, Point d) {  // d points out of the line
            const Point n{-d.y * hw, d.x * hw};
            if (style.cap == LineCap::Square) {
                Emit(out, {at + n, at + n + d * hw, at - n + d * hw, at - n});
            } else if (style.cap == LineCap::Round) {
                std::vector<Point> half;
                // Sweeps -π from the left normal and passes through d, so the half disc lies
                // beyond the end of the line.
                ArcPoints(half, at, hw, std::atan2(n.y, n.x), -kPi, tolerance);
                Emit(out, std::move(half));
            }
        };
        // The start cap faces backwards along the first segment.
        cap(p.front(), dirOf(0) * -1);
        cap(p.back(), dirOf(segs - 1));
    }
    return out;
}

}  // namespace pellium::draw
