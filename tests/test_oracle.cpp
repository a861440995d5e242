// Whole runs checked against a diagram computed here from first principles:
// each site's cell is the clip window cut by the half-plane of every other
// site, and the hull is the convex hull of the sites. Nothing of the library
// is used but its entry point, so a fault shared by the library's parts
// still shows here.
//
// The sites are in general position (no four cocircular) with moderate
// coordinates on a grid of 2^-9, so that every coordinate is exact in
// single precision and the hull can be found in exact integer arithmetic.
// The sweep rounds each event priority to single precision, so a vertex
// event whose circle is huge (three nearly collinear sites) can be taken
// out of order; on such an input the diagram the library is defined to
// write may differ from the true one. Moderate coordinates make that rare,
// and the cases below are free of it; the wide flat distribution is the one
// closest to the limit (about one set in a thousand of its kind is hit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cells/runoutput.h"
#include "testutil.h"
#include "thiessen.h"

namespace {

// Grid of the site coordinates: 2^-9, so |coordinate| < 2^15 keeps 24 bits.
constexpr double kQuantum = 1.0 / 512.0;
constexpr double kMaxCoord = 32000.0;

struct Site {
    int id;
    int64_t qx, qy;  // coordinates in units of kQuantum
    double x() const { return static_cast<double>(qx) * kQuantum; }
    double y() const { return static_cast<double>(qy) * kQuantum; }
};

struct Pt {
    double x, y;
};

// A rectangle xmin..xmax by ymin..ymax.
struct Box {
    double xmin, ymin, xmax, ymax;
};

enum class Dist { Uniform, Flat, Clusters, Grid, FramedGrid };

const char* distName(Dist d) {
    switch (d) {
        case Dist::Uniform: return "Uniform";
        case Dist::Flat: return "Flat";
        case Dist::Clusters: return "Clusters";
        case Dist::Grid: return "Grid";
        case Dist::FramedGrid: return "FramedGrid";
    }
    return "?";
}

// Uniform double in [0, 1) from the portable 64-bit Mersenne twister.
double unit(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0); }

double uniform(std::mt19937_64& rng, double lo, double hi) { return lo + (hi - lo) * unit(rng); }

