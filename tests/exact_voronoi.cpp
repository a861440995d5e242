// Exact Delaunay triangulation by a sweep in x with edge flips, its dual
// diagram clipped to a window, and the comparison with a run's output.
#include "exact_voronoi.h"

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <utility>

namespace exactvd {
namespace {

// ---- exact predicates ------------------------------------------------------

// The sites' coordinates as integers on one grid: every float32 is
// m * 2^e with an integer m of 24 bits; with E the smallest such e, a
// coordinate is the integer m * 2^(e - E), so sums and products are exact.
struct ExactPoints {
    std::vector<double> x, y;
    std::vector<mpz_class> X, Y;
    double unit = 1.0;  // the grid step 2^E
};

void toGrid(const std::vector<double>& v, int minExp, std::vector<mpz_class>* out) {
    out->resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == 0.0) {
            (*out)[i] = 0;
            continue;
        }
        int e;
        double frac = std::frexp(v[i], &e);
        long m = static_cast<long>(std::ldexp(frac, 24));  // exact: 24 bits
        mpz_class z(m);
        mpz_mul_2exp(z.get_mpz_t(), z.get_mpz_t(), static_cast<mp_bitcnt_t>(e - 24 - minExp));
        (*out)[i] = z;
    }
}

ExactPoints makePoints(const std::vector<InputSite>& sites) {
    ExactPoints p;
    int minExp = 0;
    bool any = false;
    for (const InputSite& s : sites) {
        p.x.push_back(s.x);
        p.y.push_back(s.y);
        for (double v : {static_cast<double>(s.x), static_cast<double>(s.y)}) {
            if (v == 0.0) continue;
            int e;
            std::frexp(v, &e);
            if (!any || e - 24 < minExp) minExp = e - 24;
            any = true;
        }
    }
    p.unit = std::ldexp(1.0, minExp);
    toGrid(p.x, minExp, &p.X);
    toGrid(p.y, minExp, &p.Y);
    return p;
}

int sign(const mpz_class& z) { return sgn(z); }

// Sign of the orientation of a, b, c: > 0 counter-clockwise. A double
// evaluation decides when it exceeds its forward error bound (the bound
// covers the rounding of the differences too); otherwise integers decide.
int orient(const ExactPoints& P, int a, int b, int c) {
    double detleft = (P.x[a] - P.x[c]) * (P.y[b] - P.y[c]);
    double detright = (P.y[a] - P.y[c]) * (P.x[b] - P.x[c]);
    double det = detleft - detright;
    double bound = 3.3306690738754716e-16 * (std::fabs(detleft) + std::fabs(detright));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    mpz_class l = (P.X[a] - P.X[c]) * (P.Y[b] - P.Y[c]);
    mpz_class r = (P.Y[a] - P.Y[c]) * (P.X[b] - P.X[c]);
    return sign(l - r);
}

// Sign of the in-circle determinant: > 0 when d lies inside the circle
// through a, b, c (counter-clockwise), 0 when the four are cocircular.
int incircle(const ExactPoints& P, int a, int b, int c, int d) {
    double adx = P.x[a] - P.x[d], ady = P.y[a] - P.y[d];
    double bdx = P.x[b] - P.x[d], bdy = P.y[b] - P.y[d];
    double cdx = P.x[c] - P.x[d], cdy = P.y[c] - P.y[d];
    double bc = bdx * cdy - bdy * cdx, ca = cdx * ady - cdy * adx, ab = adx * bdy - ady * bdx;
    double al = adx * adx + ady * ady, bl = bdx * bdx + bdy * bdy, cl = cdx * cdx + cdy * cdy;
    double det = al * bc + bl * ca + cl * ab;
    double perm = (std::fabs(bdx * cdy) + std::fabs(bdy * cdx)) * al +
                  (std::fabs(cdx * ady) + std::fabs(cdy * adx)) * bl +
                  (std::fabs(adx * bdy) + std::fabs(ady * bdx)) * cl;
    double bound = 1.1102230246251577e-15 * perm;
    if (det > bound) return 1;
    if (-det > bound) return -1;
    mpz_class Adx = P.X[a] - P.X[d], Ady = P.Y[a] - P.Y[d];
    mpz_class Bdx = P.X[b] - P.X[d], Bdy = P.Y[b] - P.Y[d];
    mpz_class Cdx = P.X[c] - P.X[d], Cdy = P.Y[c] - P.Y[d];
    mpz_class e = (Adx * Adx + Ady * Ady) * (Bdx * Cdy - Bdy * Cdx) +
                  (Bdx * Bdx + Bdy * Bdy) * (Cdx * Ady - Cdy * Adx) +
                  (Cdx * Cdx + Cdy * Cdy) * (Adx * Bdy - Ady * Bdx);
    return sign(e);
}

