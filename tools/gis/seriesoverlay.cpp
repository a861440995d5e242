// Cutting convex cells by an area feature held as a tree of boxes.
#include <algorithm>
#include <cmath>

#include "gis/seriesoverlay.h"

namespace gis {

namespace {

// A leaf holds at most this many vertices, unless the tree is this deep.
constexpr size_t kLeafVertices = 24;
constexpr int kMaxDepth = 24;

using Ring = std::vector<Vec2>;

// Drops repeated points and the middle one of three points on one line
// parallel to an axis: the path changes only on that line, so the winding
// number elsewhere stays. Rings of fewer than three points go.
void tidy(Ring* r) {
    Ring& p = *r;
    size_t n = 0;
    for (const Vec2& v : p) {
        if (n > 0 && p[n - 1].x == v.x && p[n - 1].y == v.y) continue;
        while (n >= 2 && ((p[n - 2].x == p[n - 1].x && p[n - 1].x == v.x) ||
                          (p[n - 2].y == p[n - 1].y && p[n - 1].y == v.y)))
            --n;
        p[n++] = v;
    }
    p.resize(n);
    // The same across the closing point.
    bool changed = true;
    while (changed && p.size() >= 3) {
        changed = false;
        size_t m = p.size();
        const Vec2& a = p[m - 2];
        const Vec2& b = p[m - 1];
        const Vec2& c = p[0];
        if ((b.x == c.x && b.y == c.y) || (a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y)) {
            p.pop_back();
            changed = true;
            continue;
        }
        const Vec2& d = p[1];
        if ((p.back().x == c.x && c.x == d.x) || (p.back().y == c.y && c.y == d.y)) {
            p.erase(p.begin());
            changed = true;
        }
    }
    if (p.size() < 3) p.clear();
}

// The part of ring on the side of x (axis 0) or y (axis 1) = value where
// the coordinate is at most value (below) or at least value.
Ring clipAxis(const Ring& ring, int axis, double value, bool below) {
    Ring out;
    size_t n = ring.size();
    if (n == 0) return out;
    out.reserve(n + 4);
    auto side = [&](const Vec2& p) {
        double c = axis == 0 ? p.x : p.y;
        return below ? value - c : c - value;
    };
    Vec2 prev = ring[n - 1];
    double sp = side(prev);
    for (size_t i = 0; i < n; ++i) {
        const Vec2& cur = ring[i];
        double sc = side(cur);
        if ((sp >= 0) != (sc >= 0)) {
            double t = sp / (sp - sc);
            Vec2 q;
            if (axis == 0) {
                q.x = value;
                q.y = prev.y + t * (cur.y - prev.y);
            } else {
                q.x = prev.x + t * (cur.x - prev.x);
                q.y = value;
            }
            out.push_back(q);
        }
        if (sc >= 0) out.push_back(cur);
        prev = cur;
        sp = sc;
    }
    tidy(&out);
    return out;
}

double cross(const Vec2& a, const Vec2& b, double px, double py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// The part of ring inside the convex counterclockwise cell: clipped by the
// half-plane left of each edge in turn. Returns the area.
double clippedArea(const Ring& ring, const Ring& cell, Ring* a, Ring* b) {
    *a = ring;
    size_t m = cell.size();
    for (size_t e = 0; e < m && !a->empty(); ++e) {
        const Vec2& p0 = cell[e];
        const Vec2& p1 = cell[(e + 1) % m];
        b->clear();
        size_t n = a->size();
        Vec2 prev = (*a)[n - 1];
        double sp = cross(p0, p1, prev.x, prev.y);
        for (size_t i = 0; i < n; ++i) {
            const Vec2& cur = (*a)[i];
            double sc = cross(p0, p1, cur.x, cur.y);
            if ((sp >= 0) != (sc >= 0)) {
                double t = sp / (sp - sc);
                b->push_back(Vec2{prev.x + t * (cur.x - prev.x), prev.y + t * (cur.y - prev.y)});
            }
            if (sc >= 0) b->push_back(cur);
            prev = cur;
            sp = sc;
        }
        std::swap(*a, *b);
        if (a->size() < 3) a->clear();
    }
    return a->empty() ? 0 : doubleArea(*a) / 2;
}

}  // namespace

double doubleArea(const std::vector<Vec2>& ring) {
    double s = 0;
    size_t n = ring.size();
    if (n < 3) return 0;
    // About the first point, so that large coordinates lose fewer digits.
    const Vec2& o = ring[0];
    for (size_t i = 1; i + 1 < n; ++i)
        s += (ring[i].x - o.x) * (ring[i + 1].y - o.y) - (ring[i + 1].x - o.x) * (ring[i].y - o.y);
    return s;
}

struct AreaTree::Node {
    double x0, y0, x1, y1;
    double area = 0;
    std::unique_ptr<Node> lo, hi;
    std::vector<Ring> pieces;  // a leaf's ring pieces
    bool leaf = false;
};

namespace {

// Builds the node of the box for the ring pieces inside it (null when none).
std::unique_ptr<AreaTree::Node> build(std::vector<Ring> pieces, double x0, double y0, double x1, double y1,
                                      int depth) {
    size_t vertices = 0;
    for (const Ring& r : pieces) vertices += r.size();
    if (vertices == 0) return nullptr;
    std::unique_ptr<AreaTree::Node> node(new AreaTree::Node);
    node->x0 = x0, node->y0 = y0, node->x1 = x1, node->y1 = y1;
    bool splitX = x1 - x0 >= y1 - y0;
    double mid = splitX ? (x0 + x1) / 2 : (y0 + y1) / 2;
    bool canSplit = splitX ? (mid > x0 && mid < x1) : (mid > y0 && mid < y1);
    if (vertices <= kLeafVertices || depth >= kMaxDepth || !canSplit) {
        node->leaf = true;
        for (const Ring& r : pieces) node->area += doubleArea(r) / 2;
        node->pieces = std::move(pieces);
        return node;
    }
    std::vector<Ring> lo, hi;
    int axis = splitX ? 0 : 1;
    for (const Ring& r : pieces) {
        Ring a = clipAxis(r, axis, mid, true);
        if (!a.empty()) lo.push_back(std::move(a));
        Ring b = clipAxis(r, axis, mid, false);
        if (!b.empty()) hi.push_back(std::move(b));
    }
    pieces.clear();
    pieces.shrink_to_fit();
    if (splitX) {
        node->lo = build(std::move(lo), x0, y0, mid, y1, depth + 1);
        node->hi = build(std::move(hi), mid, y0, x1, y1, depth + 1);
    } else {
        node->lo = build(std::move(lo), x0, y0, x1, mid, depth + 1);
        node->hi = build(std::move(hi), x0, mid, x1, y1, depth + 1);
    }
    if (node->lo) node->area += node->lo->area;
    if (node->hi) node->area += node->hi->area;
    return node;
}

}  // namespace

AreaTree::AreaTree(const std::vector<std::vector<Vec2>>& rings) {
    bool first = true;
    std::vector<Ring> pieces;
    for (const Ring& r : rings) {
        Ring t = r;
        tidy(&t);
        if (t.empty()) continue;
        for (const Vec2& p : t) {
            if (first) x0_ = x1_ = p.x, y0_ = y1_ = p.y, first = false;
            x0_ = std::min(x0_, p.x), x1_ = std::max(x1_, p.x);
            y0_ = std::min(y0_, p.y), y1_ = std::max(y1_, p.y);
        }
        pieces.push_back(std::move(t));
    }
    root_ = build(std::move(pieces), x0_, y0_, x1_, y1_, 0);
}

AreaTree::~AreaTree() = default;

double AreaTree::area() const { return root_ ? root_->area : 0; }

double AreaTree::cut(const std::vector<Vec2>& cell) const {
    if (!root_ || cell.size() < 3) return 0;
    double cx0 = cell[0].x, cx1 = cell[0].x, cy0 = cell[0].y, cy1 = cell[0].y;
    for (const Vec2& p : cell) {
        cx0 = std::min(cx0, p.x), cx1 = std::max(cx1, p.x);
        cy0 = std::min(cy0, p.y), cy1 = std::max(cy1, p.y);
    }
    Ring a, b;
    double total = 0;
    std::vector<const Node*> stack{root_.get()};
    size_t m = cell.size();
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (n->x0 > cx1 || n->x1 < cx0 || n->y0 > cy1 || n->y1 < cy0) continue;
        bool inside = true, outside = false;
        for (size_t e = 0; e < m && !outside; ++e) {
            const Vec2& p0 = cell[e];
            const Vec2& p1 = cell[(e + 1) % m];
            double c0 = cross(p0, p1, n->x0, n->y0), c1 = cross(p0, p1, n->x1, n->y0);
            double c2 = cross(p0, p1, n->x1, n->y1), c3 = cross(p0, p1, n->x0, n->y1);
            if (c0 < 0 && c1 < 0 && c2 < 0 && c3 < 0) outside = true;
            if (c0 < 0 || c1 < 0 || c2 < 0 || c3 < 0) inside = false;
        }
        if (outside) continue;
        if (inside) {
            total += n->area;
            continue;
        }
        if (n->leaf) {
            for (const Ring& r : n->pieces) total += clippedArea(r, cell, &a, &b);
            continue;
        }
        if (n->lo) stack.push_back(n->lo.get());
        if (n->hi) stack.push_back(n->hi.get());
    }
    return total;
}

}  // namespace gis
