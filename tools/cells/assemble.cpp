// The cells from the run's own diagram, by topology (topology.h); where the
// run's single-precision arithmetic makes edges that do not tile the
// window, from the exact diagram of the same sites (delaunay.h).
#include "cells/assemble.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "cells/beside.h"
#include "cells/delaunay.h"
#include "cells/ringcheck.h"
#include "cells/topology.h"

namespace cells {

const char kNotTheSiteFile[] = "the output does not match the site file";

tpe::DiagramStatus runOnSites(const SiteData& sd, double heldBuffer, tpe::Diagram* d, bool topologyOnly) {
    std::vector<tpe::DiagramSiteIn> in(sd.sites.size());
    for (size_t i = 0; i < sd.sites.size(); ++i) {
        const CellSite& s = sd.sites[i];
        in[i] = tpe::DiagramSiteIn{s.id, static_cast<float>(s.x), static_cast<float>(s.y)};
    }
    tpe::DiagramInput di;
    di.sites = in.data();
    di.count = in.size();
    di.boundaryType = sd.boundaryType;
    for (int k = 0; k < 4; ++k) di.header[k] = sd.header[k];
    di.heldBuffer = heldBuffer;
    di.topologyOnly = topologyOnly;
    return tpe::runDiagram(di, d);
}

namespace {

// The run's diagram with the sites known by their index in SiteData, made
// in a few parts side by side on many edges.
PlaneDiagram runDiagramOf(const tpe::Diagram& d) {
    PlaneDiagram p;
    size_t nedges = d.edges.size(), parts = nedges >= 100000 ? 4 : 1;
    // An edge that reaches the output twice is one edge: its first record.
    std::vector<char> keep(nedges, 0);
    std::vector<char> seen;
    for (size_t i = 0; i < nedges; ++i) {
        size_t number = static_cast<size_t>(d.edges[i].number);
        if (number >= seen.size()) seen.resize(std::max(number + 1, 2 * seen.size()), 0);
        if (!seen[number]) seen[number] = 1, keep[i] = 1;
    }
    std::vector<char>().swap(seen);
    // Each part fills its kept edges from its first place on.
    std::vector<size_t> firstOf(parts + 1, 0);
    inParts(parts, parts, [&](size_t k, size_t) {
        size_t count = 0;
        for (size_t i = k * nedges / parts; i < (k + 1) * nedges / parts; ++i) count += keep[i];
        firstOf[k + 1] = count;
    });
    for (size_t k = 0; k < parts; ++k) firstOf[k + 1] += firstOf[k];
    p.vertices.resize(d.vertices.size());
    p.edges.resize(firstOf[parts]);
    inParts(parts, parts, [&](size_t k, size_t) {
        size_t nv = d.vertices.size();
        for (size_t i = k * nv / parts; i < (k + 1) * nv / parts; ++i)
            p.vertices[i] = Vec2{d.vertices[i].x, d.vertices[i].y};
        size_t at = firstOf[k];
        for (size_t i = k * nedges / parts; i < (k + 1) * nedges / parts; ++i) {
            if (!keep[i]) continue;
            const tpe::DiagramEdge& e = d.edges[i];
            const tpe::DiagramSite& s0 = d.sites[e.site[0]];
            const tpe::DiagramSite& s1 = d.sites[e.site[1]];
            double x0 = s0.x, y0 = s0.y, x1 = s1.x, y1 = s1.y;
            PlaneEdge& q = p.edges[at++];
            q.site[0] = s0.input;
            q.site[1] = s1.input;
            q.vertex[0] = e.vertex[0];
            q.vertex[1] = e.vertex[1];
            q.dir = Vec2{y1 - y0, x0 - x1};
            q.through = Vec2{x0 / 2 + x1 / 2, y0 / 2 + y1 / 2};
        }
    });
    return p;
}

// The run's diagram with its vertices placed from the sites' positions in
// double precision: each at the centre of the circle through three of the
// sites whose cells meet there (the run's own vertex when they are on one
// line), open edges in the directions of the positions.
void placeFromPositions(const std::vector<Vec2>& at, PlaneDiagram* p) {
    struct Meeting {
        int32_t site[3];
        int count;
    };
    std::vector<Meeting> meet(p->vertices.size(), Meeting{{-1, -1, -1}, 0});
    for (const PlaneEdge& e : p->edges)
        for (int k = 0; k < 2; ++k) {
            if (e.vertex[k] == kNoVertex) continue;
            Meeting& m = meet[e.vertex[k]];
            for (int32_t s : e.site) {
                if (m.count == 3 || std::find(m.site, m.site + m.count, s) != m.site + m.count) continue;
                m.site[m.count++] = s;
            }
        }
    // Vertices joined by an edge whose sites all lie on one circle are one
    // point (the run splits a vertex of four or more cocircular sites into
    // several): they get one position, from one set of three sites.
    std::vector<int32_t> root(meet.size());
    for (size_t v = 0; v < root.size(); ++v) root[v] = static_cast<int32_t>(v);
    auto find = [&](int32_t v) {
        while (root[v] != v) v = root[v] = root[root[v]];
        return v;
    };
    // The edges whose two vertices are one point, found in parts side by
    // side; joined after, in the edges' order.
    size_t parts = meet.size() >= 100000 ? 4 : 1;
    std::vector<char> joins(p->edges.size(), 0);
    inParts(p->edges.size(), parts, [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            const PlaneEdge& e = p->edges[k];
            int32_t u = e.vertex[0], v = e.vertex[1];
            if (u == kNoVertex || v == kNoVertex || u == v || meet[u].count < 3 || meet[v].count < 3)
                continue;
            const Meeting& m = meet[u];
            bool onCircle = true;
            for (int32_t x : meet[v].site)
                if (std::find(m.site, m.site + 3, x) == m.site + 3)
                    onCircle = onCircle && inCircle(at[m.site[0]], at[m.site[1]], at[m.site[2]], at[x]) == 0;
            joins[k] = onCircle;
        }
    });
    for (size_t k = 0; k < p->edges.size(); ++k) {
        if (!joins[k]) continue;
        int32_t a = find(p->edges[k].vertex[0]), b = find(p->edges[k].vertex[1]);
        if (a != b) root[std::max(a, b)] = std::min(a, b);
    }
    for (size_t v = 0; v < root.size(); ++v) root[v] = find(static_cast<int32_t>(v));
    inParts(meet.size(), parts, [&](size_t from, size_t to) {
        for (size_t v = from; v < to; ++v) {
            if (root[v] != static_cast<int32_t>(v)) continue;
            const Meeting& m = meet[v];
            if (m.count < 3) continue;
            Vec2 a = at[m.site[0]], b = at[m.site[1]], c = at[m.site[2]];
            double det = orientationValue(a, b, c);
            if (det == 0) continue;
            double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
            double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
            Vec2 o{a.x + (cy * b2 - by * c2) / (2 * det), a.y + (bx * c2 - cx * b2) / (2 * det)};
            if (std::isfinite(o.x) && std::isfinite(o.y)) p->vertices[v] = o;
        }
    });
    inParts(meet.size(), parts, [&](size_t from, size_t to) {
        for (size_t v = from; v < to; ++v) p->vertices[v] = p->vertices[root[v]];
    });
    inParts(p->edges.size(), parts, [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            PlaneEdge& e = p->edges[k];
            Vec2 s0 = at[e.site[0]], s1 = at[e.site[1]];
            e.dir = Vec2{s1.y - s0.y, s0.x - s1.x};
            e.through = Vec2{s0.x / 2 + s1.x / 2, s0.y / 2 + s1.y / 2};
        }
    });
}

