// Assembling cells: each site's segments are joined end to end, and the gaps
// of an open cell are closed along the clip window's boundary,
// counterclockwise, corners included.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "cells/assemble.h"

namespace cells {

namespace {

// Cross product of (a - o) and (b - o): positive when o, a, b turn left.
double cross(Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Twice the signed area of a ring, positive when it runs counterclockwise.
double ringArea2(const std::vector<Vec2>& r) {
    double s = 0;
    for (size_t i = 0, n = r.size(); i < n; ++i) {
        const Vec2& p = r[i];
        const Vec2& q = r[(i + 1) % n];
        s += p.x * q.y - q.x * p.y;
    }
    return s;
}

// "(x, y)" for messages.
std::string pointText(double x, double y) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "(%.6f, %.6f)", x, y);
    return buf;
}

// The clip window's boundary, walked counterclockwise from its bottom-left
// corner; a point on it is known by its distance along that walk.
struct Perimeter {
    Window w;
    double width, height, length;

    explicit Perimeter(const Window& win)
        : w(win), width(win.x1 - win.x0), height(win.y1 - win.y0), length(2 * (width + height)) {}

    // Position of corner k: 0 bottom-left, 1 bottom-right, 2 top-right, 3 top-left.
    double cornerAt(int k) const {
        const double at[4] = {0, width, width + height, 2 * width + height};
        return at[k];
    }

    Vec2 corner(int k) const {
        const Vec2 c[4] = {{w.x0, w.y0}, {w.x1, w.y0}, {w.x1, w.y1}, {w.x0, w.y1}};
        return c[k];
    }

    // Position of a point lying within tol of the boundary, from the side it
    // is nearest to; false when it is farther than tol from every side.
    bool position(Vec2 p, double tol, double* t) const {
        double d[4] = {std::fabs(p.y - w.y0), std::fabs(p.x - w.x1), std::fabs(p.y - w.y1), std::fabs(p.x - w.x0)};
        int side = static_cast<int>(std::min_element(d, d + 4) - d);
        if (d[side] > tol) return false;
        double cx = std::min(std::max(p.x, w.x0), w.x1);
        double cy = std::min(std::max(p.y, w.y0), w.y1);
        double along[4] = {cx - w.x0, width + (cy - w.y0), width + height + (w.x1 - cx),
                           2 * width + height + (w.y1 - cy)};
        *t = along[side] >= length ? along[side] - length : along[side];
        return true;
    }

    // Distance walked counterclockwise from position a to position b, in [0, length).
    double ahead(double a, double b) const {
        double d = b - a;
        if (d < 0) d += length;
        return d >= length ? d - length : d;
    }
};

// A segment of a cell's boundary.
struct Piece {
    Vec2 a, b;
};

// How far apart two printings of one point near p may lie, in either
// coordinate: coordinates print with six decimals, and one vertex may print
// with differing last digits on its edges (vertices are single precision,
// and one coordinate is recomputed from each edge's line), about one unit in
// the last place of a single-precision number, 1.2e-7 of the magnitude.
double slack(Vec2 p) { return 3e-7 * std::max(std::fabs(p.x), std::fabs(p.y)) + 2e-6; }

// Whether p and q may be printings of one point.
bool samePoint(Vec2 p, Vec2 q) {
    double d = std::max(std::fabs(p.x - q.x), std::fabs(p.y - q.y));
    return d <= std::max(slack(p), slack(q));
}

// Whether p comes before q, by x and then y.
bool before(Vec2 p, Vec2 q) { return p.x != q.x ? p.x < q.x : p.y < q.y; }

// Pairs the ends of the pieces that meet: end e is end e % 2 (0 a, 1 b) of
// piece e / 2. Ends within twice their slack are paired, closest first, each
// end with one other end at most. Returns the partner of every end, or npos.
std::vector<size_t> pairEnds(const std::vector<Piece>& pieces) {
    size_t m = 2 * pieces.size();
    auto at = [&](size_t e) { return e % 2 ? pieces[e / 2].b : pieces[e / 2].a; };
    double joinTol = 0;
    for (size_t e = 0; e < m; ++e) joinTol = std::max(joinTol, 2 * slack(at(e)));
    std::vector<size_t> order(m);
    for (size_t e = 0; e < m; ++e) order[e] = e;
    std::sort(order.begin(), order.end(), [&](size_t l, size_t r) { return at(l).x < at(r).x; });
    struct Candidate {
        double d;
        size_t e, f;
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < m; ++i)
        for (size_t j = i + 1; j < m && at(order[j]).x - at(order[i]).x <= joinTol; ++j) {
            size_t e = order[i], f = order[j];
            double d = std::max(std::fabs(at(e).x - at(f).x), std::fabs(at(e).y - at(f).y));
            if (e / 2 != f / 2 && d <= 2 * std::max(slack(at(e)), slack(at(f)))) candidates.push_back({d, e, f});
        }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& l, const Candidate& r) { return l.d < r.d; });
    std::vector<size_t> partner(m, std::string::npos);
    for (const Candidate& c : candidates)
        if (partner[c.e] == std::string::npos && partner[c.f] == std::string::npos) {
            partner[c.e] = c.f;
            partner[c.f] = c.e;
        }
    return partner;
}

