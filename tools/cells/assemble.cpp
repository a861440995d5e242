// Assembling cells that tile the clip window exactly.
//
// The output file prints one Voronoi vertex once for each edge that ends
// there, and the printings can differ: one coordinate comes from the
// single-precision vertex, the other is recomputed from each edge's own
// line, and both are rounded to six decimals. So the segment ends are first
// gathered into vertices: two ends are one vertex when the same site has
// both (its cell passes through the point) and they lie within the snapping
// tolerance; the vertices are joined across cells through the segments, each
// of which belongs to its two sites. A cell whose boundary still stops
// inside the window joins its loose ends. Every vertex then gets one
// coordinate, exactly on the window's side when it lies on one, and every
// cell is a ring of these shared vertices and the window's corners. A ring
// that is not simple has its shortest edges contracted (for all the cells
// that share them) until it is; a cell that still is not simple is reported.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "cells/assemble.h"
#include "cells/perimeter.h"
#include "cells/ringcheck.h"

namespace cells {

const char kNotTheSiteFile[] = "the output does not match the site file";

double snapTolerance(Vec2 p) {
    double m = std::max(std::fabs(p.x), std::fabs(p.y));
    int e = 0;
    std::frexp(m, &e);  // m = f * 2^e with f in [0.5, 1)
    double step = m > 0 ? std::ldexp(1.0, e - 24) : 0;
    return 2 * step + 2e-6;
}

namespace {

// "(x, y)" for messages.
std::string pointText(Vec2 p) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "(%.6f, %.6f)", p.x, p.y);
    return buf;
}

// A segment of the output, between two sites (indices into SiteData::sites).
struct Segment {
    int32_t site[2];
    Vec2 end[2];
};

// End k of segment s is end number 2 * s + k.
Vec2 endPoint(const std::vector<Segment>& segs, int32_t e) { return segs[e / 2].end[e % 2]; }

double chebyshev(Vec2 p, Vec2 q) { return std::max(std::fabs(p.x - q.x), std::fabs(p.y - q.y)); }

// The segment ends gathered into vertices (classes of ends), with the
// members of every class on a circular list.
struct Vertices {
    std::vector<int32_t> parent, nextMember;
    std::vector<uint8_t> sides;  // of an end: the window sides it lies on (bit k: side k of Perimeter)
    std::vector<Vec2> at;        // of a class root: its one coordinate

    explicit Vertices(size_t nends) : parent(nends), nextMember(nends), sides(nends, 0), at(nends) {
        for (size_t e = 0; e < nends; ++e) parent[e] = nextMember[e] = static_cast<int32_t>(e);
    }
    int32_t find(int32_t e) {
        while (parent[e] != e) {
            parent[e] = parent[parent[e]];
            e = parent[e];
        }
        return e;
    }
    // Joins the classes of e and f; returns the root, or -1 when they were one.
    int32_t unite(int32_t e, int32_t f) {
        e = find(e), f = find(f);
        if (e == f) return -1;
        if (f < e) std::swap(e, f);
        parent[f] = e;
        sides[e] |= sides[f];
        std::swap(nextMember[e], nextMember[f]);  // splices the two circular lists
        return e;
    }
};

// The segments of every site, as lists of segment numbers.
struct Incidence {
    std::vector<int32_t> first, segs;  // segments of site i: segs[first[i] .. first[i + 1])

    Incidence(const std::vector<Segment>& all, size_t nsites) : first(nsites + 1, 0), segs(2 * all.size()) {
        for (const Segment& s : all) ++first[s.site[0] + 1], ++first[s.site[1] + 1];
        for (size_t i = 0; i < nsites; ++i) first[i + 1] += first[i];
        std::vector<int32_t> fill(first.begin(), first.end() - 1);
        for (size_t k = 0; k < all.size(); ++k)
            for (int32_t s : all[k].site) segs[fill[s]++] = static_cast<int32_t>(k);
    }
    size_t count(int32_t site) const { return first[site + 1] - first[site]; }
    const int32_t* begin(int32_t site) const { return segs.data() + first[site]; }
};