// The sites next to each site along the diagram's edges (inside the
// window or not), site s's from next[first[s]] to next[first[s + 1]].
struct Adjacency {
    std::vector<int32_t> first, next;
};

Adjacency adjacencyOf(const PlaneDiagram& d, size_t n) {
    Adjacency a;
    a.first.assign(n + 1, 0);
    for (const PlaneEdge& e : d.edges) ++a.first[e.site[0] + 1], ++a.first[e.site[1] + 1];
    for (size_t i = 0; i < n; ++i) a.first[i + 1] += a.first[i];
    a.next.resize(static_cast<size_t>(a.first[n]));
    std::vector<int32_t> fill(a.first.begin(), a.first.end() - 1);
    for (const PlaneEdge& e : d.edges) {
        a.next[fill[e.site[0]]++] = e.site[1];
        a.next[fill[e.site[1]]++] = e.site[0];
    }
    return a;
}

// Adds to the sites of `list` (marked in `in`) their neighbours, `rings`
// times over.
void widen(const Adjacency& a, int rings, std::vector<int32_t>* list, std::vector<char>* in) {
    size_t from = 0;
    for (int r = 0; r < rings; ++r) {
        size_t to = list->size();
        for (size_t k = from; k < to; ++k) {
            int32_t u = (*list)[k];
            for (int32_t j = a.first[u]; j < a.first[u + 1]; ++j) {
                int32_t s = a.next[j];
                if (!(*in)[s]) (*in)[s] = 1, list->push_back(s);
            }
        }
        from = to;
    }
}