// A run of pieces joined end to end, as the points it passes through; a
// closed one returns to its start (the start is not repeated).
struct Chain {
    std::vector<Vec2> pts;
    bool closed;
};

// Follows the pairing from end e through the pieces; marks them as used.
Chain follow(const std::vector<Piece>& pieces, const std::vector<size_t>& partner, size_t e, std::vector<char>* used) {
    auto at = [&](size_t k) { return k % 2 ? pieces[k / 2].b : pieces[k / 2].a; };
    Chain c{{at(e)}, false};
    size_t startPiece = e / 2;
    for (;;) {
        (*used)[e / 2] = 1;
        size_t o = e ^ 1;
        size_t p = partner[o];
        if (p != std::string::npos && p / 2 == startPiece) {
            c.closed = true;
            return c;
        }
        c.pts.push_back(at(o));
        if (p == std::string::npos || (*used)[p / 2]) return c;
        e = p;
    }
}

// Closes one site's pieces into its counterclockwise ring. Pieces are
// joined end to end into chains; each open chain is turned to have the site
// (inside its own cell) on its left and must end on the window's boundary,
// and from the end of one chain the ring follows the boundary
// counterclockwise, corners included, to the nearest chain start ahead.
// False, with *why set, when the pieces do not make one cell.
bool closeCell(std::vector<Piece> pieces, Vec2 site, const Perimeter& per, std::vector<Vec2>* ring, std::string* why) {
    // An edge without ends is written twice: keep one of the two.
    for (Piece& p : pieces)
        if (before(p.b, p.a)) std::swap(p.a, p.b);
    auto order = [](const Piece& l, const Piece& r) {
        if (l.a.x != r.a.x || l.a.y != r.a.y) return before(l.a, r.a);
        return before(l.b, r.b);
    };
    std::sort(pieces.begin(), pieces.end(), order);
    pieces.erase(std::unique(pieces.begin(), pieces.end(),
                             [&](const Piece& l, const Piece& r) { return !order(l, r) && !order(r, l); }),
                 pieces.end());

    std::vector<size_t> partner = pairEnds(pieces);
    std::vector<char> used(pieces.size(), 0);
    std::vector<Chain> chains;
    for (size_t e = 0; e < partner.size(); ++e)
        if (partner[e] == std::string::npos && !used[e / 2]) chains.push_back(follow(pieces, partner, e, &used));
    bool anyClosed = false;
    for (size_t p = 0; p < pieces.size(); ++p)
        if (!used[p]) {
            chains.push_back(follow(pieces, partner, 2 * p, &used));
            anyClosed = true;
        }
    ring->clear();
    if (anyClosed) {
        if (chains.size() != 1 || !chains[0].closed) {
            *why = "its edges make a closed loop and more besides";
            return false;
        }
        *ring = chains[0].pts;
        if (ringArea2(*ring) < 0) std::reverse(ring->begin(), ring->end());
        return true;
    }

    size_t n = chains.size();
    std::vector<double> tStart(n), tEnd(n);
    for (size_t i = 0; i < n; ++i) {
        std::vector<Vec2>& pts = chains[i].pts;
        double turn = 0;
        for (size_t k = 0; k + 1 < pts.size(); ++k) turn += cross(site, pts[k], pts[k + 1]);
        if (turn < 0) std::reverse(pts.begin(), pts.end());
        bool startOn = per.position(pts.front(), 2 * slack(pts.front()), &tStart[i]);
        if (!startOn || !per.position(pts.back(), 2 * slack(pts.back()), &tEnd[i])) {
            const Vec2& p = startOn ? pts.back() : pts.front();
            *why = "its edges end inside the clip window at " + pointText(p.x, p.y);
            return false;
        }
    }
    size_t i = 0, visited = 0;
    do {
        ring->insert(ring->end(), chains[i].pts.begin(), chains[i].pts.end());
        size_t next = 0;
        double gap = per.length + 1;
        for (size_t j = 0; j < n; ++j) {
            double d = per.ahead(tEnd[i], tStart[j]);
            if (d < gap) {
                gap = d;
                next = j;
            }
        }
        double cornerGap[4];
        int corners[4], nc = 0;
        for (int k = 0; k < 4; ++k) {
            double d = per.ahead(tEnd[i], per.cornerAt(k));
            if (d > 0 && d < gap) {
                cornerGap[nc] = d;
                corners[nc++] = k;
            }
        }
        for (int a = 0; a < nc; ++a)
            for (int b = a + 1; b < nc; ++b)
                if (cornerGap[b] < cornerGap[a]) {
                    std::swap(cornerGap[a], cornerGap[b]);
                    std::swap(corners[a], corners[b]);
                }
        for (int a = 0; a < nc; ++a) ring->push_back(per.corner(corners[a]));
        i = next;
        ++visited;
    } while (i != 0 && visited <= n);
    if (visited != n) {
        *why = "its edges do not join into one cell along the clip window";
        return false;
    }
    return true;
}