// ---- triangulation -----------------------------------------------------------

struct Tri {
    int v[3];   // counter-clockwise
    int nb[3];  // nb[i]: the triangle across the edge opposite v[i], -1 on the hull
};

struct Triangulation {
    const ExactPoints& P;
    std::vector<Tri> tris;
    // The hull, counter-clockwise, as a ring of site indices; hullTri[u]:
    // the triangle on the hull edge from u to hullNext[u].
    std::vector<int> hullNext, hullPrev, hullTri;
    int hullStart = -1;

    explicit Triangulation(const ExactPoints& p) : P(p) {}

    int indexOf(const Tri& t, int v) const {
        for (int i = 0; i < 3; ++i)
            if (t.v[i] == v) return i;
        return -1;
    }

    // In triangle x, the neighbour reference that was `from` becomes `to`;
    // a hull edge (x == -1) is left alone.
    void relink(int x, int from, int to) {
        if (x < 0) return;
        for (int i = 0; i < 3; ++i)
            if (tris[x].nb[i] == from) tris[x].nb[i] = to;
    }

    // Records the hull edges of triangle t.
    void noteHullEdges(int t) {
        for (int i = 0; i < 3; ++i)
            if (tris[t].nb[i] < 0) hullTri[tris[t].v[(i + 1) % 3]] = t;
    }

    // Flips the edge opposite v[i] of t; afterwards t and its former
    // neighbour u are (p, a, d) and (p, d, b), with p = v[i] at index 0.
    void flip(int t, int i) {
        Tri T = tris[t];
        int u = T.nb[i];
        Tri U = tris[u];
        int p = T.v[i], a = T.v[(i + 1) % 3], b = T.v[(i + 2) % 3];
        int j = (indexOf(U, a) + 1) % 3;  // U is (d, b, a) from j
        int d = U.v[j];
        int tA = T.nb[(i + 2) % 3];  // across p-a
        int tB = T.nb[(i + 1) % 3];  // across b-p
        int uA = U.nb[(j + 1) % 3];  // across a-d (opposite b)
        int uB = U.nb[(j + 2) % 3];  // across d-b (opposite a)
        tris[t] = Tri{{p, a, d}, {uA, u, tA}};
        tris[u] = Tri{{p, d, b}, {uB, tB, t}};
        relink(uA, u, t);
        relink(tB, t, u);
        noteHullEdges(t);
        noteHullEdges(u);
    }

    // Flips until every edge opposite p in the triangles on the stack is
    // locally Delaunay.
    void legalize(std::vector<std::pair<int, int>>& stack) {
        while (!stack.empty()) {
            auto [t, p] = stack.back();
            stack.pop_back();
            int i = indexOf(tris[t], p);
            if (i < 0) continue;
            int u = tris[t].nb[i];
            if (u < 0) continue;
            const Tri& T = tris[t];
            int a = T.v[(i + 1) % 3];
            int d = tris[u].v[(indexOf(tris[u], a) + 1) % 3];
            if (incircle(P, T.v[0], T.v[1], T.v[2], d) <= 0) continue;
            flip(t, i);
            stack.push_back({t, p});
            stack.push_back({u, p});
        }
    }

    int addTri(int a, int b, int c) {
        tris.push_back(Tri{{a, b, c}, {-1, -1, -1}});
        return static_cast<int>(tris.size()) - 1;
    }