// The sites whose cells meet at a vertex: up to three, count 4 for more.
struct Meeting {
    int32_t site[3] = {-1, -1, -1};
    int count = 0;
    void add(int32_t s) {
        if (count == 4 || std::find(site, site + std::min(count, 3), s) != site + std::min(count, 3)) return;
        if (count < 3) site[count] = s;
        ++count;
    }
    std::array<int32_t, 3> key() const {
        std::array<int32_t, 3> k{site[0], site[1], site[2]};
        std::sort(k.begin(), k.end());
        return k;
    }
};

// Mends a tiling of the run's edges t that fails at a few cells: the cells
// of the sites about the failing ones (region) are taken from the exact
// diagram of the sites a few neighbours further, the run's edges stay
// between the other cells and where a cell of the region meets another
// (the same vertex records, so neighbours still share their vertices
// exactly). The whole is checked as a tiling of the window, as a run's
// edges are. True, with *t the mended cells, *region the sites taken from
// the exact diagram and *differ those of them whose cells differ from the
// run's edges, when it tiles; false when the failing cells are too many or
// the mended cells do not tile (then the exact diagram is taken for all).
bool mendAround(const PlaneDiagram& run, const std::vector<Vec2>& at, const std::vector<char>& active,
                const Window& win, Tiling* t, std::vector<int32_t>* region, std::vector<int32_t>* differ) {
    size_t n = at.size();
    if (t->broken.empty() || t->broken.size() > n / 16) return false;
    Adjacency adj = adjacencyOf(run, n);
    std::vector<char> inR(n, 0);
    std::vector<int32_t> r;
    for (int32_t s : t->broken) inR[s] = 1, r.push_back(s);
    widen(adj, 1, &r, &inR);
    double whole = (win.x1 - win.x0) * (win.y1 - win.y0);
    for (int attempt = 0; attempt < 3 && r.size() <= n / 8; ++attempt, widen(adj, 2, &r, &inR)) {
        // The exact diagram of the region and two rings of neighbours
        // about it.
        std::vector<char> inS = inR;
        std::vector<int32_t> s = r;
        widen(adj, 2, &s, &inS);
        std::vector<Vec2> pts;
        std::vector<int32_t> numbers;
        for (int32_t i : s)
            if (active[i]) pts.push_back(at[i]), numbers.push_back(i);
        PlaneDiagram exact = exactVoronoi(pts, numbers);
        // The run's edges at the region's cells and their vertices, by the
        // three sites that meet there.
        std::vector<int32_t> near;
        for (size_t k = 0; k < run.edges.size(); ++k)
            if (inR[run.edges[k].site[0]] || inR[run.edges[k].site[1]])
                near.push_back(static_cast<int32_t>(k));
        std::unordered_map<int32_t, Meeting> runMeet;
        runMeet.reserve(2 * near.size());
        for (int32_t k : near) {
            const PlaneEdge& e = run.edges[k];
            for (int32_t v : e.vertex)
                if (v != kNoVertex) {
                    Meeting& m = runMeet[v];
                    m.add(e.site[0]), m.add(e.site[1]);
                }
        }
        std::map<std::array<int32_t, 3>, int32_t> runVertex;
        for (const auto& [v, m] : runMeet)
            if (m.count == 3) runVertex.emplace(m.key(), v);
        std::vector<Meeting> exactMeet(exact.vertices.size());
        for (const PlaneEdge& e : exact.edges)
            for (int32_t v : e.vertex)
                if (v != kNoVertex) exactMeet[v].add(e.site[0]), exactMeet[v].add(e.site[1]);
        // The mended diagram about the region: the run's edges from a cell
        // of the region to another cell, the exact diagram's between two of
        // its cells, a vertex of both one record.
        PlaneDiagram about;
        about.vertices = run.vertices;
        for (int32_t k : near) {
            const PlaneEdge& e = run.edges[k];
            if (!(inR[e.site[0]] && inR[e.site[1]])) about.edges.push_back(e);
        }
        std::vector<int32_t> mapped(exact.vertices.size(), kNoVertex);
        auto vertexOf = [&](int32_t v) {
            if (v == kNoVertex || mapped[v] != kNoVertex) return v == kNoVertex ? v : mapped[v];
            int32_t id = kNoVertex;
            if (exactMeet[v].count == 3) {
                auto found = runVertex.find(exactMeet[v].key());
                if (found != runVertex.end()) id = found->second;
            }
            if (id == kNoVertex) {
                id = static_cast<int32_t>(about.vertices.size());
                about.vertices.push_back(exact.vertices[v]);
            }
            return mapped[v] = id;
        };
        for (const PlaneEdge& e : exact.edges)
            if (inR[e.site[0]] && inR[e.site[1]]) {
                PlaneEdge q = e;
                q.vertex[0] = vertexOf(e.vertex[0]);
                q.vertex[1] = vertexOf(e.vertex[1]);
                about.edges.push_back(q);
            }
        std::vector<char> activeR(n, 0);
        for (int32_t i : r) activeR[i] = active[i];
        if (about.edges.empty()) return false;
        Tiling m = tileWindow(about, at, activeR, win);
        if (!m.broken.empty()) continue;
        double area = t->area + m.area;
        for (int32_t i : r) area -= t->ring[i].size() >= 3 ? ringArea2(t->ring[i]) / 2 : 0;
        if (!(std::fabs(area - whole) <= 1e-9 * whole)) continue;
        // The neighbours of the region's cells, in the run and mended (the
        // run's edges refer to the run's vertices only, the first ones).
        std::vector<std::vector<int32_t>> after = neighboursInWindow(about, n, win);
        PlaneDiagram before;
        before.vertices = std::move(about.vertices);
        for (int32_t k : near) before.edges.push_back(run.edges[k]);
        std::vector<std::vector<int32_t>> beforeN = neighboursInWindow(before, n, win);
        std::vector<char> brokenInRun(n, 0);
        for (int32_t i : t->broken) brokenInRun[i] = 1;
        std::sort(r.begin(), r.end());
        region->clear();
        differ->clear();
        for (int32_t i : r) {
            if (!active[i]) continue;
            region->push_back(i);
            if (brokenInRun[i] || beforeN[i] != after[i]) differ->push_back(i);
            t->ring[i] = std::move(m.ring[i]);
        }
        t->broken.clear();
        t->area = area;
        t->tiles = true;
        return true;
    }
    return false;
}