// Standard normal deviate by the Box-Muller transform.
double gaussian(std::mt19937_64& rng) {
    double u = 1.0 - unit(rng);
    double v = unit(rng);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

// Coordinate snapped to the grid, in grid units.
int64_t snap(double v) {
    v = std::max(-kMaxCoord, std::min(kMaxCoord, v));
    return static_cast<int64_t>(std::llround(v / kQuantum));
}

// Twice the signed area of a, b, c in grid units squared: exact.
int64_t cross(const Site& a, const Site& b, const Site& c) {
    return (b.qx - a.qx) * (c.qy - a.qy) - (b.qy - a.qy) * (c.qx - a.qx);
}

// Positions of n distinct sites drawn from one distribution, not all on one
// line; ids not yet assigned.
std::vector<Site> drawPositions(Dist dist, int n, std::mt19937_64& rng) {
    for (;;) {
        std::vector<Site> out;
        std::set<std::pair<int64_t, int64_t>> seen;
        std::set<std::pair<int, int>> seenCells;
        auto add = [&](double x, double y) {
            Site s{0, snap(x), snap(y)};
            if (seen.insert({s.qx, s.qy}).second) out.push_back(s);
        };
        // Grid distributions: distinct integer points in a square of about
        // 2n cells, moved off the lattice by a jitter of up to a quarter.
        int side = static_cast<int>(std::ceil(std::sqrt(2.0 * n))) + 1;
        auto gridPoint = [&](bool framed) {
            int gx = static_cast<int>(rng() % static_cast<uint64_t>(side + 1));
            int gy = static_cast<int>(rng() % static_cast<uint64_t>(side + 1));
            if (!seenCells.insert({gx, gy}).second) return;
            double x = gx + uniform(rng, -0.25, 0.25);
            double y = gy + uniform(rng, -0.25, 0.25);
            // The framed variant moves the points of the bottom row onto the
            // line y = -1 and those of the left column onto x = -1: collinear
            // hull sites, and several sites sharing the lowest y. Each keeps
            // its jitter along its line, so no two on one line and two on
            // the other are cocircular.
            if (framed && gy == 0) y = -1.0;
            if (framed && gx == 0) x = -1.0;
            add(x, y);
        };
        std::vector<std::pair<Pt, double>> centres;
        if (dist == Dist::Clusters) {
            int k = 1 + static_cast<int>(rng() % 5);
            for (int i = 0; i < k; ++i)
                centres.push_back({{uniform(rng, 0, 5000), uniform(rng, 0, 5000)}, uniform(rng, 20, 300)});
        }
        while (static_cast<int>(out.size()) < n) {
            switch (dist) {
                case Dist::Uniform: add(uniform(rng, -1000, 1000), uniform(rng, -1000, 1000)); break;
                case Dist::Flat: add(uniform(rng, 0, 12000), uniform(rng, 0, 300)); break;
                case Dist::Clusters: {
                    const auto& c = centres[rng() % centres.size()];
                    add(c.first.x + c.second * gaussian(rng), c.first.y + c.second * gaussian(rng));
                    break;
                }
                case Dist::Grid: gridPoint(false); break;
                case Dist::FramedGrid: gridPoint(true); break;
            }
        }
        bool collinear = true;
        for (size_t i = 2; i < out.size() && collinear; ++i) collinear = cross(out[0], out[1], out[i]) == 0;
        if (!collinear) return out;
    }
}

// Distinct random ids, about half of them negative.
void assignIds(std::vector<Site>& sites, std::mt19937_64& rng) {
    std::set<int> used;
    for (Site& s : sites) {
        int id;
        do id = static_cast<int>(rng() % 2000001) - 1000000;
        while (!used.insert(id).second);
        s.id = id;
    }
}

// A float32-exact number printed so that it reads back as itself.
std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// The site lines, in the (shuffled) order of the vector.
std::string siteLines(const std::vector<Site>& sites) {
    std::string out;
    for (const Site& s : sites) out += std::to_string(s.id) + " " + num(s.x()) + " " + num(s.y()) + "\n";
    return out;
}

// Bounding box of the sites.
Box bounds(const std::vector<Site>& sites) {
    Box b{sites[0].x(), sites[0].y(), sites[0].x(), sites[0].y()};
    for (const Site& s : sites) {
        b.xmin = std::min(b.xmin, s.x());
        b.xmax = std::max(b.xmax, s.x());
        b.ymin = std::min(b.ymin, s.y());
        b.ymax = std::max(b.ymax, s.y());
    }
    return b;
}

// Working window for boundary type 0: the sites' span widened by
// k = 2 * areaBuffer, the far side by the already widened span.
Box workingWindowFromSites(const std::vector<Site>& sites, double areaBuffer) {
    Box b = bounds(sites);
    double k = 2.0 * areaBuffer;
    b.xmin = b.xmin - std::fabs(b.xmax - b.xmin) * k;
    b.xmax = b.xmax + std::fabs(b.xmax - b.xmin) * k;
    b.ymin = b.ymin - std::fabs(b.ymax - b.ymin) * k;
    b.ymax = b.ymax + std::fabs(b.ymax - b.ymin) * k;
    return b;
}

// Clip window: the working window with the margin
// |dx - dy| * areaBuffer / 2.5 on all four sides.
Box clipWindow(const Box& w, double areaBuffer) {
    double dy = w.ymax - w.ymin;
    double dx = w.xmax - w.xmin;
    double larger = dx > dy ? dx : dy;
    double smaller = dx < dy ? dx : dy;
    double d = (larger - smaller) * areaBuffer / 2.5;
    return Box{w.xmin - d, w.ymin - d, w.xmax + d, w.ymax + d};
}

// A convex polygon whose edge i runs from v[i] to v[i+1] and lies on the
// bisector with site label[i], or on the window boundary when label is -1.
struct Cell {
    std::vector<Pt> v;
    std::vector<int> label;
};

// Cuts the convex cell c by the half-plane of points at least as near to
// site (sx, sy) as to (ox, oy), into out; the new edge gets label other.
void cutCell(const Cell& c, double sx, double sy, double ox, double oy, int other, Cell* out) {
    double nx = ox - sx, ny = oy - sy;
    double mx = 0.5 * (sx + ox), my = 0.5 * (sy + oy);
    out->v.clear();
    out->label.clear();
    size_t m = c.v.size();
    const Pt* v = c.v.data();
    const int* lab = c.label.data();
    double fa = nx * (v[0].x - mx) + ny * (v[0].y - my);
    for (size_t i = 0; i < m; ++i) {
        const Pt& a = v[i];
        const Pt& b = v[i + 1 == m ? 0 : i + 1];
        double fb = nx * (b.x - mx) + ny * (b.y - my);
        bool ina = fa <= 0.0, inb = fb <= 0.0;
        if (ina) {
            out->v.push_back(a);
            out->label.push_back(lab[i]);
        }
        if (ina != inb) {
            double t = fa / (fa - fb);
            out->v.push_back(Pt{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
            out->label.push_back(ina ? other : lab[i]);
        }
        fa = fb;
    }
}

double dist2(double ax, double ay, double bx, double by) {
    return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// Largest squared distance from (sx, sy) to a corner of the cell.
double reach2(const Cell& c, double sx, double sy) {
    double r = 0.0;
    for (size_t k = 0; k < c.v.size(); ++k) r = std::max(r, dist2(sx, sy, c.v[k].x, c.v[k].y));
    return r;
}

// The sites in square buckets of about two sites each, so that the sites
// near a point can be visited nearest buckets first.
struct Buckets {
    double x0, y0, side;
    int nx, ny;
    std::vector<std::vector<int>> cells;
};

Buckets makeBuckets(const std::vector<Site>& sites, const Box& b) {
    Buckets g;
    double w = std::max(b.xmax - b.xmin, 1e-3), h = std::max(b.ymax - b.ymin, 1e-3);
    g.side = std::sqrt(w * h * 2.0 / static_cast<double>(sites.size()));
    g.side = std::max(g.side, std::max(w, h) / 1000.0);
    g.x0 = b.xmin;
    g.y0 = b.ymin;
    g.nx = static_cast<int>(w / g.side) + 1;
    g.ny = static_cast<int>(h / g.side) + 1;
    g.cells.assign(static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny), {});
    for (size_t i = 0; i < sites.size(); ++i) {
        int bx = std::min(g.nx - 1, static_cast<int>((sites[i].x() - g.x0) / g.side));
        int by = std::min(g.ny - 1, static_cast<int>((sites[i].y() - g.y0) / g.side));
        g.cells[static_cast<size_t>(by) * static_cast<size_t>(g.nx) + static_cast<size_t>(bx)].push_back(
            static_cast<int>(i));
    }
    return g;
}

// The cell of site i within the window, by brute force: cut by the sites
// ring by ring of buckets around the site's own; a site at distance d cuts
// the cell only if d / 2 is below the cell's reach, and every site in ring
// r + 1 is at least r bucket sides away, which ends the walk.
Cell voronoiCell(const std::vector<Site>& sites, size_t i, const Box& win, const Buckets& g) {
    Cell c, next;
    c.v = {{win.xmin, win.ymin}, {win.xmax, win.ymin}, {win.xmax, win.ymax}, {win.xmin, win.ymax}};
    c.label = {-1, -1, -1, -1};
    c.v.reserve(64);
    c.label.reserve(64);
    next.v.reserve(64);
    next.label.reserve(64);
    double sx = sites[i].x(), sy = sites[i].y();
    int bx = std::min(g.nx - 1, static_cast<int>((sx - g.x0) / g.side));
    int by = std::min(g.ny - 1, static_cast<int>((sy - g.y0) / g.side));
    double r = reach2(c, sx, sy);
    int maxRing = std::max(g.nx, g.ny);
    for (int ring = 0; ring <= maxRing; ++ring) {
        for (int y = by - ring; y <= by + ring; ++y) {
            if (y < 0 || y >= g.ny) continue;
            bool edgeRow = y == by - ring || y == by + ring;
            for (int x = bx - ring; x <= bx + ring; x += edgeRow || ring == 0 ? 1 : 2 * ring) {
                if (x < 0 || x >= g.nx) continue;
                for (int j :
                     g.cells[static_cast<size_t>(y) * static_cast<size_t>(g.nx) + static_cast<size_t>(x)]) {
                    if (static_cast<size_t>(j) == i) continue;
                    double ox = sites[j].x(), oy = sites[j].y();
                    if (dist2(sx, sy, ox, oy) > 4.0 * r * (1.0 + 1e-9)) continue;
                    cutCell(c, sx, sy, ox, oy, j, &next);
                    c.v.swap(next.v);
                    c.label.swap(next.label);
                    r = reach2(c, sx, sy);
                }
            }
        }
        double gap = static_cast<double>(ring) * g.side;
        if (gap * gap > 4.0 * r * (1.0 + 1e-9)) break;
    }
    return c;
}

// Convex hull of the sites, clockwise from the lowest site (smallest x among
// equally low ones), with sites on a side between two corners: indices.
std::vector<size_t> hullClockwise(const std::vector<Site>& sites) {
    std::vector<size_t> idx(sites.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
        return sites[a].qx != sites[b].qx ? sites[a].qx < sites[b].qx : sites[a].qy < sites[b].qy;
    });
    // Andrew's monotone chain: strict corners, counter-clockwise.
    std::vector<size_t> h(2 * idx.size());
    size_t k = 0;
    for (size_t i = 0; i < idx.size(); ++i) {
        while (k >= 2 && cross(sites[h[k - 2]], sites[h[k - 1]], sites[idx[i]]) <= 0) --k;
        h[k++] = idx[i];
    }
    for (size_t i = idx.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(sites[h[k - 2]], sites[h[k - 1]], sites[idx[i]]) <= 0) --k;
        h[k++] = idx[i];
    }
    h.resize(k - 1);
    // Clockwise, starting at the lowest corner.
    std::reverse(h.begin(), h.end());
    size_t start = 0;
    for (size_t i = 1; i < h.size(); ++i) {
        const Site& a = sites[h[i]];
        const Site& b = sites[h[start]];
        if (a.qy < b.qy || (a.qy == b.qy && a.qx < b.qx)) start = i;
    }
    std::rotate(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(start), h.end());
    // Each side with the sites that lie on it, in order along it.
    std::vector<size_t> out;
    for (size_t e = 0; e < h.size(); ++e) {
        const Site& a = sites[h[e]];
        const Site& b = sites[h[(e + 1) % h.size()]];
        out.push_back(h[e]);
        std::vector<std::pair<int64_t, size_t>> on;
        int64_t len2 = (b.qx - a.qx) * (b.qx - a.qx) + (b.qy - a.qy) * (b.qy - a.qy);
        for (size_t j = 0; j < sites.size(); ++j) {
            const Site& p = sites[j];
            if (cross(a, b, p) != 0) continue;
            int64_t t = (p.qx - a.qx) * (b.qx - a.qx) + (p.qy - a.qy) * (b.qy - a.qy);
            if (t > 0 && t < len2) on.push_back({t, j});
        }
        std::sort(on.begin(), on.end());
        for (const auto& o : on) out.push_back(o.second);
    }
    return out;
}

// One edge group of the output: ids and the two points.
struct Group {
    int id1, id2;
    Pt p1, p2;
};

struct Parsed {
    std::vector<Group> groups;
    std::vector<int> hull;
    std::string error;  // empty when the structure is sound
};

// Splits the output into edge groups and hull ids with the run output's
// parser, holding it to the run's own printing (six decimals, LF line ends):
// whole groups of four lines, lines 1-2 and 3-4 on one point, lines 1 and 3
// of one site and lines 2 and 4 of the other, then one id per line.
Parsed parseOutput(const std::string& text) {
    Parsed r;
    cells::RunOutput out;
    if (!cells::parseRunOutput(text, "output", &out, &r.error, cells::Layout::AsWritten)) return r;
    for (size_t k = 0; k < out.groups.size(); ++k) {
        const cells::EdgeGroup& g = out.groups[k];
        if (g.id[0] == g.id[1]) {
            r.error =
                "edge group at line " + std::to_string(cells::groupLine(k)) + ": one site on both sides";
            return r;
        }
        r.groups.push_back({g.id[0], g.id[1], {g.x[0], g.y[0]}, {g.x[1], g.y[1]}});
    }
    r.hull.assign(out.hull.begin(), out.hull.end());
    return r;
}

// Whether segment a-b and c-d have the same end points, in either order.
bool sameSegment(Pt a, Pt b, Pt c, Pt d, double tol) {
    auto near = [tol](Pt p, Pt q) { return std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol; };
    return (near(a, c) && near(b, d)) || (near(a, d) && near(b, c));
}

double length(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

std::string fmtPt(Pt p) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "(%.6f, %.6f)", p.x, p.y);
    return buf;
}

