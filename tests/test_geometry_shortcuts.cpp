// The sweep's geometry decides some answers early (the side test of a
// crossing before its division, a kept event priority before its root and
// division). Each early answer must be the one the plain computation gives,
// bit for bit. Here the plain computations are written out again and the
// functions are compared with them at the edges of the early tests: crossings
// within a few steps of the top site's x, tiny and negative determinants,
// huge, infinite and NaN coefficients, priorities on both sides of the
// threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "defs.h"
#include "priority_reference.h"
#include "run/run.h"
#include "sweep/sweep.h"
#include "sweep_fixture.h"

namespace {

using tpe::Edge;
using tpe::Halfedge;
using tpe::Site;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }
bool sameBits(float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// What intersect gives: no vertex, or the vertex and the crossing.
struct Meet {
    bool vertex = false;
    float vx = 0, vy = 0;
    double xint = 0, yint = 0;
};

// The crossing as computed without any early decision: both quotients, then
// the side test on the rounded x.
Meet meetInFull(const Halfedge* el1, const Halfedge* el2) {
    Meet m;
    const Edge* e1 = el1->edge;
    const Edge* e2 = el2->edge;
    if (e1 == nullptr || e2 == nullptr) return m;
    if (e1->regions[1] == e2->regions[1]) return m;
    double d = e1->a * e2->b - e1->b * e2->a;
    if (-1.0e-17 < d && d < 1.0e-17) return m;
    double xint = (e1->c * e2->b - e2->c * e1->b) / d;
    double yint = (e2->c * e1->a - e1->c * e2->a) / d;
    const Site* r1 = e1->regions[1];
    const Site* r2 = e2->regions[1];
    const Halfedge* el = el2;
    const Edge* e = e2;
    if (r1->pos.y < r2->pos.y || (r1->pos.y == r2->pos.y && r1->pos.x < r2->pos.x)) {
        el = el1;
        e = e1;
    }
    bool rightOfSite = xint >= static_cast<double>(e->regions[1]->pos.x);
    if (rightOfSite && el->side == tpe::SideLeft) return m;
    if (!rightOfSite && el->side == tpe::SideRight) return m;
    float vx = static_cast<float>(xint);
    float vy = static_cast<float>(yint);
    if (!std::isfinite(vx) || !std::isfinite(vy)) return m;
    m.vertex = true;
    m.vx = vx;
    m.vy = vy;
    m.xint = xint;
    m.yint = yint;
    return m;
}

using testref::priorityInFull;

Site site(float x, float y) {
    Site s{};
    s.pos = {x, y};
    return s;
}

class Shortcuts : public SweepRecordsTest {
  protected:
    // Compares intersect with the full computation for both sides of both
    // half-edges; counts the vertices found and the crossings whose rounded
    // x is the top site's x exactly. False on the first difference.
    bool sameMeet(Edge* e1, Edge* e2, const std::string& what, int64_t* vertices = nullptr,
                  int64_t* onSite = nullptr) {
        for (int s1 : {tpe::SideLeft, tpe::SideRight})
            for (int s2 : {tpe::SideLeft, tpe::SideRight}) {
                Halfedge h1{}, h2{};
                h1.edge = e1;
                h1.side = static_cast<int8_t>(s1);
                h2.edge = e2;
                h2.side = static_cast<int8_t>(s2);
                Meet want = meetInFull(&h1, &h2);
                tpe::Crossing got{kNaN, kNaN};
                Site* v = S.intersect(&h1, &h2, &got);
                bool same = (v != nullptr) == want.vertex;
                if (same && v != nullptr) {
                    same = sameBits(v->pos.x, want.vx) && sameBits(v->pos.y, want.vy) &&
                           sameBits(got.x, want.xint) && sameBits(got.y, want.yint) && v->refCount == 0;
                    if (vertices != nullptr) ++*vertices;
                }
                if (onSite != nullptr && s1 == tpe::SideLeft && s2 == tpe::SideLeft) {
                    double d = e1->a * e2->b - e1->b * e2->a;
                    double xint = (e1->c * e2->b - e2->c * e1->b) / d;
                    if (xint == static_cast<double>(e1->regions[1]->pos.x) ||
                        xint == static_cast<double>(e2->regions[1]->pos.x))
                        ++*onSite;
                }
                if (!same) {
                    ADD_FAILURE() << what << ", sides " << s1 << " " << s2 << ": intersect gives "
                                  << (v ? "a vertex" : "none") << ", the full computation "
                                  << (want.vertex ? "a vertex" : "none") << std::hexfloat << " (a " << e1->a
                                  << " " << e2->a << ", b " << e1->b << " " << e2->b << ", c " << e1->c << " "
                                  << e2->c << ")";
                    return false;
                }
                if (v != nullptr) S.makefree(reinterpret_cast<tpe::Freenode*>(v), &S.sfl);
            }
        return true;
    }
};

// Two lines given by their coefficients, the first bounding a site below
// the second's (so its half-edge decides), with the crossing's x put right
// at the deciding site's x or a few doubles either side of it.
TEST_F(Shortcuts, IntersectDecidesTheSideAsTheQuotientDoes) {
    struct Case {
        const char* name;
        float rx;  // the deciding site's x
        double a2, b2, c2;
        double x;  // e1 is the line x' + b1 * y = c1 with c1 = x
        double b1;
    };
    const float tinyF = std::numeric_limits<float>::denorm_min();
    const float maxF = std::numeric_limits<float>::max();
    const Case cases[] = {
        {"crossing at the site's x", 3.7f, 0.25, 1.0, 2.0, static_cast<double>(3.7f), 0.0},
        {"one double right of it", 3.7f, 0.25, 1.0, 2.0, std::nextafter(static_cast<double>(3.7f), kInf),
         0.0},
        {"one double left of it", 3.7f, 0.25, 1.0, 2.0, std::nextafter(static_cast<double>(3.7f), -kInf),
         0.0},
        {"left of it, d < 0", 3.7f, 0.25, -1.0, 2.0, std::nextafter(static_cast<double>(3.7f), -kInf), 0.0},
        {"right of it, d < 0", 3.7f, 0.25, -1.0, 2.0, std::nextafter(static_cast<double>(3.7f), kInf), 0.0},
        {"d at the tolerance", 3.7f, 0.5, 1.0e-17, 1.0, static_cast<double>(3.7f), 0.0},
        {"d at minus the tolerance", 3.7f, 0.5, -1.0e-17, 1.0,
         std::nextafter(static_cast<double>(3.7f), -kInf), 0.0},
        {"negative x, left", -2.5f, 0.5, 0.75, 1.0, std::nextafter(-2.5, -kInf), 0.0},
        {"negative x, right", -2.5f, 0.5, 0.75, 1.0, std::nextafter(-2.5, kInf), 0.0},
        {"power of two, just below", 4.0f, 0.5, 0.75, 1.0, std::nextafter(4.0, 0.0), 0.0},
        {"minus a power of two, just below", -4.0f, 0.5, 0.75, 1.0, std::nextafter(-4.0, -kInf), 0.0},
        {"site at 0, crossing -tiny", 0.0f, 0.5, 1.0, 1.0, -std::numeric_limits<double>::denorm_min(), 0.0},
        {"site at 0, crossing +tiny", 0.0f, 0.5, 1.0, 1.0, std::numeric_limits<double>::denorm_min(), 0.0},
        {"site at -0, crossing -0", -0.0f, 0.5, 1.0, 1.0, -0.0, 0.0},
        {"site at 0, crossing -1", 0.0f, 0.5, 1.0, 1.0, -1.0, 0.0},
        {"smallest float site", tinyF, 0.5, 1.0, 1.0, std::nextafter(static_cast<double>(tinyF), 0.0), 0.0},
        {"largest float site, left", maxF, 0.5, 1.0, 1.0, std::nextafter(static_cast<double>(maxF), 0.0),
         0.0},
        {"largest float site, right", maxF, 0.5, 1.0, 1.0, std::nextafter(static_cast<double>(maxF), kInf),
         0.0},
        {"huge crossing", 1.0f, 0.5, 1.0, 1.0, 1.0e300, 0.0},
        {"huge crossing, left", 1.0f, 0.5, 1.0, 1.0, -1.0e300, 0.0},
        {"infinite coefficient", 1.0f, 0.5, 1.0, 1.0, kInf, 0.0},
        {"minus infinite coefficient", 1.0f, 0.5, 1.0, 1.0, -kInf, 0.0},
        {"NaN coefficient", 1.0f, 0.5, 1.0, 1.0, kNaN, 0.0},
        {"NaN in the other line", 1.0f, kNaN, 1.0, 1.0, 1.0, 0.0},
        {"infinite determinant", 1.0f, 0.5, kInf, 1.0, 1.0, 0.0},
        {"huge determinant, product overflows", maxF, 0.5, 1.0e300, 1.0, 1.0e300, 0.0},
        // d = 2, numX = -2^-1074: the quotient rounds to -0, which counts
        // as right of a site at 0.
        {"site at 0, crossing rounds to -0", 0.0f, -1.0, 1.0, 0.0, -std::numeric_limits<double>::denorm_min(),
         1.0},
        {"site at 0, crossing rounds to +0", 0.0f, -1.0, 1.0, 0.0, std::numeric_limits<double>::denorm_min(),
         1.0},
        {"site at 0, crossing rounds to -0, d < 0", 0.0f, 1.0, -1.0, 0.0,
         std::numeric_limits<double>::denorm_min(), 1.0},
    };
    for (const Case& k : cases) {
        Site low0 = site(-100, -100), low1 = site(k.rx, -10), high0 = site(50, 60), high1 = site(-50, 10);
        Edge e1{}, e2{};
        e1.a = 1.0;
        e1.b = k.b1;
        e1.c = k.x;
        e1.regions[0] = &low0;
        e1.regions[1] = &low1;
        e2.a = k.a2;
        e2.b = k.b2;
        e2.c = k.c2;
        e2.regions[0] = &high0;
        e2.regions[1] = &high1;
        sameMeet(&e1, &e2, k.name);
        // The same pair in the other order: e2's site is then el1's.
        sameMeet(&e2, &e1, std::string(k.name) + ", swapped");
    }
}

// Random lines about the origin and far from it, with one constant stepped
// through the doubles around the value that puts the crossing at the
// deciding site's x: the rounded quotient passes through the site's x, and
// at every step intersect must answer as the full computation does.
TEST_F(Shortcuts, IntersectMatchesTheFullComputationAcrossTheSite) {
    std::mt19937_64 rng(2424);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    struct Scale {
        const char* name;
        double site, coef;  // spread of the sites' x, of the non-unit coefficients
    };
    const Scale scales[] = {
        {"unit square", 1.0, 1.0}, {"kilometres", 1.0e4, 1.0}, {"nearly parallel", 100.0, 1.0e-6},
        {"huge", 1.0e30, 1.0},     {"tiny", 1.0e-30, 1.0},
    };
    for (const Scale& sc : scales) {
        int64_t vertices = 0, onSite = 0, left = 0, right = 0;
        for (int i = 0; i < 3000; ++i) {
            float rx = static_cast<float>(sc.site * (2 * u01(rng) - 1));
            Site low0 = site(0, -100), low1 = site(rx, -10), high0 = site(0, 100), high1 = site(0, 10);
            Edge e1{}, e2{};
            // Each line in one of the two normal forms; b1 (or a1) in (-1, 1).
            bool vertical1 = u01(rng) < 0.5, vertical2 = u01(rng) < 0.5;
            double f1 = sc.coef * (2 * u01(rng) - 1), f2 = 2 * u01(rng) - 1;
            e1.a = vertical1 ? 1.0 : f1;
            e1.b = vertical1 ? f1 : 1.0;
            e2.a = vertical2 ? 1.0 : f2;
            e2.b = vertical2 ? f2 : 1.0;
            e2.c = sc.site * (2 * u01(rng) - 1);
            e1.regions[0] = &low0;
            e1.regions[1] = &low1;
            e2.regions[0] = &high0;
            e2.regions[1] = &high1;
            double d = e1.a * e2.b - e1.b * e2.a;
            if (std::fabs(d) < 1.0e-17 || e2.b == 0.0) continue;
            // xint = (c1 * b2 - c2 * b1) / d = rx for this c1.
            double c1 = (static_cast<double>(rx) * d + e2.c * e1.b) / e2.b;
            for (int step = -6; step <= 6; ++step) {
                double c = c1;
                for (int j = 0; j < (step < 0 ? -step : step); ++j)
                    c = std::nextafter(c, step < 0 ? -kInf : kInf);
                e1.c = c;
                if (!sameMeet(&e1, &e2, sc.name, &vertices, &onSite)) return;
                double xint = (e1.c * e2.b - e2.c * e1.b) / d;
                (xint < static_cast<double>(rx) ? left : right) += 1;
            }
        }
        EXPECT_GT(vertices, 0) << sc.name;
        // The steps must reach both sides and the boundary itself.
        EXPECT_GT(left, 0) << sc.name;
        EXPECT_GT(right, onSite) << sc.name;
        EXPECT_GT(onSite, 0) << sc.name << ": no crossing fell on the site's x";
    }
}

// Bisectors of real site pairs, as the sweep makes them, meeting anywhere:
// the common case, over many random triples.
TEST_F(Shortcuts, IntersectMatchesTheFullComputationOnBisectors) {
    std::mt19937_64 rng(24);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (double spread : {1.0, 1.0e4, 1.0e-3}) {
        int64_t vertices = 0;
        for (int i = 0; i < 50000; ++i) {
            Site p[4];
            for (Site& s : p)
                s = site(static_cast<float>(spread * u01(rng)), static_cast<float>(spread * u01(rng)));
            // Sometimes two sites share an x, so that crossings fall on it.
            if (i % 4 == 0) p[3].pos.x = p[1].pos.x;
            if (p[0].pos.x == p[1].pos.x && p[0].pos.y == p[1].pos.y) continue;
            if (p[2].pos.x == p[3].pos.x && p[2].pos.y == p[3].pos.y) continue;
            Edge* e1 = S.bisect(&p[0], &p[1]);
            Edge* e2 = S.bisect(&p[2], &p[3]);
            bool ok = sameMeet(e1, e2, "spread " + std::to_string(spread), &vertices);
            S.makefree(reinterpret_cast<tpe::Freenode*>(e1), &S.efl);
            S.makefree(reinterpret_cast<tpe::Freenode*>(e2), &S.efl);
            if (!ok) return;
        }
        EXPECT_GT(vertices, 0);
    }
}

// The priority: the defined sum moved through single-precision steps of the
// vertex's y (and of its x) about the crossing, so that its distance from the
// top runs from nothing through the threshold to far beyond it, on centres
// above and below their sites, near the origin and far, at tops near zero,
// and on the degenerate ends (no radius, a NaN or infinite crossing).
TEST(PriorityShortcut, KeepsTheSumExactlyWhereTheFullDecisionDoes) {
    std::mt19937_64 rng(1224);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    struct Scale {
        const char* name;
        double origin, spread, below;
        int steps;      // how far v moves, in single-precision steps
        double radius;  // when not 0, s lies this far from c
    };
    const Scale scales[] = {
        {"about the origin", 0.0, 100.0, 0.0, 40, 0.0},
        {"far from the origin", 1.0e4, 50.0, 0.0, 40, 0.0},
        {"the benchmark's square", 5.0e3, 5.0e3, 0.0, 40, 0.0},
        // Centres near the origin: the unit is about |top| alone there, so
        // the threshold is as tight as it gets.
        {"centres at the origin", 0.0, 1.0e-3, 0.0, 60, 100.0},
        {"centres far below (rows)", 2.0e3, 2.0e3, 1.0e5, 40, 0.0},
        {"centres very far below", 0.0, 1.0e3, 1.0e8, 4, 0.0},
        {"tops near zero", 0.0, 1.0e-3, 0.0, 40, 0.0},
        // As large and as small as keeps the squares of the differences
        // within single precision.
        {"huge coordinates", 1.0e18, 1.0e17, 0.0, 40, 0.0},
        {"tiny coordinates", 0.0, 1.0e-15, 0.0, 40, 0.0},
    };
    for (const Scale& sc : scales) {
        int64_t tops = 0, sums = 0, nearThreshold = 0;
        for (int i = 0; i < 20000; ++i) {
            Site s = site(static_cast<float>(sc.origin + sc.spread * (2 * u01(rng) - 1)),
                          static_cast<float>(sc.origin + sc.spread * (2 * u01(rng) - 1)));
            tpe::Crossing c{sc.origin + sc.spread * (2 * u01(rng) - 1),
                            sc.origin + sc.spread * (2 * u01(rng) - 1) - sc.below * u01(rng)};
            if (sc.radius > 0) {
                double angle = 6.283185307179586 * u01(rng);
                s = site(static_cast<float>(c.x + sc.radius * std::cos(angle)),
                         static_cast<float>(c.y + sc.radius * std::sin(angle)));
            }
            int ky = static_cast<int>(std::lround((2 * u01(rng) - 1) * sc.steps));
            int kx = static_cast<int>(std::lround((2 * u01(rng) - 1) * sc.steps / 4));
            float vx = static_cast<float>(c.x), vy = static_cast<float>(c.y);
            for (int j = 0; j < (ky < 0 ? -ky : ky); ++j)
                vy = std::nextafter(vy, ky < 0 ? -HUGE_VALF : HUGE_VALF);
            for (int j = 0; j < (kx < 0 ? -kx : kx); ++j)
                vx = std::nextafter(vx, kx < 0 ? -HUGE_VALF : HUGE_VALF);
            if (sc.radius > 0) {
                // Steps of the vertex at the scale of the radius, not of c.
                double step = std::ldexp(sc.radius, -24);
                vx = static_cast<float>(c.x + step * sc.steps * (2 * u01(rng) - 1));
                vy = static_cast<float>(c.y + step * sc.steps * (2 * u01(rng) - 1));
            }
            Site v = site(vx, vy);
            double want = priorityInFull(&v, c, &s);
            double got = tpe::eventPriority(&v, c, &s);
            ASSERT_TRUE(sameBits(got, want))
                << sc.name << std::hexfloat << ": site " << s.pos.x << " " << s.pos.y << ", vertex "
                << v.pos.x << " " << v.pos.y << ", crossing " << c.x << " " << c.y << ": " << got
                << " against " << want;
            double defined = static_cast<double>(v.pos.y) + static_cast<double>(tpe::dist(&v, &s));
            (sameBits(got, defined) ? sums : tops) += 1;
            if (got != defined) continue;
            // Kept sums between 10 and 20 units of |defined| from the top:
            // where the early test gives way to the full one.
            double dx = c.x - s.pos.x, dy = c.y - s.pos.y;
            double top = dy < 0 ? s.pos.y + dx * dx / (std::sqrt(dx * dx + dy * dy) - dy)
                                : c.y + std::sqrt(dx * dx + dy * dy);
            double units = std::fabs(defined - top) / std::ldexp(std::fabs(defined), -24);
            if (units > 10 && units < 20) ++nearThreshold;
        }
        EXPECT_GT(sums, 0) << sc.name;
        EXPECT_GT(tops, 0) << sc.name << ": no sum was replaced by the top";
        EXPECT_GT(nearThreshold, 0) << sc.name << ": no kept sum near the threshold";
    }

    // The ends: no radius, a crossing on the site's level, NaN and infinite
    // crossings, a vertex too far up for the sum to be finite.
    struct End {
        const char* name;
        Site s, v;
        tpe::Crossing c;
    };
    const End ends[] = {
        {"crossing on the site", site(1, 2), site(1, 2), {1.0, 2.0}},
        {"crossing level with the site", site(1, 2), site(4, 2), {4.0, 2.0}},
        {"crossing straight below", site(1, 2), site(1, -3), {1.0, -3.0}},
        {"crossing straight above", site(1, 2), site(1, 7), {1.0, 7.0}},
        {"NaN crossing", site(1, 2), site(1, 7), {kNaN, 7.0}},
        {"infinite crossing", site(1, 2), site(1, 7), {1.0, kInf}},
        {"vertex at the top of the floats",
         site(1, 2),
         site(1, std::numeric_limits<float>::max()),
         {1.0, static_cast<double>(std::numeric_limits<float>::max())}},
        {"crossing a hair off the site", site(1, 2), site(1, 2), {1.0, 2.0 + 1.0e-200}},
    };
    for (const End& k : ends) {
        double want = priorityInFull(&k.v, k.c, &k.s);
        double got = tpe::eventPriority(&k.v, k.c, &k.s);
        EXPECT_TRUE(sameBits(got, want)) << k.name << ": " << got << " against " << want;
    }
}

}  // namespace
