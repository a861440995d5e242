// Ring tests. Orientation is decided exactly: a floating-point determinant
// when it is clearly away from zero, otherwise the exact sum of its six
// products (each split into a rounded product and its exact error).
#include <algorithm>
#include <cmath>

#include "cells/ringcheck.h"

namespace cells {

namespace {

// Adds t to the expansion (components of increasing magnitude, no overlap).
void growExpansion(std::vector<double>* e, double t) {
    size_t out = 0;
    for (double c : *e) {
        double s = t + c;
        double bv = s - t;
        double err = (t - (s - bv)) + (c - bv);
        t = s;
        if (err != 0) (*e)[out++] = err;
    }
    e->resize(out);
    if (t != 0) e->push_back(t);
}

int exactOrientation(Vec2 o, Vec2 a, Vec2 b) {
    // (a - o) x (b - o) = ax*by - ax*oy - ox*by - ay*bx + ay*ox + oy*bx
    const double f[6][2] = {{a.x, b.y}, {-a.x, o.y}, {-o.x, b.y}, {-a.y, b.x}, {a.y, o.x}, {o.y, b.x}};
    std::vector<double> e;
    for (const auto& p : f) {
        double prod = p[0] * p[1];
        growExpansion(&e, std::fma(p[0], p[1], -prod));
        growExpansion(&e, prod);
    }
    return e.empty() ? 0 : (e.back() > 0 ? 1 : -1);
}

// Whether q, on the line through a and b, lies on the segment a-b.
bool withinBox(Vec2 a, Vec2 b, Vec2 q) {
    return std::min(a.x, b.x) <= q.x && q.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= q.y &&
           q.y <= std::max(a.y, b.y);
}

// Whether the segments p1-p2 and q1-q2 have a point in common.
bool segmentsMeet(Vec2 p1, Vec2 p2, Vec2 q1, Vec2 q2) {
    int o1 = orientation(p1, p2, q1), o2 = orientation(p1, p2, q2);
    int o3 = orientation(q1, q2, p1), o4 = orientation(q1, q2, p2);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    return (o1 == 0 && withinBox(p1, p2, q1)) || (o2 == 0 && withinBox(p1, p2, q2)) ||
           (o3 == 0 && withinBox(q1, q2, p1)) || (o4 == 0 && withinBox(q1, q2, p2));
}

// Whether the ring turns left at every point and winds once around.
bool strictlyConvex(const std::vector<Vec2>& r) {
    size_t n = r.size();
    double turning = 0;
    for (size_t i = 0; i < n; ++i) {
        Vec2 a = r[i], b = r[(i + 1) % n], c = r[(i + 2) % n];
        if (orientation(a, b, c) <= 0) return false;
        double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
        turning += std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    }
    const double fullTurn = 2 * std::acos(-1.0);
    return std::fabs(turning - fullTurn) < 1;
}

}  // namespace

int orientation(Vec2 o, Vec2 a, Vec2 b) {
    double l = (a.x - o.x) * (b.y - o.y), r = (a.y - o.y) * (b.x - o.x);
    double det = l - r;
    double bound = 3.3306690738754716e-16 * (std::fabs(l) + std::fabs(r));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    return exactOrientation(o, a, b);
}

double ringArea2(const std::vector<Vec2>& r) {
    double s = 0;
    for (size_t i = 0, n = r.size(); i < n; ++i) {
        const Vec2& p = r[i];
        const Vec2& q = r[(i + 1) % n];
        s += p.x * q.y - q.x * p.y;
    }
    return s;
}

bool ringIsSimple(const std::vector<Vec2>& r) {
    size_t n = r.size();
    if (n < 3) return false;
    if (strictlyConvex(r)) return true;
    for (size_t i = 0; i < n; ++i) {
        Vec2 a = r[i], b = r[(i + 1) % n], c = r[(i + 2) % n];
        if (a.x == b.x && a.y == b.y) return false;
        // The next edge must not run back along this one.
        if (orientation(a, b, c) == 0 && (c.x - b.x) * (a.x - b.x) + (c.y - b.y) * (a.y - b.y) > 0)
            return false;
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;  // neighbours across the start
            if (segmentsMeet(r[i], r[i + 1], r[j], r[(j + 1) % n])) return false;
        }
    return true;
}

bool ringCovers(const std::vector<Vec2>& r, Vec2 p, double tol) {
    bool inside = false;
    for (size_t i = 0, n = r.size(); i < n; ++i) {
        Vec2 a = r[i], b = r[(i + 1) % n];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
        double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? std::min(1.0, std::max(0.0, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2)) : 0;
        if (std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y) <= tol) return true;
    }
    return inside;
}

}  // namespace cells