std::string describeSite(const Site& s) {
    return "site id " + std::to_string(s.id) + " at (" + num(s.x()) + ", " + num(s.y()) + ")";
}

// Compares one run's output with the cells and the hull; returns a list of
// the differences, at most a few of each kind.
std::vector<std::string> compare(const std::vector<Site>& sites, const Box& win, const Parsed& out) {
    std::vector<std::string> errs;
    // A written point is off by the single-precision rounding of a vertex
    // (2^-24 of its magnitude, once per coordinate) and the six printed
    // decimals; the tolerance allows a few times that.
    double mag = std::max(std::max(std::fabs(win.xmin), std::fabs(win.xmax)),
                          std::max(std::fabs(win.ymin), std::fabs(win.ymax)));
    double tol = 2.5e-7 * mag + 2e-6;
    std::vector<std::pair<int, size_t>> byId;
    for (size_t i = 0; i < sites.size(); ++i) byId.push_back({sites[i].id, i});
    std::sort(byId.begin(), byId.end());
    auto indexOf = [&](int id) -> long {
        auto it = std::lower_bound(byId.begin(), byId.end(), std::make_pair(id, size_t{0}));
        return it != byId.end() && it->first == id ? static_cast<long>(it->second) : -1;
    };
    // Output segments of each site, with the index of the site beyond.
    struct Seg {
        size_t other;
        Pt a, b;
    };
    std::vector<std::vector<Seg>> segs(sites.size());
    std::set<std::pair<size_t, size_t>> pairsSeen;
    for (const Group& g : out.groups) {
        long i1 = indexOf(g.id1), i2 = indexOf(g.id2);
        if (i1 < 0 || i2 < 0) {
            errs.push_back("edge group with unknown id " + std::to_string(i1 < 0 ? g.id1 : g.id2));
            continue;
        }
        segs[i1].push_back({static_cast<size_t>(i2), g.p1, g.p2});
        segs[i2].push_back({static_cast<size_t>(i1), g.p1, g.p2});
        if (length(g.p1, g.p2) >= tol && !pairsSeen.insert({std::min(i1, i2), std::max(i1, i2)}).second)
            errs.push_back("edge between " + describeSite(sites[i1]) + " and " + describeSite(sites[i2]) +
                           " written more than once");
    }
    int cellErrs = 0;
    Buckets buckets = makeBuckets(sites, bounds(sites));
    for (size_t i = 0; i < sites.size() && cellErrs < 5; ++i) {
        Cell c = voronoiCell(sites, i, win, buckets);
        // The cell and the site's segments, for a failure message.
        auto detail = [&]() {
            std::string t = "\n  cell edges:";
            for (size_t k = 0; k < c.v.size(); ++k) {
                std::string lab = c.label[k] < 0 ? "window" : "id " + std::to_string(sites[c.label[k]].id);
                t += "\n    " + fmtPt(c.v[k]) + " -> " + fmtPt(c.v[(k + 1) % c.v.size()]) + " [" + lab + "]";
            }
            t += "\n  output segments:";
            for (const Seg& s : segs[i])
                t += "\n    " + fmtPt(s.a) + " -> " + fmtPt(s.b) + " [id " +
                     std::to_string(sites[s.other].id) + "]";
            return t;
        };
        // Every edge of the cell off the window boundary is written.
        for (size_t k = 0; k < c.v.size(); ++k) {
            Pt a = c.v[k], b = c.v[(k + 1) % c.v.size()];
            if (c.label[k] < 0 || length(a, b) < tol) continue;
            bool found = false;
            for (const Seg& s : segs[i])
                found =
                    found || (s.other == static_cast<size_t>(c.label[k]) && sameSegment(a, b, s.a, s.b, tol));
            if (!found) {
                errs.push_back(describeSite(sites[i]) + ": cell edge " + fmtPt(a) + " -> " + fmtPt(b) +
                               " towards id " + std::to_string(sites[c.label[k]].id) +
                               " is missing from the output" + detail());
                ++cellErrs;
                break;
            }
        }
        // Every segment written for the site is an edge of its cell.
        for (const Seg& s : segs[i]) {
            if (length(s.a, s.b) < tol) continue;
            bool found = false;
            for (size_t k = 0; k < c.v.size(); ++k)
                found = found || (c.label[k] == static_cast<int>(s.other) &&
                                  sameSegment(c.v[k], c.v[(k + 1) % c.v.size()], s.a, s.b, tol));
            if (!found) {
                errs.push_back(describeSite(sites[i]) + ": output segment " + fmtPt(s.a) + " -> " +
                               fmtPt(s.b) + " towards id " + std::to_string(sites[s.other].id) +
                               " is no edge of its cell" + detail());
                ++cellErrs;
                break;
            }
        }
    }
    // The hull ids, clockwise from the lowest site.
    std::vector<int> want;
    for (size_t i : hullClockwise(sites)) want.push_back(sites[i].id);
    if (want != out.hull) {
        auto join = [](const std::vector<int>& v) {
            std::string s;
            for (int id : v) s += (s.empty() ? "" : " ") + std::to_string(id);
            return s;
        };
        errs.push_back("hull ids differ\n  expected: " + join(want) + "\n  written:  " + join(out.hull));
    }
    return errs;
}