    // Builds the triangulation of the sites in order (sorted by x, then y).
    // Returns false when all sites lie on one line.
    bool build(const std::vector<int>& order) {
        size_t n = order.size();
        hullNext.assign(P.x.size(), -1);
        hullPrev.assign(P.x.size(), -1);
        hullTri.assign(P.x.size(), -1);
        if (n < 3) return false;
        size_t k = 2;
        while (k < n && orient(P, order[0], order[1], order[k]) == 0) ++k;
        if (k == n) return false;
        // The collinear start order[0..k-1] and the fan to order[k].
        int q = order[k];
        bool left = orient(P, order[0], order[1], q) > 0;
        std::vector<int> fan;
        for (size_t i = 0; i + 1 < k; ++i) {
            int a = order[i], b = order[i + 1];
            fan.push_back(left ? addTri(a, b, q) : addTri(b, a, q));
        }
        // Neighbours along the fan: triangles i and i+1 share the edge
        // from order[i+1] to q.
        for (size_t i = 0; i + 1 < fan.size(); ++i) {
            Tri& t = tris[fan[i]];
            Tri& u = tris[fan[i + 1]];
            t.nb[indexOf(t, order[i])] = fan[i + 1];
            u.nb[indexOf(u, order[i + 2])] = fan[i];
        }
        std::vector<int> ring;
        if (left) {
            for (size_t i = 0; i < k; ++i) ring.push_back(order[i]);
            ring.push_back(q);
        } else {
            ring.push_back(order[0]);
            ring.push_back(q);
            for (size_t i = k - 1; i >= 1; --i) ring.push_back(order[i]);
        }
        for (size_t i = 0; i < ring.size(); ++i) {
            hullNext[ring[i]] = ring[(i + 1) % ring.size()];
            hullPrev[ring[(i + 1) % ring.size()]] = ring[i];
        }
        for (int t : fan) noteHullEdges(t);
        hullStart = q;
        std::vector<std::pair<int, int>> stack;
        for (int t : fan) stack.push_back({t, q});
        legalize(stack);

        int last = q;
        for (size_t idx = k + 1; idx < n; ++idx) {
            int p = order[idx];
            // The visible hull edges form one chain; the previous site, the
            // rightmost so far, is on the hull next to or within it.
            auto visible = [&](int u) { return orient(P, u, hullNext[u], p) < 0; };
            int first = -1;
            if (visible(last))
                first = last;
            else if (visible(hullPrev[last]))
                first = hullPrev[last];
            else {
                int u = last;
                do {
                    if (visible(u)) {
                        first = u;
                        break;
                    }
                    u = hullNext[u];
                } while (u != last);
            }
            if (first < 0) std::abort();  // a site inside the hull: the order is broken
            while (visible(hullPrev[first])) first = hullPrev[first];
            int end = first;
            std::vector<int> made;
            int prevMade = -1;
            while (visible(end)) {
                int a = end, b = hullNext[end];
                int t0 = hullTri[a];
                // t is (b, a, p): opposite p the old hull edge a-b, opposite
                // b the edge a-p (shared with the previous new triangle,
                // (a, a', p), where it is opposite a'), opposite a the edge p-b.
                int t = addTri(b, a, p);
                tris[t].nb[2] = t0;
                Tri& T0 = tris[t0];
                T0.nb[(indexOf(T0, b) + 1) % 3] = t;
                if (prevMade >= 0) {
                    tris[t].nb[0] = prevMade;
                    tris[prevMade].nb[1] = t;
                }
                made.push_back(t);
                prevMade = t;
                end = b;
            }
            // Interior chain vertices leave the hull; p joins it between
            // first and end.
            for (int u = hullNext[first]; u != end;) {
                int nx = hullNext[u];
                hullNext[u] = hullPrev[u] = -1;
                u = nx;
            }
            hullNext[first] = p;
            hullPrev[p] = first;
            hullNext[p] = end;
            hullPrev[end] = p;
            for (int t : made) noteHullEdges(t);
            for (int t : made) stack.push_back({t, p});
            legalize(stack);
            last = p;
        }
        hullStart = last;
        return true;
    }

    // Flips every edge that is not locally Delaunay until none is left; the
    // sweep's flips leave none, so this only confirms them.
    int settle() {
        int flips = 0;
        bool changed = true;
        while (changed) {
            changed = false;
            for (size_t t = 0; t < tris.size(); ++t) {
                for (int i = 0; i < 3; ++i) {
                    int u = tris[t].nb[i];
                    if (u < 0) continue;
                    const Tri& T = tris[t];
                    int a = T.v[(i + 1) % 3];
                    int d = tris[u].v[(indexOf(tris[u], a) + 1) % 3];
                    if (incircle(P, T.v[0], T.v[1], T.v[2], d) > 0) {
                        flip(static_cast<int>(t), i);
                        ++flips;
                        changed = true;
                    }
                }
            }
        }
        return flips;
    }
};

