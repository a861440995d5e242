// The Delaunay triangulation by insertion (the cavity of the triangles
// whose circles hold the new point, retriangulated from it), with a vertex
// at infinity closing the hull, points inserted along a Hilbert curve and
// located by a walk; then its dual.
#include "cells/delaunay.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "cells/ringcheck.h"

namespace cells {

namespace {

// Turns a point set into Voronoi vertices and edges. exactVoronoi orders the points so that
// successive ones lie close together, starts a Triangulation from three that are not on one line
// and inserts the others, each walk starting from a triangle that the insertion before it made.
// The finite triangles then become vertices, Classes joining those that must be one, and the sides
// between them become edges, or rays on the hull. Points all on one line skip the triangulation
// and give whole lines without vertices.
constexpr int32_t kInfinite = -1;

// Edge k runs from v[(k + 1) % 3] to v[(k + 2) % 3]; the neighbour holds it in the opposite
// direction.
struct Tri {
    int32_t v[3];  // counterclockwise; kInfinite for the vertex at infinity
    int32_t n[3];  // the neighbour across the edge opposite v[k]
};

// Position of (x, y) on the Hilbert curve through a 2^16 by 2^16 grid.
uint64_t hilbertIndex(uint32_t x, uint32_t y) {
    const uint32_t n = 1u << 16;
    uint64_t d = 0;
    for (uint32_t s = n / 2; s > 0; s /= 2) {
        uint32_t rx = (x & s) > 0, ry = (y & s) > 0;
        // The quadrants (rx, ry) are visited in the order (0,0), (0,1), (1,1), (1,0), numbered 0
        // to 3, so that consecutive ones share a side.
        d += static_cast<uint64_t>(s) * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            // Turns the quadrant so that its part of the curve joins the next. Only bits below s
            // are read from here on, so flipping against the full n - 1 is enough.
            if (rx == 1) x = n - 1 - x, y = n - 1 - y;
            std::swap(x, y);
        }
    }
    return d;
}

// The slots of t, alive, inCavity and tested correspond and grow together in make. Between
// insertions every edge has a neighbour, since triangles at infinity close the hull.
struct Triangulation {
    const std::vector<Vec2>& p;
    std::vector<Tri> t;
    std::vector<char> alive;
    std::vector<int32_t> freeSlots;
    // Stamps: a mark counts only while it equals now, so nothing is cleared between insertions.
    std::vector<uint32_t> inCavity, tested;
    uint32_t now = 0;
    uint32_t rng = 2463534242u;
    int32_t last = 0;
    struct Boundary {
        int32_t a, b, outside;
    };
    std::vector<int32_t> cavity;
    std::vector<Boundary> boundary;
    // By vertex + 1: the new triangle whose outer edge starts, or ends, there.
    std::vector<int32_t> startsAt, endsAt;

    explicit Triangulation(const std::vector<Vec2>& pts)
        : p(pts), startsAt(pts.size() + 1, -1), endsAt(pts.size() + 1, -1) {}

    static int infiniteAt(const Tri& r) { return r.v[0] < 0 ? 0 : r.v[1] < 0 ? 1 : r.v[2] < 0 ? 2 : -1; }

    // Reuses a freed slot before growing. Growing can move t, so no reference into it may be held
    // across this call; the caller must link the neighbours.
    int32_t make(int32_t a, int32_t b, int32_t c) {
        int32_t i;
        if (!freeSlots.empty()) {
            i = freeSlots.back();
            freeSlots.pop_back();
        } else {
            i = static_cast<int32_t>(t.size());
            t.push_back(Tri{});
            alive.push_back(0);
            inCavity.push_back(0);
            tested.push_back(0);
        }
        t[i] = Tri{{a, b, c}, {-1, -1, -1}};
        alive[i] = 1;
        return i;
    }

    uint32_t random() {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return rng;
    }