struct Case {
    Dist dist;
    uint32_t seed;
    int n;
};

// A window that holds all sites with uneven margins, float32-exact bounds.
Box explicitWindow(const std::vector<Site>& sites, std::mt19937_64& rng) {
    Box b = bounds(sites);
    double w = std::max(b.xmax - b.xmin, 1.0), h = std::max(b.ymax - b.ymin, 1.0);
    auto out = [&](double v, double span, double sign) {
        return static_cast<double>(snap(v + sign * (0.5 + span * uniform(rng, 0.01, 1.5)))) * kQuantum;
    };
    return Box{out(b.xmin, w, -1), out(b.ymin, h, -1), out(b.xmax, w, 1), out(b.ymax, h, 1)};
}

// Runs the library on a site file and checks the result against the
// expected diagram in clipWin; on a difference the input is kept on disk.
void checkRun(const Case& cs, const std::string& label, const std::string& text,
              const std::vector<Site>& sites, const Box& clipWin) {
    std::string out = testutil::runOn(text);
    Parsed p = parseOutput(out);
    std::vector<std::string> errs;
    if (!p.error.empty())
        errs.push_back(p.error);
    else
        errs = compare(sites, clipWin, p);
    if (errs.empty()) return;
    std::string name = std::string("oracle_") + distName(cs.dist) + "_s" + std::to_string(cs.seed) + "_n" +
                       std::to_string(cs.n) + "_" + label + ".txt";
    std::string path = testutil::writeFile(testutil::scratchPath(name), text);
    std::ostringstream msg;
    msg << distName(cs.dist) << " seed " << cs.seed << " n " << cs.n << ", run " << label << " (header '"
        << text.substr(0, text.find('\n')) << "'), clip window x " << fmtPt({clipWin.xmin, clipWin.xmax})
        << " y " << fmtPt({clipWin.ymin, clipWin.ymax}) << "; site file kept at " << path;
    for (size_t k = 0; k < errs.size() && k < 6; ++k) msg << "\n- " << errs[k];
    ADD_FAILURE() << msg.str();
}