// Joins the ends of one site's segments that lie within the tolerance of
// each other; a segment no longer than the tolerance collapses into its
// vertex, as its two ends join.
void joinNearEnds(const std::vector<Segment>& segs, const Incidence& inc, int32_t site, Vertices* v,
                  std::vector<int32_t>* scratch) {
    std::vector<int32_t>& ends = *scratch;
    ends.clear();
    for (const int32_t* s = inc.begin(site); s != inc.begin(site) + inc.count(site); ++s)
        ends.push_back(2 * *s), ends.push_back(2 * *s + 1);
    std::sort(ends.begin(), ends.end(),
              [&](int32_t l, int32_t r) { return endPoint(segs, l).x < endPoint(segs, r).x; });
    for (size_t i = 0; i < ends.size(); ++i) {
        Vec2 p = endPoint(segs, ends[i]);
        double tp = snapTolerance(p);
        for (size_t j = i + 1; j < ends.size(); ++j) {
            Vec2 q = endPoint(segs, ends[j]);
            double t = std::max(tp, snapTolerance(q));
            if (q.x - p.x > t) break;
            if (chebyshev(p, q) <= t) v->unite(ends[i], ends[j]);
        }
    }
}

// The edges of one cell between vertices (class roots), without collapsed
// segments and without repeats (an edge without ends is written twice).
void cellEdges(const Incidence& inc, int32_t site, Vertices* v,
               std::vector<std::pair<int32_t, int32_t>>* edges) {
    edges->clear();
    for (const int32_t* s = inc.begin(site); s != inc.begin(site) + inc.count(site); ++s) {
        int32_t a = v->find(2 * *s), b = v->find(2 * *s + 1);
        if (a != b) edges->push_back(a < b ? std::make_pair(a, b) : std::make_pair(b, a));
    }
    std::sort(edges->begin(), edges->end());
    edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
}

// The vertices of a cell that end one edge only, in the order found.
void looseVertices(const std::vector<std::pair<int32_t, int32_t>>& edges, std::vector<int32_t>* loose) {
    loose->clear();
    for (const auto& e : edges) loose->push_back(e.first), loose->push_back(e.second);
    std::sort(loose->begin(), loose->end());
    size_t out = 0;
    for (size_t i = 0; i < loose->size();) {
        size_t j = i;
        while (j < loose->size() && (*loose)[j] == (*loose)[i]) ++j;
        if (j - i == 1) (*loose)[out++] = (*loose)[i];
        i = j;
    }
    loose->resize(out);
}

// How far apart two loose ends of one cell may lie and still be joined: the
// cell's boundary must pass from one to the other, so they are one vertex
// that the tolerance alone missed (a vertex where many edges meet, printed
// with the spread of all its edges).
constexpr double kLooseJoinFactor = 64;

// Joins the loose ends of one cell that lie inside the window, nearest
// first, within kLooseJoinFactor times the tolerance.
void joinLooseEnds(const std::vector<Segment>& segs, const Incidence& inc, int32_t site, Vec2 at, Vertices* v,
                   std::vector<std::pair<int32_t, int32_t>>* edges, std::vector<int32_t>* loose) {
    cellEdges(inc, site, v, edges);
    looseVertices(*edges, loose);
    std::vector<int32_t> inner;
    for (int32_t r : *loose)
        if (v->sides[r] == 0) inner.push_back(r);
    while (inner.size() >= 2) {
        size_t bi = 0, bj = 1;
        double best = -1;
        for (size_t i = 0; i < inner.size(); ++i)
            for (size_t j = i + 1; j < inner.size(); ++j) {
                double d = chebyshev(endPoint(segs, inner[i]), endPoint(segs, inner[j]));
                if (best < 0 || d < best) best = d, bi = i, bj = j;
            }
        Vec2 p = endPoint(segs, inner[bi]);
        if (best > kLooseJoinFactor * std::max(snapTolerance(p), snapTolerance(at))) return;
        v->unite(inner[bi], inner[bj]);
        inner.erase(inner.begin() + static_cast<std::ptrdiff_t>(bj));
        inner.erase(inner.begin() + static_cast<std::ptrdiff_t>(bi));
    }
}

// Sets the coordinate of the class with root r: the mean of its members'
// points, with a coordinate on a window side set to that side exactly.
void placeVertex(const std::vector<Segment>& segs, const Perimeter& per, Vertices* v, int32_t r) {
    double sx = 0, sy = 0;
    size_t n = 0;
    int32_t e = r;
    do {
        Vec2 p = endPoint(segs, e);
        sx += p.x, sy += p.y, ++n;
        e = v->nextMember[e];
    } while (e != r);
    v->at[r] = per.snapToSides(Vec2{sx / n, sy / n}, v->sides[r]);
}

}  // namespace