    // Whether q lies inside the circle of triangle i (for a triangle with
    // the vertex at infinity: beyond its hull edge, or on that edge between
    // its ends).
    bool conflict(int32_t i, Vec2 q) const {
        const Tri& r = t[i];
        int k = infiniteAt(r);
        // A point exactly on the circle is no conflict; such triangles stay separate here and are
        // joined in the dual.
        if (k < 0) return inCircle(p[r.v[0]], p[r.v[1]], p[r.v[2]], q) > 0;
        Vec2 a = p[r.v[(k + 1) % 3]], b = p[r.v[(k + 2) % 3]];
        int o = orientation(a, b, q);
        if (o != 0) return o > 0;
        if (a.x != b.x) return q.x > std::min(a.x, b.x) && q.x < std::max(a.x, b.x);
        return q.y > std::min(a.y, b.y) && q.y < std::max(a.y, b.y);
    }

    // A triangle that holds q, or one with the vertex at infinity whose hull
    // edge q lies beyond.
    int32_t locate(Vec2 q) {
        int32_t i = last;
        if (!alive[i]) i = 0;
        while (!alive[i]) ++i;
        int k = infiniteAt(t[i]);
        // Steps across the hull edge to the finite triangle behind it, because the walk ends at
        // the first infinite one it meets.
        if (k >= 0) i = t[i].n[k];
        for (;;) {
            const Tri& r = t[i];
            if (infiniteAt(r) >= 0) return i;
            // Drawing the first edge at random keeps the walk from repeating one fixed turn around
            // a ring of triangles.
            uint32_t start = random() % 3;
            bool moved = false;
            for (uint32_t j = 0; j < 3 && !moved; ++j) {
                int e = static_cast<int>((start + j) % 3);
                if (orientation(p[r.v[(e + 1) % 3]], p[r.v[(e + 2) % 3]], q) < 0) {
                    i = r.n[e];
                    moved = true;
                }
            }
            if (!moved) return i;
        }
    }

