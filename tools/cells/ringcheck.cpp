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

using Expansion = std::vector<double>;

// a - b exactly, as an expansion.
Expansion twoDiff(double a, double b) {
    double s = a - b;
    double bv = a - s;
    double av = s + bv;
    double err = (a - av) + (bv - b);
    Expansion e;
    if (err != 0) e.push_back(err);
    if (s != 0) e.push_back(s);
    return e;
}

Expansion sum(Expansion e, const Expansion& f, double sign = 1) {
    for (double c : f) growExpansion(&e, sign * c);
    return e;
}

Expansion product(const Expansion& e, const Expansion& f) {
    Expansion r;
    for (double a : e)
        for (double b : f) {
            double p = a * b;
            growExpansion(&r, std::fma(a, b, -p));
            growExpansion(&r, p);
        }
    return r;
}

int exactInCircle(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    Expansion adx = twoDiff(a.x, d.x), ady = twoDiff(a.y, d.y);
    Expansion bdx = twoDiff(b.x, d.x), bdy = twoDiff(b.y, d.y);
    Expansion cdx = twoDiff(c.x, d.x), cdy = twoDiff(c.y, d.y);
    Expansion alift = sum(product(adx, adx), product(ady, ady));
    Expansion blift = sum(product(bdx, bdx), product(bdy, bdy));
    Expansion clift = sum(product(cdx, cdx), product(cdy, cdy));
    Expansion bc = sum(product(bdx, cdy), product(cdx, bdy), -1);
    Expansion ca = sum(product(cdx, ady), product(adx, cdy), -1);
    Expansion ab = sum(product(adx, bdy), product(bdx, ady), -1);
    Expansion det = sum(sum(product(alift, bc), product(blift, ca)), product(clift, ab));
    return det.empty() ? 0 : (det.back() > 0 ? 1 : -1);
}

Expansion orientationExpansion(Vec2 o, Vec2 a, Vec2 b) {
    // (a - o) x (b - o) = ax*by - ax*oy - ox*by - ay*bx + ay*ox + oy*bx
    const double f[6][2] = {{a.x, b.y}, {-a.x, o.y}, {-o.x, b.y}, {-a.y, b.x}, {a.y, o.x}, {o.y, b.x}};
    std::vector<double> e;
    for (const auto& p : f) {
        double prod = p[0] * p[1];
        growExpansion(&e, std::fma(p[0], p[1], -prod));
        growExpansion(&e, prod);
    }
    return e;
}

int exactOrientation(Vec2 o, Vec2 a, Vec2 b) {
    Expansion e = orientationExpansion(o, a, b);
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

// Whether the ring turns left at every point and winds once around: with
// every turn left (and so less than a half turn), the edge directions pass
// the direction of +x once for every turn around.
bool strictlyConvex(const std::vector<Vec2>& r) {
    size_t n = r.size();
    int turns = 0;
    for (size_t i = 0; i < n; ++i) {
        Vec2 a = r[i], b = r[(i + 1) % n], c = r[(i + 2) % n];
        if (orientation(a, b, c) <= 0) return false;
        double uy = b.y - a.y, vy = c.y - b.y;
        if (uy < 0 && vy >= 0) ++turns;
    }
    return turns == 1;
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

double orientationValue(Vec2 o, Vec2 a, Vec2 b) {
    double l = (a.x - o.x) * (b.y - o.y), r = (a.y - o.y) * (b.x - o.x);
    double det = l - r;
    // Far from zero the rounded determinant is good to a few units in its
    // last places; near it, the exact sum decides.
    if (std::fabs(det) > 1e-3 * (std::fabs(l) + std::fabs(r))) return det;
    Expansion e = orientationExpansion(o, a, b);
    double v = 0;
    for (double c : e) v += c;
    return v;
}

int inCircle(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    double adx = a.x - d.x, ady = a.y - d.y, bdx = b.x - d.x, bdy = b.y - d.y, cdx = c.x - d.x,
           cdy = c.y - d.y;
    double bc = bdx * cdy - cdx * bdy, ca = cdx * ady - adx * cdy, ab = adx * bdy - bdx * ady;
    double alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy, clift = cdx * cdx + cdy * cdy;
    double det = alift * bc + blift * ca + clift * ab;
    double permanent = (std::fabs(bdx * cdy) + std::fabs(cdx * bdy)) * alift +
                       (std::fabs(cdx * ady) + std::fabs(adx * cdy)) * blift +
                       (std::fabs(adx * bdy) + std::fabs(bdx * ady)) * clift;
    double bound = 1.1102230246251577e-15 * permanent;
    if (det > bound) return 1;
    if (-det > bound) return -1;
    return exactInCircle(a, b, c, d);
}

double ringArea2(const std::vector<Vec2>& r) {
    // About the first point, so that the products are of the ring's size and
    // not of its distance from (0, 0).
    if (r.empty()) return 0;
    Vec2 o = r[0];
    double s = 0;
    for (size_t i = 1; i + 1 < r.size(); ++i) {
        double px = r[i].x - o.x, py = r[i].y - o.y, qx = r[i + 1].x - o.x, qy = r[i + 1].y - o.y;
        s += px * qy - qx * py;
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
    size_t n = r.size();
    for (size_t i = 0; i < n; ++i) {
        Vec2 a = r[i], b = r[(i + 1) % n];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    if (inside) return true;
    for (size_t i = 0; i < n; ++i) {
        Vec2 a = r[i], b = r[(i + 1) % n];
        double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? std::min(1.0, std::max(0.0, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2)) : 0;
        if (std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y) <= tol) return true;
    }
    return false;
}

}  // namespace cells