class Oracle : public ::testing::TestWithParam<Case> {};

// One set of sites through five runs: boundary type 0 with three buffer
// percentages, and boundary type 1 twice, each right after a type-0 run
// that fixed the buffer factor its clip margin uses.
TEST_P(Oracle, CellsAndHullMatchBruteForce) {
    const Case cs = GetParam();
    std::mt19937_64 rng(cs.seed * 1000003ull + static_cast<uint64_t>(cs.dist) * 7919ull +
                        static_cast<uint64_t>(cs.n));
    std::vector<Site> sites = drawPositions(cs.dist, cs.n, rng);
    assignIds(sites, rng);
    std::shuffle(sites.begin(), sites.end(), rng);
    std::string body = siteLines(sites);

    double areaBuffer = 0.0;
    auto typeZero = [&](const char* label, double percent) {
        areaBuffer = static_cast<double>(static_cast<float>(percent)) / 100.0 + 1.0;
        Box clip = clipWindow(workingWindowFromSites(sites, areaBuffer), areaBuffer);
        checkRun(cs, label, "0 " + num(percent) + " 0 0 0\n" + body, sites, clip);
    };
    auto typeOne = [&](const char* label) {
        Box w = explicitWindow(sites, rng);
        std::string header =
            "1 " + num(w.xmin) + " " + num(w.ymin) + " " + num(w.xmax) + " " + num(w.ymax) + "\n";
        checkRun(cs, label, header + body, sites, clipWindow(w, areaBuffer));
    };
    typeZero("t0_p10", 10);
    typeOne("t1_after_p10");
    typeZero("t0_p-60", -60);
    typeOne("t1_after_p-60");
    typeZero("t0_p0", 0);
}

std::vector<Case> allCases() {
    std::vector<Case> cs;
    const Dist dists[] = {Dist::Uniform, Dist::Flat, Dist::Clusters, Dist::Grid, Dist::FramedGrid};
    const int sizes[] = {3, 4, 5, 8, 17, 40, 100, 250, 400};
    for (Dist d : dists)
        for (int n : sizes)
            for (uint32_t seed = 1; seed <= 4; ++seed) cs.push_back({d, seed, n});
    return cs;
}

INSTANTIATE_TEST_SUITE_P(Random, Oracle, ::testing::ValuesIn(allCases()), [](const auto& info) {
    return std::string(distName(info.param.dist)) + "_n" + std::to_string(info.param.n) + "_s" +
           std::to_string(info.param.seed);
});

}  // namespace