namespace {

// A point of a ring: a vertex (class root, >= 0) or corner k as -1 - k.
using RingNode = int32_t;

// What building one cell gave.
enum class Built { Ring, NoEdges, Degenerate, NotSimple, Broken };

// Everything the assembly of one run's cells works on.
struct Work {
    const SiteData& sd;
    const Perimeter per;
    std::vector<Segment> segs;
    Incidence inc;
    Vertices v;
    // Scratch space for one cell at a time.
    std::vector<std::pair<int32_t, int32_t>> edges;
    std::vector<int32_t> loose, ends;

    Work(const SiteData& s, std::vector<Segment> all)
        : sd(s), per(s.clip), segs(std::move(all)), inc(segs, s.sites.size()), v(2 * segs.size()) {}

    Vec2 pointOf(RingNode n) const { return n >= 0 ? v.at[n] : per.corner(-1 - n); }
};

// Follows a cell's edges from vertex `from` along the chain it starts;
// appends the vertices to *chain and marks the edges used.
void followChain(const std::vector<std::pair<int32_t, int32_t>>& edges, int32_t from, std::vector<char>* used,
                 std::vector<RingNode>* chain) {
    chain->push_back(from);
    for (;;) {
        size_t k = 0;
        while (k < edges.size() && ((*used)[k] || (edges[k].first != from && edges[k].second != from))) ++k;
        if (k == edges.size()) return;
        (*used)[k] = 1;
        from = edges[k].first == from ? edges[k].second : edges[k].first;
        if (from == chain->front()) return;
        chain->push_back(from);
    }
}

// Appends chain i's vertices and then the corners passed on the way
// counterclockwise from its end to the start of the nearest chain ahead;
// returns that chain.
size_t walkToNextChain(const Work& w, const std::vector<std::vector<RingNode>>& chains,
                       const std::vector<double>& tStart, const std::vector<double>& tEnd, size_t i,
                       std::vector<RingNode>* ring) {
    ring->insert(ring->end(), chains[i].begin(), chains[i].end());
    size_t next = 0;
    double gap = w.per.length + 1;
    for (size_t j = 0; j < chains.size(); ++j) {
        double d = w.per.ahead(tEnd[i], tStart[j]);
        if (d < gap) gap = d, next = j;
    }
    double from = tEnd[i];
    for (int step = 0; step < 4; ++step) {
        int best = -1;
        double bestD = gap;
        for (int k = 0; k < 4; ++k) {
            double d = w.per.ahead(from, w.per.cornerAt(k));
            if (d > 0 && d < bestD) best = k, bestD = d;
        }
        if (best < 0) break;
        ring->push_back(-1 - best);
        gap -= bestD;
        from = w.per.cornerAt(best);
    }
    return next;
}

// Closes the open chains of one cell along the window's boundary. False,
// with *why set, when a chain ends inside the window or they do not join.
bool closeAlongBoundary(const Work& w, Vec2 site, std::vector<std::vector<RingNode>>* chains,
                        std::vector<RingNode>* ring, std::string* why) {
    size_t n = chains->size();
    std::vector<double> tStart(n), tEnd(n);
    for (size_t i = 0; i < n; ++i) {
        std::vector<RingNode>& c = (*chains)[i];
        double turn = 0;
        for (size_t k = 0; k + 1 < c.size(); ++k) {
            Vec2 p = w.pointOf(c[k]), q = w.pointOf(c[k + 1]);
            turn += (p.x - site.x) * (q.y - site.y) - (p.y - site.y) * (q.x - site.x);
        }
        if (turn < 0) std::reverse(c.begin(), c.end());
        for (RingNode e : {c.front(), c.back()})
            if (w.v.sides[e] == 0) {
                *why = "its edges end inside the clip window at " + pointText(w.v.at[e]);
                return false;
            }
        tStart[i] = w.per.position(w.v.at[c.front()]);
        tEnd[i] = w.per.position(w.v.at[c.back()]);
    }
    size_t i = 0, visited = 0;
    do {
        i = walkToNextChain(w, *chains, tStart, tEnd, i, ring);
        ++visited;
    } while (i != 0 && visited <= n);
    if (visited != n) {
        *why = "its edges do not join into one cell along the clip window";
        return false;
    }
    return true;
}

// The ring of one site's cell as vertices and corners. Ring when it is a
// simple counterclockwise ring; *why tells what else it is.
Built buildRing(Work& w, int32_t site, std::vector<RingNode>* ring, std::string* why) {
    ring->clear();
    cellEdges(w.inc, site, &w.v, &w.edges);
    if (w.edges.empty()) return Built::NoEdges;
    looseVertices(w.edges, &w.loose);
    std::vector<char> used(w.edges.size(), 0);
    std::vector<std::vector<RingNode>> chains;
    for (int32_t r : w.loose)
        if (std::none_of(chains.begin(), chains.end(),
                         [&](const std::vector<RingNode>& c) { return c.back() == r; })) {
            chains.emplace_back();
            followChain(w.edges, r, &used, &chains.back());
        }
    bool closedLoop = chains.empty();
    if (closedLoop) followChain(w.edges, w.edges[0].first, &used, ring);
    if (std::find(used.begin(), used.end(), 0) != used.end()) {
        *why = closedLoop ? "its edges make a closed loop and more besides" : "its edges cross or branch";
        return Built::NotSimple;
    }
    const CellSite& s = w.sd.sites[site];
    if (!closedLoop && !closeAlongBoundary(w, Vec2{s.x, s.y}, &chains, ring, why)) return Built::Broken;
    std::vector<Vec2> pts;
    for (RingNode n : *ring) pts.push_back(w.pointOf(n));
    double area2 = ringArea2(pts);
    if (closedLoop && area2 < 0) {
        std::reverse(ring->begin(), ring->end());
        std::reverse(pts.begin(), pts.end());
        area2 = -area2;
    }
    if (pts.size() < 3 || area2 == 0) return Built::Degenerate;
    if (!ringIsSimple(pts) || area2 < 0) {
        *why = "its ring is not simple";
        return Built::NotSimple;
    }
    return Built::Ring;
}

// How long an edge the repair of a ring that is not simple may contract, in
// units of the tolerance.
constexpr double kRepairFactor = 64;

// The repair's reach at a vertex p of the cell of the site at `at`.
double repairReach(Vec2 p, Vec2 at) { return kRepairFactor * std::max(snapTolerance(p), snapTolerance(at)); }

// One step of the repair of a cell that is not a simple ring: joins the
// two nearest of its edges' loose ends inside the window, or, without such
// a pair, contracts its shortest edge; only within the repair's reach.
// Returns the merged vertex, or -1 when nothing was near enough.
int32_t repairStep(Work& w, int32_t site) {
    const CellSite& s = w.sd.sites[site];
    Vec2 at{s.x, s.y};
    cellEdges(w.inc, site, &w.v, &w.edges);
    looseVertices(w.edges, &w.loose);
    std::vector<std::pair<int32_t, int32_t>> candidates;
    for (size_t i = 0; i < w.loose.size(); ++i)
        for (size_t j = i + 1; j < w.loose.size(); ++j)
            if (w.v.sides[w.loose[i]] == 0 && w.v.sides[w.loose[j]] == 0)
                candidates.emplace_back(w.loose[i], w.loose[j]);
    if (candidates.empty()) candidates = w.edges;
    int32_t best[2] = {-1, -1};
    double bestLen = 0;
    for (const auto& e : candidates) {
        double len = chebyshev(w.v.at[e.first], w.v.at[e.second]);
        if (len > repairReach(w.v.at[e.first], at)) continue;
        if (best[0] < 0 || len < bestLen) best[0] = e.first, best[1] = e.second, bestLen = len;
    }
    if (best[0] < 0) return -1;
    int32_t r = w.v.unite(best[0], best[1]);
    placeVertex(w.segs, w.per, &w.v, r);
    return r;
}

// The sites whose cells have a vertex in the class with root r.
void sitesAt(const Work& w, int32_t r, std::vector<int32_t>* sites) {
    sites->clear();
    int32_t e = r;
    do {
        for (int32_t s : w.segs[e / 2].site) sites->push_back(s);
        e = w.v.nextMember[e];
    } while (e != r);
    std::sort(sites->begin(), sites->end());
    sites->erase(std::unique(sites->begin(), sites->end()), sites->end());
}

}  // namespace