std::string siteText(const CellSite& s) {
    char buf[120];
    std::snprintf(buf, sizeof buf, "site %d at (%.6f, %.6f)", static_cast<int>(s.id), s.x, s.y);
    return buf;
}

}  // namespace

bool assembleCells(const SiteData& sd, tpe::Diagram& d, Assembly* result, std::string* error,
                   const std::vector<Vec2>* positions) {
    const Window& win = sd.clip;
    double width = win.x1 - win.x0, height = win.y1 - win.y0;
    if (!(width > 0 && height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "the clip window has no area: x from %.6f to %.6f, y from %.6f to %.6f", win.x0, win.x1,
                      win.y0, win.y1);
        *error = buf;
        return false;
    }
    *result = Assembly{};
    size_t n = sd.sites.size();
    std::vector<Vec2> at(n);
    std::vector<char> active(n, 0);
    for (size_t i = 0; i < n; ++i) {
        at[i] = positions != nullptr ? (*positions)[i] : Vec2{sd.sites[i].x, sd.sites[i].y};
        active[i] = sd.sites[i].sameAs < 0;
    }
    PlaneDiagram run = runDiagramOf(d);
    std::vector<tpe::DiagramEdge>().swap(d.edges);
    std::vector<tpe::DiagramEdgeDetail>().swap(d.details);
    placeFromPositions(at, &run);
    // Sites in sweep order, then those the sweep skipped.
    std::vector<int32_t> order;
    order.reserve(n);
    for (const tpe::DiagramSite& s : d.sites) order.push_back(s.input);
    for (size_t i = 0; i < n; ++i)
        if (!active[i]) order.push_back(static_cast<int32_t>(i));
    Tiling t = tileWindow(run, at, active, win, order.size() == n ? &order : nullptr);
    if (!t.tiles && mendAround(run, at, active, win, &t, &result->fromExact, &result->differ)) {
        result->exact = true;
    } else if (!t.tiles) {
        result->exact = true;
        std::vector<Vec2> pts;
        std::vector<int32_t> numbers;
        for (size_t i = 0; i < n; ++i)
            if (active[i]) pts.push_back(at[i]), numbers.push_back(static_cast<int32_t>(i));
        // The neighbours of both diagrams are found beside the exact
        // diagram's making and tiling.
        std::vector<std::vector<int32_t>> runNeighbours, exactNeighbours;
        Beside runSide([&] { runNeighbours = neighboursInWindow(run, n, win); });
        PlaneDiagram exact = exactVoronoi(pts, numbers);
        Beside exactSide([&] { exactNeighbours = neighboursInWindow(exact, n, win); });
        Tiling e = tileWindow(exact, at, active, win, order.size() == n ? &order : nullptr);
        runSide.join();
        exactSide.join();
        std::vector<char> brokenInRun(n, 0);
        for (int32_t s : t.broken) brokenInRun[s] = 1;
        for (size_t i = 0; i < n; ++i)
            if (active[i] && (brokenInRun[i] || runNeighbours[i] != exactNeighbours[i]))
                result->differ.push_back(static_cast<int32_t>(i));
        for (int32_t s : e.broken)
            result->faults.push_back(siteText(sd.sites[s]) +
                                     ": not even the exact diagram gives its cell as a simple ring in double "
                                     "precision");
        if (e.broken.empty() && !e.tiles)
            result->faults.push_back("the cells of the exact diagram do not add up to the clip window");
        t = std::move(e);
    }
    std::vector<char> broken(n, 0);
    for (int32_t s : t.broken) broken[s] = 1;
    for (size_t i = 0; i < n; ++i) {
        int32_t s = static_cast<int32_t>(i);
        if (!active[i])
            result->merged.push_back(s);
        else if (!t.ring[i].empty())
            result->cells.push_back(Cell{s, std::move(t.ring[i])});
        else if (!broken[i])
            result->missing.push_back(s);
    }
    return true;
}

}  // namespace cells