// ---- the diagram ---------------------------------------------------------------

struct Pt {
    double x, y;
};

// Circumcentre of triangle a, b, c, exactly, then rounded to double.
Pt circumcentre(const ExactPoints& P, int a, int b, int c) {
    mpz_class bx = P.X[b] - P.X[a], by = P.Y[b] - P.Y[a];
    mpz_class cx = P.X[c] - P.X[a], cy = P.Y[c] - P.Y[a];
    mpz_class B = bx * bx + by * by, C = cx * cx + cy * cy;
    mpz_class D = 2 * (bx * cy - by * cx);
    mpq_class ux(cy * B - by * C, D), uy(bx * C - cx * B, D);
    ux.canonicalize();
    uy.canonicalize();
    return Pt{P.x[a] + ux.get_d() * P.unit, P.y[a] + uy.get_d() * P.unit};
}

// Clips the line p + t*d, t in [t0, t1], to the box; false when it misses.
bool clip(Pt p, Pt d, double t0, double t1, const Box& w, Pt* a, Pt* b) {
    auto edge = [&](double num, double den) {
        // Keeps the part where den * t <= num.
        if (den == 0.0) return num >= 0.0;
        double t = num / den;
        if (den > 0.0) {
            if (t < t1) t1 = t;
        } else {
            if (t > t0) t0 = t;
        }
        return true;
    };
    if (!edge(w.xmax - p.x, d.x) || !edge(p.x - w.xmin, -d.x) || !edge(w.ymax - p.y, d.y) ||
        !edge(p.y - w.ymin, -d.y))
        return false;
    if (t0 > t1) return false;
    *a = Pt{p.x + t0 * d.x, p.y + t0 * d.y};
    *b = Pt{p.x + t1 * d.x, p.y + t1 * d.y};
    return true;
}

double length(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool near(Pt p, Pt q, double tol) { return std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol; }

bool sameSegment(Pt a, Pt b, Pt c, Pt d, double tol) {
    return (near(a, c, tol) && near(b, d, tol)) || (near(a, d, tol) && near(b, c, tol));
}

std::string fmt(Pt p) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.6f, %.6f)", p.x, p.y);
    return buf;
}

struct Expected {
    bool visible = false;  // reaches the window
    bool tie = false;      // zero length: its two triangles are cocircular
    bool line = false;     // a whole line (all sites on one line): written twice
    Pt a{0, 0}, b{0, 0};
};

struct OutGroup {
    int id1, id2;
    Pt p, q;
};

bool parseOutput(const std::string& text, std::vector<OutGroup>* groups, std::vector<int>* hull,
                 std::string* error) {
    std::istringstream in(text);
    std::string line;
    std::vector<std::pair<int, Pt>> edgeLines;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::vector<std::string> f;
        size_t s = 0;
        for (;;) {
            size_t t = line.find('\t', s);
            f.push_back(line.substr(s, t == std::string::npos ? std::string::npos : t - s));
            if (t == std::string::npos) break;
            s = t + 1;
        }
        if (f.size() == 3) {
            if (!hull->empty()) {
                *error = "edge line after hull ids at line " + std::to_string(lineNo);
                return false;
            }
            edgeLines.push_back(
                {std::atoi(f[0].c_str()), Pt{std::atof(f[1].c_str()), std::atof(f[2].c_str())}});
        } else if (f.size() == 1 && !f[0].empty()) {
            hull->push_back(std::atoi(f[0].c_str()));
        } else {
            *error = "unreadable line " + std::to_string(lineNo);
            return false;
        }
    }
    if (edgeLines.size() % 4 != 0) {
        *error = "edge lines not in groups of four";
        return false;
    }
    for (size_t k = 0; k < edgeLines.size(); k += 4) {
        const auto* e = &edgeLines[k];
        if (e[0].first != e[2].first || e[1].first != e[3].first || e[0].second.x != e[1].second.x ||
            e[0].second.y != e[1].second.y || e[2].second.x != e[3].second.x ||
            e[2].second.y != e[3].second.y) {
            *error = "edge group at line " + std::to_string(k + 1) + " is not two ends of one edge";
            return false;
        }
        groups->push_back({e[0].first, e[1].first, e[0].second, e[2].second});
    }
    return true;
}

}  // namespace

