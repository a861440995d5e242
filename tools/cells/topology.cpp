// Cells from a diagram's topology.
//
// Each edge is cut at the window once, as a parameter range along its line
// (Liang-Barsky): a piece of it, whose ends are either the edge's own
// vertices or points exactly on a side of the window. A cell's ring follows
// its pieces, oriented so that the cell lies on their left: a piece that
// ends at a vertex goes on with the cell's piece that starts there; one
// that ends on the window goes on along the window's sides,
// counterclockwise, to the cell's next piece that starts on the window,
// passing the corners in between. Nothing is snapped or joined by
// distance: what does not chain by vertex number is a broken cell.
//
// A tiling follows from local checks: when every cell is one simple
// counterclockwise ring and every piece is used by both its cells in
// opposite directions, the interior edges cancel, so the rings add up to a
// whole number of turns around the window's boundary; areas adding up to
// the window's say it is one turn, and then every point of the window lies
// in exactly one cell.
#include "cells/topology.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "cells/beside.h"
#include "cells/ringcheck.h"

namespace cells {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Sides of the window, in the order the boundary is walked
// (counterclockwise from the bottom-left corner).
enum Side : int8_t { kAtVertex = -1, kBottom = 0, kRight = 1, kTop = 2, kLeft = 3 };

struct Frame {
    Window w;
    double width, height, length;
    explicit Frame(const Window& win)
        : w(win), width(win.x1 - win.x0), height(win.y1 - win.y0), length(2 * (width + height)) {}

    // Position along the boundary of a point on the side s.
    double position(Vec2 p, int s) const {
        switch (s) {
            case kBottom: return p.x - w.x0;
            case kRight: return width + (p.y - w.y0);
            case kTop: return width + height + (w.x1 - p.x);
            default: return 2 * width + height + (w.y1 - p.y);
        }
    }
    double cornerPosition(int k) const {
        const double at[4] = {0, width, width + height, 2 * width + height};
        return at[k];
    }
    Vec2 corner(int k) const {
        const Vec2 c[4] = {{w.x0, w.y0}, {w.x1, w.y0}, {w.x1, w.y1}, {w.x0, w.y1}};
        return c[k];
    }
    // Distance walked counterclockwise from position a to position b.
    double ahead(double a, double b) const {
        double d = b - a;
        if (d < 0) d += length;
        return d;
    }
    bool strictlyInside(Vec2 p) const { return p.x > w.x0 && p.x < w.x1 && p.y > w.y0 && p.y < w.y1; }
};

// The part of an edge inside the window, from end 0's side to end 1's.
struct Piece {
    Vec2 p[2];
    int8_t side[2];  // kAtVertex: the edge's own vertex
    double pos[2];   // position along the boundary of an end on a side
};

// Cuts edge e at the window; false when no part of it lies inside (or it
// only touches the window at a point of the boundary).
bool cutEdge(const PlaneDiagram& d, const PlaneEdge& e, const Frame& f, Piece* out) {
    bool known0 = e.vertex[0] != kNoVertex, known1 = e.vertex[1] != kNoVertex;
    Vec2 q, dir;
    double t0, t1;
    if (known0 && known1) {
        Vec2 a = d.vertices[e.vertex[0]], b = d.vertices[e.vertex[1]];
        q = a, dir = Vec2{b.x - a.x, b.y - a.y}, t0 = 0, t1 = 1;
    } else if (known0) {
        q = d.vertices[e.vertex[0]], dir = e.dir, t0 = 0, t1 = kInf;
    } else if (known1) {
        q = d.vertices[e.vertex[1]], dir = e.dir, t0 = -kInf, t1 = 0;
    } else {
        q = e.through, dir = e.dir, t0 = -kInf, t1 = kInf;
    }
    double tin = t0, tout = t1;
    int8_t sin = kAtVertex, sout = kAtVertex;
    // One side: the points q + t * dir with dv * t >= lo - qv (lower) or
    // <= hi - qv (upper).
    auto clip = [&](double qv, double dv, double bound, bool lower, int8_t side) {
        if (dv == 0) return lower ? qv >= bound : qv <= bound;
        double t = (bound - qv) / dv;
        bool entering = lower == (dv > 0);
        if (entering) {
            if (t > tin) tin = t, sin = side;
        } else if (t < tout) {
            tout = t, sout = side;
        }
        return true;
    };
    const Window& w = f.w;
    if (!clip(q.x, dir.x, w.x0, true, kLeft) || !clip(q.x, dir.x, w.x1, false, kRight) ||
        !clip(q.y, dir.y, w.y0, true, kBottom) || !clip(q.y, dir.y, w.y1, false, kTop))
        return false;
    if (!(tin <= tout) || std::isinf(tin) || std::isinf(tout)) return false;
    if (tin == tout && sin != kAtVertex && sout != kAtVertex) return false;
    auto at = [&](double t, int8_t side, int k) {
        if (side == kAtVertex) return d.vertices[e.vertex[k]];
        Vec2 p{q.x + t * dir.x, q.y + t * dir.y};
        p.x = std::min(std::max(p.x, w.x0), w.x1);
        p.y = std::min(std::max(p.y, w.y0), w.y1);
        if (side == kLeft) p.x = w.x0;
        if (side == kRight) p.x = w.x1;
        if (side == kBottom) p.y = w.y0;
        if (side == kTop) p.y = w.y1;
        return p;
    };
    out->p[0] = at(tin, sin, 0);
    out->p[1] = at(tout, sout, 1);
    out->side[0] = sin;
    out->side[1] = sout;
    for (int k = 0; k < 2; ++k)
        out->pos[k] = out->side[k] == kAtVertex ? 0 : f.position(out->p[k], out->side[k]);
    return true;
}

// A piece as one cell walks it: from `from` to `to`.
struct Walk {
    int32_t piece;
    int32_t fromVertex, toVertex;  // the vertices at its ends, or kNoVertex for an end on the window
    int8_t from, to;               // end indices into the piece
};

struct Builder {
    const PlaneDiagram& d;
    const Frame& f;
    const std::vector<Piece>& pieces;
    const std::vector<int32_t>& edgeOfPiece;
    std::vector<int32_t> outAt;  // by vertex: the current cell's walk that starts there, or -1
    std::vector<int32_t> entries;
    std::vector<char> used;

