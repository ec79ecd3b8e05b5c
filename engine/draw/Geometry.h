// Points and affine matrices in the drawing backend's double precision.
#pragma once

#include <cmath>
#include <optional>

namespace pellium::draw {

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
inline double Dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline double Cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
inline double Length(Point a) { return std::hypot(a.x, a.y); }
inline bool Finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// x' = a x + c y + e, y' = b x + d y + f (the canvas and SVG order of the six numbers).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    Point map(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // Maps a direction: no translation.
    Point mapVector(Point p) const { return {a * p.x + c * p.y, b * p.x + d * p.y}; }
    double determinant() const { return a * d - b * c; }
    // How much lengths grow, on the whole: what flattening tolerances divide by.
    double scale() const { return std::sqrt(std::fabs(determinant())); }
    bool finite() const {
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
               std::isfinite(f);
    }
    std::optional<Matrix> inverse() const {
        const double det = determinant();
        if (!std::isfinite(det) || std::fabs(det) < 1e-300) return std::nullopt;
        const Matrix m{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
        if (!m.finite()) return std::nullopt;
        return m;
    }
    static Matrix translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Matrix scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }
    static Matrix rotate(double radians) {
        const double s = std::sin(radians), k = std::cos(radians);
        return {k, s, -s, k, 0, 0};
    }
    friend bool operator==(const Matrix&, const Matrix&) = default;
};

// The product that applies `n` first, then `m`: a transform added to a current one is `ctm * t`.
inline Matrix operator*(const Matrix& m, const Matrix& n) {
    return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b, m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace pellium::draw