bool parseSiteText(const std::string& text, SiteSet* out, std::string* error) {
    std::istringstream in(text);
    std::string header;
    if (!std::getline(in, header)) {
        *error = "no header";
        return false;
    }
    int type = 0;
    double h[4] = {0, 0, 0, 0};
    if (std::sscanf(header.c_str(), "%d %lf %lf %lf %lf", &type, &h[0], &h[1], &h[2], &h[3]) < 2) {
        *error = "header not read";
        return false;
    }
    std::set<std::pair<float, float>> seen;
    std::string line;
    out->sites.clear();
    while (std::getline(in, line)) {
        int id;
        char xs[64], ys[64];
        if (std::sscanf(line.c_str(), "%d %63s %63s", &id, xs, ys) != 3) continue;
        float x = std::strtof(xs, nullptr), y = std::strtof(ys, nullptr);
        if (seen.insert({x, y}).second) out->sites.push_back({id, x, y});
    }
    if (out->sites.empty()) {
        *error = "no sites";
        return false;
    }
    Box w;
    double buffer = 2.0;
    if (type == 0) {
        buffer = static_cast<double>(static_cast<float>(h[0])) / 100.0 + 1.0;
        w = Box{out->sites[0].x, out->sites[0].y, out->sites[0].x, out->sites[0].y};
        for (const InputSite& s : out->sites) {
            w.xmin = std::min<double>(w.xmin, s.x);
            w.xmax = std::max<double>(w.xmax, s.x);
            w.ymin = std::min<double>(w.ymin, s.y);
            w.ymax = std::max<double>(w.ymax, s.y);
        }
        double k = 2.0 * buffer;
        w.xmin = w.xmin - std::fabs(w.xmax - w.xmin) * k;
        w.xmax = w.xmax + std::fabs(w.xmax - w.xmin) * k;
        w.ymin = w.ymin - std::fabs(w.ymax - w.ymin) * k;
        w.ymax = w.ymax + std::fabs(w.ymax - w.ymin) * k;
    } else {
        w = Box{static_cast<float>(h[0]), static_cast<float>(h[1]), static_cast<float>(h[2]),
                static_cast<float>(h[3])};
    }
    double dy = w.ymax - w.ymin, dx = w.xmax - w.xmin;
    double d = (std::max(dx, dy) - std::min(dx, dy)) * buffer / 2.5;
    out->clip = Box{w.xmin - d, w.ymin - d, w.xmax + d, w.ymax + d};
    return true;
}