// Drops every point that may be a printing of the point before it (the
// last point compared with the first too).
void dropRepeats(std::vector<Vec2>* ring) {
    std::vector<Vec2> kept;
    for (const Vec2& p : *ring)
        if (kept.empty() || !samePoint(p, kept.back())) kept.push_back(p);
    while (kept.size() > 1 && samePoint(kept.back(), kept[0])) kept.pop_back();
    ring->swap(kept);
}

// The site with this id nearest to p, other than exclude; -1 when none.
int32_t siteById(const std::unordered_map<int32_t, std::vector<int32_t>>& byId, const SiteData& sd, int32_t id,
                 Vec2 p, int32_t exclude) {
    auto it = byId.find(id);
    if (it == byId.end()) return -1;
    int32_t best = -1;
    double bestD = 0;
    for (int32_t s : it->second) {
        if (s == exclude) continue;
        double dx = sd.sites[s].x - p.x, dy = sd.sites[s].y - p.y;
        double d = dx * dx + dy * dy;
        if (best < 0 || d < bestD) {
            best = s;
            bestD = d;
        }
    }
    return best;
}

}  // namespace

bool assembleCells(const SiteData& sd, const OutFile& out, const std::string& outName, Assembly* result,
                   std::string* error) {
    const Window& w = sd.clip;
    Perimeter per(w);
    if (!(per.width > 0 && per.height > 0) || !std::isfinite(per.length)) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "the clip window has no area: x from %.6f to %.6f, y from %.6f to %.6f", w.x0,
                      w.x1, w.y0, w.y1);
        *error = buf;
        return false;
    }
    result->cells.clear();
    result->missing.clear();
    result->merged.clear();
    result->tooSmall.clear();
    result->faults.clear();

    int32_t nsites = static_cast<int32_t>(sd.sites.size());
    std::unordered_map<int32_t, std::vector<int32_t>> byId;
    for (int32_t i = 0; i < nsites; ++i) {
        if (sd.sites[i].sameAs < 0)
            byId[sd.sites[i].id].push_back(i);
        else
            result->merged.push_back(i);
    }

    std::vector<std::vector<size_t>> groupsOf(nsites);
    std::vector<char> anyGroup(nsites, 0);
    bool anyLong = false;
    for (size_t k = 0; k < out.groups.size(); ++k) {
        const EdgeGroup& g = out.groups[k];
        Vec2 mid{(g.x[0] + g.x[1]) / 2, (g.y[0] + g.y[1]) / 2};
        int32_t a = siteById(byId, sd, g.id[0], mid, -1);
        int32_t b = a < 0 ? -1 : siteById(byId, sd, g.id[1], mid, a);
        if (b < 0) {
            int32_t bad = a < 0 ? g.id[0] : g.id[1];
            *error = outName + ":" + std::to_string(g.line) + ": site id " + std::to_string(bad) +
                     (a >= 0 && g.id[1] == g.id[0] ? " is on both sides of the edge but belongs to one site only"
                                                   : " is not among the sites that the run used") +
                     "; does this output file belong to the site file?";
            return false;
        }
        anyGroup[a] = anyGroup[b] = 1;
        if (!samePoint(Vec2{g.x[0], g.y[0]}, Vec2{g.x[1], g.y[1]})) {
            anyLong = true;
            groupsOf[a].push_back(k);
            groupsOf[b].push_back(k);
        }
    }
    // Without a single edge across the window, the window lies in one cell:
    // that of the site nearest its centre.
    int32_t wholeWindow = -1;
    if (!anyLong) {
        Vec2 centre{(w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2};
        double best = 0;
        for (int32_t i = 0; i < nsites; ++i) {
            if (sd.sites[i].sameAs >= 0) continue;
            double dx = sd.sites[i].x - centre.x, dy = sd.sites[i].y - centre.y;
            if (wholeWindow < 0 || dx * dx + dy * dy < best) {
                wholeWindow = i;
                best = dx * dx + dy * dy;
            }
        }
    }

    for (int32_t i = 0; i < nsites; ++i) {
        const CellSite& s = sd.sites[i];
        if (s.sameAs >= 0) continue;
        Cell cell{i, {}};
        // A site inside the window whose edges are all too short to tell
        // apart, or whose ring has no width, has a cell below the resolution
        // of the output file; any other such site only touches the window.
        bool inside = s.x > w.x0 && s.x < w.x1 && s.y > w.y0 && s.y < w.y1;
        if (groupsOf[i].empty()) {
            if (i != wholeWindow) {
                (anyGroup[i] && inside ? result->tooSmall : result->missing).push_back(i);
                continue;
            }
            for (int k = 0; k < 4; ++k) cell.ring.push_back(per.corner(k));
            result->cells.push_back(cell);
            continue;
        }
        std::vector<Piece> pieces;
        for (size_t k : groupsOf[i]) {
            const EdgeGroup& g = out.groups[k];
            pieces.push_back(Piece{{g.x[0], g.y[0]}, {g.x[1], g.y[1]}});
        }
        std::string why;
        if (!closeCell(pieces, Vec2{s.x, s.y}, per, &cell.ring, &why)) {
            result->faults.push_back("site " + std::to_string(s.id) + " at " + pointText(s.x, s.y) + ": " + why);
            continue;
        }
        dropRepeats(&cell.ring);
        double area2 = cell.ring.size() >= 3 ? ringArea2(cell.ring) : 0;
        double perimeter = 0;
        for (size_t k = 0; k < cell.ring.size(); ++k) {
            const Vec2& p = cell.ring[k];
            const Vec2& q = cell.ring[(k + 1) % cell.ring.size()];
            perimeter += std::hypot(q.x - p.x, q.y - p.y);
        }
        // A ring no wider than the printing's resolution.
        if (std::fabs(area2) <= 4e-6 * perimeter) {
            (inside ? result->tooSmall : result->missing).push_back(i);
            continue;
        }
        if (area2 < 0) {
            result->faults.push_back("site " + std::to_string(s.id) + " at " + pointText(s.x, s.y) +
                                     ": its edges run clockwise around it");
            continue;
        }
        result->cells.push_back(cell);
    }
    return true;
}

}  // namespace cells