namespace {

// What became of one site.
enum class Fate : uint8_t { Cell, Missing, TooSmall, Merged, Fault, Stray };

struct Outcome {
    std::vector<Fate> fate;
    std::vector<Cell> cellOf;                      // by site
    std::unordered_map<int32_t, std::string> why;  // of a site whose fate is Fault
};

// Builds and checks the cell of one site and records its fate; returns
// true when the ring is not simple (a case for repair).
bool settleSite(Work& w, int32_t site, int32_t wholeWindow, const std::vector<char>& anyGroup, Outcome* o) {
    const CellSite& s = w.sd.sites[site];
    const Window& win = w.sd.clip;
    bool inside = s.x > win.x0 && s.x < win.x1 && s.y > win.y0 && s.y < win.y1;
    Cell& cell = o->cellOf[site];
    cell = Cell{site, {}};
    std::vector<RingNode> ring;
    std::string why;
    Built b = buildRing(w, site, &ring, &why);
    if (b == Built::NoEdges && site == wholeWindow) {
        for (int k = 0; k < 4; ++k) cell.ring.push_back(w.per.corner(k));
        o->fate[site] = Fate::Cell;
        return false;
    }
    if (b == Built::NoEdges || b == Built::Degenerate) {
        o->fate[site] = (b == Built::Degenerate || anyGroup[site]) && inside ? Fate::TooSmall : Fate::Missing;
        return false;
    }
    if (b == Built::Ring) {
        for (RingNode n : ring) cell.ring.push_back(w.pointOf(n));
        Vec2 at{s.x, s.y};
        // A site that its own cell misses by more than the repair could
        // move a vertex is not the site these edges were computed for.
        bool covered = !inside || ringCovers(cell.ring, at, repairReach(at, at));
        o->fate[site] = covered ? Fate::Cell : Fate::Stray;
        return false;
    }
    o->fate[site] = Fate::Fault;
    o->why[site] = why;
    return b == Built::NotSimple || b == Built::Broken;
}

// Repairs the cells whose rings are not simple by contracting their
// shortest edges, for every cell that shares them, until they are simple
// or no edge is short enough.
void repairCells(Work& w, std::vector<int32_t> pending, int32_t wholeWindow,
                 const std::vector<char>& anyGroup, Outcome* o) {
    size_t budget = w.segs.size() + 16;
    std::vector<int32_t> touched;
    while (!pending.empty() && budget-- > 0) {
        int32_t site = pending.back();
        pending.pop_back();
        if (!settleSite(w, site, wholeWindow, anyGroup, o)) continue;
        int32_t r = repairStep(w, site);
        if (r < 0) continue;  // stays a fault
        sitesAt(w, r, &touched);
        for (int32_t t : touched)
            if (o->fate[t] != Fate::Merged) pending.push_back(t);
    }
}

// The segments of the output between the sites that the run used; false,
// with *error set, when an id is not among them.
bool collectSegments(const SiteData& sd, const RunOutput& out, const std::string& outName,
                     std::vector<Segment>* segs, std::vector<char>* anyGroup, std::string* error) {
    // (id, site) of the distinct sites, sorted by id.
    std::vector<std::pair<int32_t, int32_t>> byId;
    for (int32_t i = 0; i < static_cast<int32_t>(sd.sites.size()); ++i)
        if (sd.sites[i].sameAs < 0) byId.emplace_back(sd.sites[i].id, i);
    std::sort(byId.begin(), byId.end());
    // The site with this id nearest to p, other than exclude; -1 when none.
    auto siteById = [&](int32_t id, Vec2 p, int32_t exclude) {
        auto it = std::lower_bound(byId.begin(), byId.end(), std::make_pair(id, INT32_MIN));
        int32_t best = -1;
        double bestD = 0;
        for (; it != byId.end() && it->first == id; ++it) {
            int32_t s = it->second;
            double dx = sd.sites[s].x - p.x, dy = sd.sites[s].y - p.y, d = dx * dx + dy * dy;
            if (s != exclude && (best < 0 || d < bestD)) best = s, bestD = d;
        }
        return best;
    };
    segs->reserve(out.groups.size());
    for (size_t k = 0; k < out.groups.size(); ++k) {
        const EdgeGroup& g = out.groups[k];
        Vec2 mid{(g.x[0] + g.x[1]) / 2, (g.y[0] + g.y[1]) / 2};
        int32_t a = siteById(g.id[0], mid, -1);
        int32_t b = a < 0 ? -1 : siteById(g.id[1], mid, a);
        if (b < 0) {
            int32_t bad = a < 0 ? g.id[0] : g.id[1];
            *error =
                outName + ":" + std::to_string(groupLine(k)) + ": " + kNotTheSiteFile + ": site id " +
                std::to_string(bad) +
                (a >= 0 && g.id[1] == g.id[0] ? " is on both sides of an edge but belongs to one site only"
                                              : " is not among the sites that the run used");
            return false;
        }
        (*anyGroup)[a] = (*anyGroup)[b] = 1;
        segs->push_back(Segment{{a, b}, {{g.x[0], g.y[0]}, {g.x[1], g.y[1]}}});
    }
    return true;
}

// Gathers the segment ends into vertices and places them.
void gatherVertices(Work& w) {
    int32_t nsites = static_cast<int32_t>(w.sd.sites.size());
    for (size_t e = 0; e < w.v.sides.size(); ++e) {
        Vec2 p = endPoint(w.segs, static_cast<int32_t>(e));
        w.v.sides[e] = w.per.sidesNear(p, snapTolerance(p));
    }
    auto at = [&](int32_t i) { return Vec2{w.sd.sites[i].x, w.sd.sites[i].y}; };
    for (int32_t i = 0; i < nsites; ++i) joinNearEnds(w.segs, w.inc, i, &w.v, &w.ends);
    for (int32_t i = 0; i < nsites; ++i) joinLooseEnds(w.segs, w.inc, i, at(i), &w.v, &w.edges, &w.loose);
    for (size_t e = 0; e < w.v.parent.size(); ++e)
        if (w.v.find(static_cast<int32_t>(e)) == static_cast<int32_t>(e)) placeVertex(w.segs, w.per, &w.v, e);
}

// Without a single edge across the window the window lies in one cell: that
// of the site nearest its centre. -1 when there is an edge.
int32_t wholeWindowSite(Work& w) {
    for (size_t k = 0; k < w.segs.size(); ++k)
        if (w.v.find(2 * k) != w.v.find(2 * k + 1)) return -1;
    const Window& win = w.sd.clip;
    Vec2 centre{(win.x0 + win.x1) / 2, (win.y0 + win.y1) / 2};
    int32_t owner = -1;
    double best = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(w.sd.sites.size()); ++i) {
        const CellSite& s = w.sd.sites[i];
        double dx = s.x - centre.x, dy = s.y - centre.y;
        if (s.sameAs < 0 && (owner < 0 || dx * dx + dy * dy < best)) owner = i, best = dx * dx + dy * dy;
    }
    return owner;
}

}  // namespace