    static int32_t startVertex(const Walk& k) { return k.fromVertex; }
    static int32_t endVertex(const Walk& k) { return k.toVertex; }

    // The ring of a cell from its walks; false when they do not chain into
    // one ring.
    bool ring(const Walk* walks, size_t count, std::vector<Vec2>* ring) {
        ring->clear();
        ring->reserve(count + 4);
        bool ok = true;
        entries.clear();
        for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
            int32_t u = startVertex(walks[i]);
            if (u == kNoVertex) {
                entries.push_back(i);
            } else if (outAt[u] >= 0) {
                ok = false;  // two of the cell's edges leave one vertex
            } else {
                outAt[u] = i;
            }
        }
        used.assign(count, 0);
        size_t visited = 0;
        if (ok && count > 0) {
            int32_t first = entries.empty() ? 0 : entries[0];
            int32_t cur = first;
            for (;;) {
                if (used[cur]) {
                    ok = cur == first;
                    break;
                }
                used[cur] = 1;
                ++visited;
                const Walk& k = walks[cur];
                const Piece& p = pieces[k.piece];
                ring->push_back(p.p[k.from]);
                int32_t v = endVertex(k);
                if (v != kNoVertex) {
                    cur = outAt[v];
                    if (cur < 0) {
                        ok = false;
                        break;
                    }
                    continue;
                }
                // Along the window to the next entry, counterclockwise.
                ring->push_back(p.p[k.to]);
                double from = p.pos[k.to];
                int32_t next = -1;
                double gap = kInf;
                for (int32_t e : entries) {
                    const Walk& n = walks[e];
                    double a = f.ahead(from, pieces[n.piece].pos[n.from]);
                    if (a < gap) gap = a, next = e;
                }
                if (next < 0) {
                    ok = false;
                    break;
                }
                double passed[4];
                int corners[4], nc = 0;
                for (int c = 0; c < 4; ++c) {
                    double a = f.ahead(from, f.cornerPosition(c));
                    if (a > 0 && a < gap) passed[nc] = a, corners[nc++] = c;
                }
                for (int i = 0; i < nc; ++i)
                    for (int j = i + 1; j < nc; ++j)
                        if (passed[j] < passed[i])
                            std::swap(passed[i], passed[j]), std::swap(corners[i], corners[j]);
                for (int i = 0; i < nc; ++i) ring->push_back(f.corner(corners[i]));
                cur = next;
            }
        }
        for (size_t i = 0; i < count; ++i) {
            int32_t u = startVertex(walks[i]);
            if (u != kNoVertex) outAt[u] = -1;
        }
        if (visited != count) ok = false;
        // Points repeated one after the other (vertices at one position,
        // a piece that ends where the window is met) are one point.
        size_t out = 0;
        for (size_t i = 0; i < ring->size(); ++i) {
            Vec2 p = (*ring)[i];
            if (out > 0 && p.x == (*ring)[out - 1].x && p.y == (*ring)[out - 1].y) continue;
            (*ring)[out++] = p;
        }
        while (out > 1 && (*ring)[out - 1].x == (*ring)[0].x && (*ring)[out - 1].y == (*ring)[0].y) --out;
        ring->resize(out);
        return ok;
    }
};

}  // namespace