    void insert(int32_t qi) {
        Vec2 q = p[qi];
        int32_t start = locate(q);
        ++now;
        cavity.clear();
        boundary.clear();
        // The located triangle joins the cavity untested; the others are reached from it through
        // neighbours in conflict.
        inCavity[start] = now;
        cavity.push_back(start);
        for (size_t h = 0; h < cavity.size(); ++h) {
            int32_t i = cavity[h];
            for (int k = 0; k < 3; ++k) {
                int32_t u = t[i].n[k];
                if (inCavity[u] == now) continue;
                if (tested[u] != now && conflict(u, q)) {
                    inCavity[u] = now;
                    cavity.push_back(u);
                    continue;
                }
                // A rejected triangle may touch the cavity along several edges: the stamp saves
                // testing it again, but each edge still enters the boundary.
                tested[u] = now;
                boundary.push_back(Boundary{t[i].v[(k + 1) % 3], t[i].v[(k + 2) % 3], u});
            }
        }
        // Freed before make runs, so that the new triangles fill these slots first. A cavity of
        // one triangle frees one slot and makes three triangles.
        for (int32_t i : cavity) {
            alive[i] = 0;
            freeSlots.push_back(i);
        }
        std::vector<int32_t> made;
        made.reserve(boundary.size());
        for (const Boundary& e : boundary) {
            int32_t nt = make(e.a, e.b, qi);
            t[nt].n[2] = e.outside;
            // The outside triangle holds the edge as b -> a.
            Tri& o = t[e.outside];
            for (int k = 0; k < 3; ++k)
                if (o.v[(k + 1) % 3] == e.b && o.v[(k + 2) % 3] == e.a) o.n[k] = nt;
            startsAt[e.a + 1] = nt;
            endsAt[e.b + 1] = nt;
            made.push_back(nt);
        }
        for (int32_t nt : made) {
            Tri& r = t[nt];
            // The boundary is a closed loop, so both lookups find a triangle. With edges 4 -> 7, 7
            // -> 2 and 2 -> 4, the triangle on 4 -> 7 gets the one starting at 7 and the one
            // ending at 4.
            r.n[0] = startsAt[r.v[1] + 1];  // across b -> q
            r.n[1] = endsAt[r.v[0] + 1];    // across q -> a
        }
        for (int32_t nt : made) startsAt[t[nt].v[0] + 1] = endsAt[t[nt].v[1] + 1] = -1;
        last = made.front();
        for (int32_t nt : made)
            if (infiniteAt(t[nt]) < 0) last = nt;
    }
};

// The circumcentre of a counterclockwise triangle.
Vec2 circumcentre(Vec2 a, Vec2 b, Vec2 c) {
    // Works on differences from a, so that a large common offset is not squared. For (0,0), (4,0),
    // (0,2): d = 16, b2 = 16, c2 = 4, and the centre is (2, 1).
    double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
    double d = 2 * orientationValue(a, b, c);
    double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    return Vec2{a.x + (cy * b2 - by * c2) / d, a.y + (bx * c2 - cx * b2) / d};
}

// Disjoint sets of triangles. The root is the lowest index of its set, and its centre stands for
// the whole set.
struct Classes {
    std::vector<int32_t> parent;
    explicit Classes(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int32_t find(int32_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    bool unite(int32_t a, int32_t b) {
        a = find(a), b = find(b);
        if (a == b) return false;
        parent[std::max(a, b)] = std::min(a, b);
        return true;
    }
};

}  // namespace

PlaneDiagram exactVoronoi(const std::vector<Vec2>& pts, const std::vector<int32_t>& numbers) {
    PlaneDiagram out;
    size_t n = pts.size();
    if (n < 2) return out;
    auto edgeOf = [&](int32_t a, int32_t b) {
        Vec2 pa = pts[a], pb = pts[b];
        PlaneEdge e;
        e.site[0] = numbers[a];
        e.site[1] = numbers[b];
        e.vertex[0] = e.vertex[1] = kNoVertex;
        // b - a turned clockwise: along dir, site[0] lies on the right and site[1] on the left.
        e.dir = Vec2{pb.y - pa.y, pa.x - pb.x};
        e.through = Vec2{pa.x / 2 + pb.x / 2, pa.y / 2 + pb.y / 2};
        return e;
    };
    // Insertion order along a Hilbert curve over the points' extent.
    double x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
    for (const Vec2& q : pts)
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    // Scales each axis to 0..65535; an axis without extent maps to 0 instead of dividing by zero.
    double sx = x1 > x0 ? 65535 / (x1 - x0) : 0, sy = y1 > y0 ? 65535 / (y1 - y0) : 0;
    std::vector<std::pair<uint64_t, int32_t>> keyed(n);
    for (size_t i = 0; i < n; ++i)
        keyed[i] = {hilbertIndex(static_cast<uint32_t>((pts[i].x - x0) * sx),
                                 static_cast<uint32_t>((pts[i].y - y0) * sy)),
                    static_cast<int32_t>(i)};
    std::sort(keyed.begin(), keyed.end());
    std::vector<int32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = keyed[i].second;

    int32_t a = order[0], b = order[1];
    size_t third = 2;
    while (third < n && orientation(pts[a], pts[b], pts[order[third]]) == 0) ++third;
    if (third == n) {
        // All on one line: the cells are strips between the bisectors of
        // neighbours along it.
        std::vector<int32_t> along(order);
        std::sort(along.begin(), along.end(), [&](int32_t i, int32_t j) {
            return pts[i].x < pts[j].x || (pts[i].x == pts[j].x && pts[i].y < pts[j].y);
        });
        // Sites at x = 0, 2 and 6 on a level line give bisectors through x = 1 and x = 4.
        for (size_t i = 0; i + 1 < n; ++i) out.edges.push_back(edgeOf(along[i], along[i + 1]));
        return out;
    }
    int32_t c = order[third];
    if (orientation(pts[a], pts[b], pts[c]) < 0) std::swap(a, b);
    Triangulation tr(pts);
    tr.make(a, b, c);
    // Each hull edge is reversed here, so that a positive orientation in conflict means outside
    // the hull.
    tr.make(c, b, kInfinite);
    tr.make(a, c, kInfinite);
    tr.make(b, a, kInfinite);
    // Links the four triangles, in slots 0 to 3, wherever one holds an edge that another holds
    // reversed.
    for (int32_t i = 0; i < 4; ++i)
        for (int ki = 0; ki < 3; ++ki)
            for (int32_t j = 0; j < 4; ++j)
                for (int kj = 0; kj < 3; ++kj) {
                    const Tri& r = tr.t[i];
                    const Tri& s = tr.t[j];
                    if (i != j && r.v[(ki + 1) % 3] == s.v[(kj + 2) % 3] &&
                        r.v[(ki + 2) % 3] == s.v[(kj + 1) % 3])
                        tr.t[i].n[ki] = j;
                }
    // Starts at 2 again: points passed over in the search for the third still have to be inserted.
    for (size_t i = 2; i < n; ++i)
        if (i != third) tr.insert(order[i]);

    // The dual. Triangles on one circle are one vertex; so is an edge whose
    // rounded ends come out in the wrong order.
    size_t nt = tr.t.size();
    std::vector<Vec2> centre(nt, Vec2{0, 0});
    for (size_t i = 0; i < nt; ++i) {
        const Tri& r = tr.t[i];
        if (tr.alive[i] && Triangulation::infiniteAt(r) < 0)
            centre[i] = circumcentre(pts[r.v[0]], pts[r.v[1]], pts[r.v[2]]);
    }
    Classes cls(nt);
    auto finite = [&](int32_t i) { return tr.alive[i] && Triangulation::infiniteAt(tr.t[i]) < 0; };
    for (int32_t i = 0; i < static_cast<int32_t>(nt); ++i) {
        if (!finite(i)) continue;
        const Tri& r = tr.t[i];
        for (int k = 0; k < 3; ++k) {
            int32_t u = r.n[k];
            if (u < i || !finite(u)) continue;
            const Tri& s = tr.t[u];
            // m is the corner of u opposite the shared edge, the one point not already on the
            // circle of i.
            int m = s.n[0] == i ? 0 : s.n[1] == i ? 1 : 2;
            // The two triangles of a unit square meet this test and become one vertex, so its
            // diagonal gives no edge.
            if (inCircle(pts[r.v[0]], pts[r.v[1]], pts[r.v[2]], pts[s.v[m]]) == 0) cls.unite(i, u);
        }
    }
    // A merge moves a vertex to its root's centre, which can reverse other edges, so the edges are
    // gone through again until nothing merges, at most 64 times.
    for (int pass = 0; pass < 64; ++pass) {
        bool merged = false;
        for (int32_t i = 0; i < static_cast<int32_t>(nt); ++i) {
            if (!finite(i)) continue;
            const Tri& r = tr.t[i];
            for (int k = 0; k < 3; ++k) {
                int32_t u = r.n[k];
                if (u < i || !finite(u)) continue;
                int32_t ci = cls.find(i), cu = cls.find(u);
                if (ci == cu) continue;
                Vec2 pa = pts[r.v[(k + 1) % 3]], pb = pts[r.v[(k + 2) % 3]];
                Vec2 e0 = centre[ci], e1 = centre[cu];
                double along = (e1.x - e0.x) * (pb.y - pa.y) - (e1.y - e0.y) * (pb.x - pa.x);
                // Written with a negation so that a zero length or a NaN merges too. unite stands
                // first because || would skip it once merged is true.
                if (!(along > 0)) merged = cls.unite(ci, cu) || merged;
            }
        }
        if (!merged) break;
    }
    std::vector<int32_t> vertexOf(nt, kNoVertex);
    for (int32_t i = 0; i < static_cast<int32_t>(nt); ++i) {
        if (!finite(i)) continue;
        int32_t root = cls.find(i);
        if (vertexOf[root] == kNoVertex) {
            vertexOf[root] = static_cast<int32_t>(out.vertices.size());
            out.vertices.push_back(centre[root]);
        }
        vertexOf[i] = vertexOf[root];
    }
    for (int32_t i = 0; i < static_cast<int32_t>(nt); ++i) {
        if (!finite(i)) continue;
        const Tri& r = tr.t[i];
        for (int k = 0; k < 3; ++k) {
            int32_t u = r.n[k];
            bool hull = !finite(u);
            // A side between finite triangles is taken once, from the lower index, and dropped
            // when both ends are one vertex. Hull sides are always kept.
            if (!hull && (u < i || vertexOf[u] == vertexOf[i])) continue;
            PlaneEdge e = edgeOf(r.v[(k + 1) % 3], r.v[(k + 2) % 3]);
            // The corners run counterclockwise, so dir points out of triangle i: it is the start,
            // and a hull edge runs on without an end.
            e.vertex[0] = vertexOf[i];
            e.vertex[1] = hull ? kNoVertex : vertexOf[u];
            out.edges.push_back(e);
        }
    }
    return out;
}

}  // namespace cells