bool assembleCells(const SiteData& sd, RunOutput& out, const std::string& outName, Assembly* result,
                   std::string* error, bool keepGroups) {
    const Window& win = sd.clip;
    Perimeter per(win);
    if (!(per.width > 0 && per.height > 0) || !std::isfinite(per.length)) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "the clip window has no area: x from %.6f to %.6f, y from %.6f to %.6f", win.x0, win.x1,
                      win.y0, win.y1);
        *error = buf;
        return false;
    }
    *result = Assembly{};
    int32_t nsites = static_cast<int32_t>(sd.sites.size());
    std::vector<char> anyGroup(nsites, 0);
    std::vector<Segment> segs;
    if (!collectSegments(sd, out, outName, &segs, &anyGroup, error)) return false;
    if (!keepGroups) std::vector<EdgeGroup>().swap(out.groups);
    Work w(sd, std::move(segs));
    gatherVertices(w);
    int32_t whole = wholeWindowSite(w);
    Outcome o{std::vector<Fate>(nsites, Fate::Missing), std::vector<Cell>(nsites), {}};
    std::vector<int32_t> repair;
    for (int32_t i = 0; i < nsites; ++i) {
        if (sd.sites[i].sameAs >= 0)
            o.fate[i] = Fate::Merged;
        else if (settleSite(w, i, whole, anyGroup, &o))
            repair.push_back(i);
    }
    repairCells(w, std::move(repair), whole, anyGroup, &o);
    for (int32_t i = 0; i < nsites; ++i) {
        const CellSite& s = sd.sites[i];
        switch (o.fate[i]) {
            case Fate::Cell: result->cells.push_back(std::move(o.cellOf[i])); break;
            case Fate::Missing: result->missing.push_back(i); break;
            case Fate::TooSmall: result->tooSmall.push_back(i); break;
            case Fate::Merged: result->merged.push_back(i); break;
            case Fate::Stray: result->strays.push_back(i); break;
            case Fate::Fault:
                result->faults.push_back("site " + std::to_string(s.id) + " at " + pointText(Vec2{s.x, s.y}) +
                                         ": " + o.why[i]);
                break;
        }
    }
    return true;
}

}  // namespace cells