double siteTolerance(Vec2 p) {
    double m = std::max(std::fabs(p.x), std::fabs(p.y));
    int e = 0;
    std::frexp(m, &e);
    return m > 0 ? 4 * std::ldexp(1.0, e - 24) : 1e-30;
}

Tiling tileWindow(const PlaneDiagram& d, const std::vector<Vec2>& sites, const std::vector<char>& active,
                  const Window& w, const std::vector<int32_t>* order) {
    Frame f(w);
    size_t nsites = sites.size();
    Tiling t;
    t.ring.assign(nsites, {});
    // Every edge cut at the window, in a few parts side by side.
    size_t nedges = d.edges.size(), parts = nedges >= 100000 ? 4 : 1;
    std::vector<Piece> cut(nedges);
    std::vector<char> inside(nedges, 0);
    {
        auto cutPart = [&](size_t k) {
            for (size_t i = k * nedges / parts; i < (k + 1) * nedges / parts; ++i)
                inside[i] = cutEdge(d, d.edges[i], f, &cut[i]);
        };
        std::vector<std::unique_ptr<Beside<std::function<void()>>>> side;
        for (size_t k = 1; k < parts; ++k)
            side.push_back(std::make_unique<Beside<std::function<void()>>>([&, k] { cutPart(k); }));
        cutPart(0);
        for (auto& one : side) one->join();
    }
    // The pieces in the edges' order, moved down in place.
    std::vector<Piece> pieces = std::move(cut);
    std::vector<int32_t> edgeOfPiece;
    edgeOfPiece.reserve(nedges);
    for (size_t i = 0; i < nedges; ++i)
        if (inside[i]) pieces[edgeOfPiece.size()] = pieces[i], edgeOfPiece.push_back(static_cast<int32_t>(i));
    pieces.resize(edgeOfPiece.size());
    std::vector<char>().swap(inside);
    // The walks of every cell: site[1]'s cell lies left of end 0 -> end 1.
    std::vector<int32_t> first(nsites + 1, 0);
    for (int32_t e : edgeOfPiece)
        for (int32_t s : d.edges[e].site) ++first[s + 1];
    for (size_t i = 0; i < nsites; ++i) first[i + 1] += first[i];
    std::vector<Walk> walks(first[nsites]);
    {
        std::vector<int32_t> fill(first.begin(), first.end() - 1);
        for (int32_t k = 0; k < static_cast<int32_t>(pieces.size()); ++k) {
            const PlaneEdge& e = d.edges[edgeOfPiece[k]];
            const Piece& p = pieces[k];
            int32_t v0 = p.side[0] == kAtVertex ? e.vertex[0] : kNoVertex;
            int32_t v1 = p.side[1] == kAtVertex ? e.vertex[1] : kNoVertex;
            walks[fill[e.site[1]]++] = Walk{k, v0, v1, 0, 1};
            walks[fill[e.site[0]]++] = Walk{k, v1, v0, 1, 0};
        }
    }
    // The cells in a few parts of the sites' order side by side (always
    // as many, so that the sum of the areas does not depend on the
    // machine), each with a builder of its own.
    struct Part {
        std::vector<int32_t> broken;
        double area = 0;
    };
    auto build = [&](size_t from, size_t to, Part* part) {
        Builder b{d, f, pieces, edgeOfPiece, std::vector<int32_t>(d.vertices.size(), -1), {}, {}};
        for (size_t k = from; k < to; ++k) {
            size_t s = order != nullptr ? static_cast<size_t>((*order)[k]) : k;
            if (!active[s]) continue;
            Vec2 at = sites[s];
            bool inside = f.strictlyInside(at);
            const Walk* cell = walks.data() + first[s];
            size_t count = static_cast<size_t>(first[s + 1] - first[s]);
            std::vector<Vec2>& ring = t.ring[s];
            if (count == 0) {
                if (inside && !pieces.empty()) part->broken.push_back(static_cast<int32_t>(s));
                continue;
            }
            bool chained = b.ring(cell, count, &ring);
            double a2 = chained && ring.size() >= 3 ? ringArea2(ring) : 0;
            if (chained && a2 == 0 && !inside) {
                ring.clear();  // the cell only touches the window
                continue;
            }
            bool good = chained && a2 > 0 && ringIsSimple(ring) &&
                        (!inside || ringCovers(ring, at, siteTolerance(at)));
            if (!good) {
                part->broken.push_back(static_cast<int32_t>(s));
                ring.clear();
                continue;
            }
            part->area += a2 / 2;
        }
    };
    parts = nsites >= 50000 ? 4 : 1;
    std::vector<Part> part(parts);
    {
        std::vector<std::unique_ptr<Beside<std::function<void()>>>> side;
        for (size_t k = 1; k < parts; ++k)
            side.push_back(std::make_unique<Beside<std::function<void()>>>(
                [&, k] { build(k * nsites / parts, (k + 1) * nsites / parts, &part[k]); }));
        build(0, nsites / parts, &part[0]);
        for (auto& one : side) one->join();
    }
    double area = 0;
    for (const Part& one : part) {
        area += one.area;
        t.broken.insert(t.broken.end(), one.broken.begin(), one.broken.end());
    }
    std::sort(t.broken.begin(), t.broken.end());
    if (pieces.empty()) {
        // No edge crosses the window: it lies in one cell, the one of the
        // site nearest its centre.
        Vec2 c{(w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2};
        int32_t owner = -1;
        double best = 0;
        for (size_t s = 0; s < nsites; ++s) {
            if (!active[s]) continue;
            double dx = sites[s].x - c.x, dy = sites[s].y - c.y, d2 = dx * dx + dy * dy;
            if (owner < 0 || d2 < best) owner = static_cast<int32_t>(s), best = d2;
        }
        if (owner >= 0) {
            for (int k = 0; k < 4; ++k) t.ring[owner].push_back(f.corner(k));
            area = f.width * f.height;
        }
    }
    double whole = f.width * f.height;
    t.area = area;
    t.tiles = t.broken.empty() && std::fabs(area - whole) <= 1e-9 * whole;
    return t;
}

std::vector<std::vector<int32_t>> neighboursInWindow(const PlaneDiagram& d, size_t nsites, const Window& w) {
    Frame f(w);
    std::vector<std::vector<int32_t>> n(nsites);
    for (const PlaneEdge& e : d.edges) {
        Piece p;
        if (!cutEdge(d, e, f, &p)) continue;
        if (p.p[0].x == p.p[1].x && p.p[0].y == p.p[1].y) continue;
        n[e.site[0]].push_back(e.site[1]);
        n[e.site[1]].push_back(e.site[0]);
    }
    for (std::vector<int32_t>& v : n) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    }
    return n;
}

}  // namespace cells