Report check(const SiteSet& set, const std::string& output, double tol) {
    Report rep;
    const std::vector<InputSite>& sites = set.sites;
    const Box& win = set.clip;
    if (tol <= 0) {
        double mag = std::max(std::max(std::fabs(win.xmin), std::fabs(win.xmax)),
                              std::max(std::fabs(win.ymin), std::fabs(win.ymax)));
        tol = 2.5e-7 * mag + 2e-6;
    }
    ExactPoints P = makePoints(sites);
    size_t n = sites.size();
    std::map<int, int> byId;
    for (size_t i = 0; i < n; ++i)
        if (!byId.insert({sites[i].id, static_cast<int>(i)}).second) {
            rep.errors.push_back("id " + std::to_string(sites[i].id) + " is used twice: not checked");
            return rep;
        }
    auto describe = [&](int i) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%d (%.9g, %.9g)", sites[i].id, sites[i].x, sites[i].y);
        return std::string(buf);
    };

    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return P.x[a] != P.x[b] ? P.x[a] < P.x[b] : P.y[a] < P.y[b]; });

    // Expected edges by site pair (smaller index first), and the hull.
    std::map<std::pair<int, int>, Expected> expected;
    std::vector<int> hullCcw;
    // Cocircular sets: the union of the triangles joined by zero-length
    // edges; a pair of sites within one set is a tie.
    std::vector<int> group;  // per triangle: its set's representative
    std::vector<std::set<int>> groupSites;
    Triangulation T(P);
    std::vector<Pt> centres;  // per triangle
    bool flat = !T.build(order);
    if (!flat) {
        T.settle();
        size_t m = T.tris.size();
        centres.resize(m);
        std::vector<Pt>& centre = centres;
        for (size_t t = 0; t < m; ++t)
            centre[t] = circumcentre(P, T.tris[t].v[0], T.tris[t].v[1], T.tris[t].v[2]);
        group.resize(m);
        std::iota(group.begin(), group.end(), 0);
        std::function<int(int)> find = [&](int t) { return group[t] == t ? t : group[t] = find(group[t]); };
        for (size_t t = 0; t < m; ++t) {
            const Tri& tr = T.tris[t];
            for (int i = 0; i < 3; ++i) {
                int a = tr.v[(i + 1) % 3], b = tr.v[(i + 2) % 3];
                int u = tr.nb[i];
                if (u >= 0 && static_cast<size_t>(u) < t) continue;  // seen from u
                Expected e;
                if (u < 0) {
                    // A hull edge a->b (counter-clockwise): a ray outwards.
                    Pt d{P.y[b] - P.y[a], -(P.x[b] - P.x[a])};
                    e.visible = clip(centre[t], d, 0.0, INFINITY, win, &e.a, &e.b);
                } else {
                    int dv = T.tris[u].v[(T.indexOf(T.tris[u], a) + 1) % 3];
                    if (incircle(P, tr.v[0], tr.v[1], tr.v[2], dv) == 0) {
                        e.tie = true;
                        group[find(static_cast<int>(t))] = find(u);
                    }
                    Pt c1 = centre[t], c2 = centre[u];
                    e.visible = clip(c1, Pt{c2.x - c1.x, c2.y - c1.y}, 0.0, 1.0, win, &e.a, &e.b);
                }
                expected[{std::min(a, b), std::max(a, b)}] = e;
            }
        }
        std::map<int, std::set<int>> sets;
        for (size_t t = 0; t < m; ++t)
            for (int i = 0; i < 3; ++i) sets[find(static_cast<int>(t))].insert(T.tris[t].v[i]);
        for (auto& kv : sets)
            if (kv.second.size() > 3) groupSites.push_back(kv.second);
        int u = T.hullStart;
        do {
            hullCcw.push_back(u);
            u = T.hullNext[u];
        } while (u != T.hullStart);
    } else {
        // All sites on one line: consecutive sites are neighbours, each edge
        // a whole line, every site on the hull.
        for (size_t i = 0; i + 1 < n; ++i) {
            int a = order[i], b = order[i + 1];
            Expected e;
            e.line = true;
            Pt mid{0.5 * (P.x[a] + P.x[b]), 0.5 * (P.y[a] + P.y[b])};
            Pt d{P.y[b] - P.y[a], -(P.x[b] - P.x[a])};
            e.visible = clip(mid, d, -INFINITY, INFINITY, win, &e.a, &e.b);
            expected[{std::min(a, b), std::max(a, b)}] = e;
        }
    }
    rep.neighbourPairs = expected.size();
    auto inOneSet = [&](int a, int b) {
        for (const auto& s : groupSites)
            if (s.count(a) && s.count(b)) return true;
        return false;
    };
    // Whether a short edge between a and b at point m is a near tie: both
    // lie within tol of the circle of a triangle at a whose centre is within
    // tol of m (four or more sites so nearly cocircular that the rounding of
    // a vertex decides which pairs get the short edge).
    std::vector<std::vector<int>> trisAt(flat ? 0 : n);
    for (size_t t = 0; !flat && t < T.tris.size(); ++t)
        for (int i = 0; i < 3; ++i) trisAt[T.tris[t].v[i]].push_back(static_cast<int>(t));
    auto nearTie = [&](int a, int b, Pt m) {
        if (flat) return false;
        for (int t : trisAt[a]) {
            Pt c = centres[t];
            if (!near(c, m, 2 * tol)) continue;
            int v = T.tris[t].v[0];
            double r = std::hypot(P.x[v] - c.x, P.y[v] - c.y);
            if (std::fabs(std::hypot(P.x[a] - c.x, P.y[a] - c.y) - r) <= tol &&
                std::fabs(std::hypot(P.x[b] - c.x, P.y[b] - c.y) - r) <= tol)
                return true;
        }
        return false;
    };

    std::vector<OutGroup> groups;
    std::vector<int> hull;
    std::string err;
    if (!parseOutput(output, &groups, &hull, &err)) {
        rep.errors.push_back(err);
        return rep;
    }
    std::map<std::pair<int, int>, int> written, writtenLong;  // groups per pair; of them, longer than tol
    const int kShow = 4;
    for (const OutGroup& g : groups) {
        auto i1 = byId.find(g.id1), i2 = byId.find(g.id2);
        if (i1 == byId.end() || i2 == byId.end()) {
            rep.errors.push_back("edge with an unknown id " +
                                 std::to_string(i1 == byId.end() ? g.id1 : g.id2));
            continue;
        }
        int a = std::min(i1->second, i2->second), b = std::max(i1->second, i2->second);
        double len = length(g.p, g.q);
        auto it = expected.find({a, b});
        if (it == expected.end()) {
            if (len <= tol &&
                (inOneSet(a, b) || nearTie(a, b, Pt{0.5 * (g.p.x + g.q.x), 0.5 * (g.p.y + g.q.y)})))
                continue;
            if (rep.falseEdges++ < kShow)
                rep.errors.push_back("false edge " + describe(a) + " | " + describe(b) + ": " + fmt(g.p) +
                                     " - " + fmt(g.q) + ", length " + std::to_string(len));
            continue;
        }
        const Expected& e = it->second;
        ++written[{a, b}];
        if (len > tol) ++writtenLong[{a, b}];
        bool ok;
        if (e.visible)
            ok = sameSegment(g.p, g.q, e.a, e.b, tol) || (len <= tol && length(e.a, e.b) <= tol);
        else
            ok = len <= tol;
        if (!ok && rep.misplacedEdges++ < kShow)
            rep.errors.push_back(
                "misplaced edge " + describe(a) + " | " + describe(b) + ": written " + fmt(g.p) + " - " +
                fmt(g.q) + ", exact " +
                (e.visible ? fmt(e.a) + " - " + fmt(e.b) : std::string("outside the window")));
    }
    for (const auto& kv : expected) {
        const Expected& e = kv.second;
        if (!e.visible) continue;
        ++rep.visibleEdges;
        if (e.tie || length(e.a, e.b) <= tol) continue;
        auto w = writtenLong.find(kv.first);
        if (written.count(kv.first) == 0) {
            if (rep.lostEdges++ < kShow)
                rep.errors.push_back("lost edge " + describe(kv.first.first) + " | " +
                                     describe(kv.first.second) + ": " + fmt(e.a) + " - " + fmt(e.b));
        } else {
            // An edge with no end is written once for each of its two
            // half-edges left on the beach line.
            int times = w == writtenLong.end() ? 0 : w->second;
            if (times > (e.line ? 2 : 1) || (e.line && times == 1)) {
                if (rep.repeatedEdges++ < kShow)
                    rep.errors.push_back("edge " + describe(kv.first.first) + " | " +
                                         describe(kv.first.second) + " written " + std::to_string(times) +
                                         (e.line ? " times, a whole-line edge twice" : " times"));
            }
        }
    }
    // The hull ids: clockwise from the lowest site (the leftmost of equally
    // low ones).
    std::vector<int> want;
    if (flat) {
        // Every site is on the hull; the order along the line is not checked.
        want = hull;
        std::vector<int> all, got(hull);
        for (const InputSite& s : sites) all.push_back(s.id);
        std::sort(all.begin(), all.end());
        std::sort(got.begin(), got.end());
        if (all != got) want.clear();
    } else {
        std::vector<int> cw(hullCcw.rbegin(), hullCcw.rend());
        size_t start = 0;
        for (size_t i = 1; i < cw.size(); ++i) {
            int a = cw[i], b = cw[start];
            if (P.y[a] < P.y[b] || (P.y[a] == P.y[b] && P.x[a] < P.x[b])) start = i;
        }
        std::rotate(cw.begin(), cw.begin() + static_cast<std::ptrdiff_t>(start), cw.end());
        for (int i : cw) want.push_back(sites[i].id);
    }
    if (want != hull) {
        rep.hullWrong = true;
        std::string w, h;
        for (int id : want) w += " " + std::to_string(id);
        for (int id : hull) h += " " + std::to_string(id);
        if (w.size() > 400) w = w.substr(0, 400) + " ...";
        if (h.size() > 400) h = h.substr(0, 400) + " ...";
        rep.errors.push_back("hull ids differ\n  exact:  " + w + "\n  output: " + h);
    }
    return rep;
}

}  // namespace exactvd
