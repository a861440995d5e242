// Bisectors, intersections, distances and edge ends (the side test is in
// sidetest.cpp).
#include <cmath>

#include "defs.h"
#include "output/out_ep.h"
#include "sweep/sweep.h"

namespace tpe {

Edge* Sweep::bisect(Site* s1, Site* s2) {
    Edge* newedge = static_cast<Edge*>(getfree(&efl));
    newedge->regions[0] = s1;
    newedge->regions[1] = s2;
    ref(s1);
    ref(s2);
    newedge->ends[0] = nullptr;
    newedge->ends[1] = nullptr;

    double dx = static_cast<double>(s2->pos.x) - static_cast<double>(s1->pos.x);
    double dy = static_cast<double>(s2->pos.y) - static_cast<double>(s1->pos.y);
    double adx = dx > 0 ? dx : -dx;
    double ady = dy > 0 ? dy : -dy;
    newedge->c = (static_cast<double>(s1->pos.x) * dx + static_cast<double>(s1->pos.y) * dy) +
                 (dx * dx + dy * dy) * 0.5;
    if (adx > ady) {
        newedge->a = 1.0;
        newedge->b = dy / dx;
        newedge->c /= dx;
    } else {
        newedge->b = 1.0;
        newedge->a = dx / dy;
        newedge->c /= dy;
    }
    newedge->number = nedges;
    ++nedges;
    newedge->regionIds[0] = s1->id;
    newedge->regionIds[1] = s2->id;
    return newedge;
}

Site* Sweep::intersect(Halfedge* el1, Halfedge* el2, Crossing* crossing) {
    Edge* e1 = el1->edge;
    Edge* e2 = el2->edge;
    if (e1 == nullptr || e2 == nullptr) return nullptr;
    if (e1->regions[1] == e2->regions[1]) return nullptr;

    double d = e1->a * e2->b - e1->b * e2->a;
    if (-1.0e-17 < d && d < 1.0e-17) return nullptr;

    double numX = e1->c * e2->b - e2->c * e1->b;

    Halfedge* el;
    Edge* e;
    const Site* r1 = e1->regions[1];
    const Site* r2 = e2->regions[1];
    if (r1->pos.y < r2->pos.y || (r1->pos.y == r2->pos.y && r1->pos.x < r2->pos.x)) {
        el = el1;
        e = e1;
    } else {
        el = el2;
        e = e2;
    }
    double rx = e->regions[1]->pos.x;
    // The crossing is right of the site when xint = numX / d, rounded, is at
    // least rx. That is decided first from the product rx * d where it is
    // certain: a crossing refused here (a sixth of them on uniform sites,
    // half on sites along a circle) needs neither division, and for one
    // that is kept the branch does not wait for a quotient.
    //
    // Let q = numX / d in exact arithmetic and D = numX - rx * d, so q - rx
    // has the sign of D times that of d and |q - rx| = |D| / |d|. Past the
    // tolerance |d| >= 1e-17 > 2^-57, and rx, a single-precision value, is 0
    // or at least 2^-149 in magnitude: rx * d is 0 or at least 2^-206, so
    // its rounding p has no underflow, and where p is finite
    // |p - rx * d| <= 2^-53 |rx * d| <= 2^-52 |p|. Then g = |p| * 2^-49 is
    // exact (or infinite, and nothing is decided). m is numX - p rounded,
    // negated when d < 0. Rounding is monotone and g is a double, so
    // |m| > g gives |numX - p| > g (an overflow to infinity included), hence
    //     |D| >= |numX - p| - |p - rx * d| > 2^-49 |p| - 2^-52 |p| > 2^-50 |p|,
    // D has the sign of numX - p, and |p| >= (1 - 2^-53) |rx * d| makes it
    // |D| > 2^-51 |rx * d|.
    //   m > g: q > rx, and rounding keeps xint >= rx.
    //   m < -g with rx != 0: rx - q = |D| / |d| > 2^-51 |rx|, while the
    //     double just below rx (a normal number) is within 2^-52 |rx| of it;
    //     q lies below that double, so xint does too, and xint < rx.
    // An infinite numX with a finite p gives m and xint the same infinity;
    // a NaN anywhere fails both tests. Otherwise (q within about 2^-49 of rx
    // relative, or rx == 0, where a quotient rounded to -0 counts as right
    // of it) the quotient itself is compared, as it always was.
    double p = rx * d;
    double m = numX - p;
    if (d < 0.0) m = -m;
    double g = std::fabs(p) * 0x1p-49;
    bool rightOfSite;
    if (m > g)
        rightOfSite = true;
    else if (m < -g && rx != 0.0)
        rightOfSite = false;
    else
        rightOfSite = numX / d >= rx;
    if (rightOfSite && el->side == SideLeft) return nullptr;
    if (!rightOfSite && el->side == SideRight) return nullptr;

    double xint = numX / d;
    double yint = (e2->c * e1->a - e1->c * e2->a) / d;

    // A crossing so far away that it cannot be held in single precision is
    // no vertex: its event priority would not be a finite number.
    float vx = static_cast<float>(xint);
    float vy = static_cast<float>(yint);
    if (!std::isfinite(vx) || !std::isfinite(vy)) return nullptr;

    Site* v = static_cast<Site*>(getfree(&sfl));
    v->refCount = 0;
    v->pos.x = vx;
    v->pos.y = vy;
    if (crossing != nullptr) *crossing = Crossing{xint, yint};
    return v;
}

float dist(const Site* s, const Site* t) {
    float dx = static_cast<float>(static_cast<double>(s->pos.x) - static_cast<double>(t->pos.x));
    float dy = static_cast<float>(static_cast<double>(s->pos.y) - static_cast<double>(t->pos.y));
    float q = static_cast<float>(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    return static_cast<float>(std::sqrt(static_cast<double>(q)));
}

// The event priority of vertex v, the top of its circle through site s.
//
// The defined priority is v's y plus dist(v, s), both in single precision.
// When the circle's centre lies far below s (sites in a nearly straight,
// nearly horizontal row: centres tens of kilometres down), the two terms are
// both about the radius and cancel: each is off by up to a single-precision
// step at the radius while their sum is near the sites' y, so the event
// would be queued before or after site events that it must follow or
// precede, and the beach line would go wrong from there on (false and lost
// edges, interior sites on the hull).
//
// The same top computed from the double-precision crossing c does not
// cancel: with dx, dy from s to c and r the radius, it is
// s.y + dx^2 / (r - dy) when the centre is below s (dy < 0), else c.y + r.
// Rounding the vertex to single precision alone moves the top by up to
//     unit = 2^-24 * (|c.x| * |dP/dx| + |c.y| * |dP/dy| + |P|)
// (|dP/dx| = |dx| / r, dP/dy = 1 + dy / r = dx^2 / (r (r - dy)) below s; the
// last term is the rounding of the distance). The defined priority is kept
// unless it is off from that top by more than kPriorityUnits units: where it
// is right it stays, so the order of events and the output stay as defined.
// The threshold is measured (the exact diagram of the single-precision sites
// as the judge): on nearly straight rows at the bottom of the sweep
// (transects, stacks of them, strips, tilted rows, alone and under 10^4 and
// 10^5 sites) and on uniform sets of 10^5, every output is right for any
// threshold from 2 to 128 units and a strip goes wrong at 256; on the test
// fixtures, the fuzz corpus and the peer suites no output changes for any
// threshold in that range. Nearly all events stay below 1 unit; on the peer
// suites and the benchmark's files fewer than one in 10^3 lie above 2
// (partly cancelling circles, in a tail that runs on through the hundreds),
// and the cancelling ones of the rows reach 10^3 and far more. 16 lies a
// factor 8 inside both ends of the good range. A defined priority that is
// not finite is kept. Every build computes this in IEEE double alone, so the
// choice is the same on every platform.
double eventPriority(const Site* v, const Crossing& c, const Site* s) {
    double defined = static_cast<double>(v->pos.y) + static_cast<double>(dist(v, s));
    if (!std::isfinite(defined)) return defined;
    double sx = s->pos.x, sy = s->pos.y;
    double dx = c.x - sx, dy = c.y - sy;
    double q = dx * dx + dy * dy;
    // Nearly every event keeps its defined sum by the first test below,
    // off <= 16 * |top| * 2^-24. That is decided here first, without the
    // root and the division the top takes, from the squares of the circle:
    // with rho = sqrt(dx^2 + dy^2) exactly, the top in exact arithmetic is
    // T = sy + dy + rho (below s, dx^2 / (rho - dy) = rho + dy), and the
    // defined sum lies within 14 * |defined| * 2^-24 of it when
    // a = defined - sy - dy (as computed) is close to rho, which the squares
    // tell: |a - rho| = |a^2 - rho^2| / (a + rho) <= |a^2 - rho^2| / a.
    //
    // With u = 2^-53, D = |defined| and the guards D <= 2^400, q >= 2^-900,
    // 2^-480 <= a <= 2^16 D nothing below overflows, and underflow adds at
    // most 2^-1073 anywhere, negligible next to D * 2^-60. Then
    //   |q - rho^2| <= 2.01 u rho^2, r = rho (1 + 2.02 u at most);
    //   a's two roundings: |a - (defined - sy - dy)| <= u (2.01 a + rho);
    //   the test |a*a - q| <= (D * a) * 0x1.cp-21 (each side rounded, and
    //   rounding is monotone) gives |a^2 - q| <= 0.875 * 2^-20 D a (1 + 3u)
    //   + u a^2, hence |a - rho| <= 0.875 * 2^-20 D (1 + 3u) + u a + 3.1 u rho;
    //   a <= 2^16 D makes rho <= 2^16.01 D, so together
    //   |defined - T| <= 0.875 * 2^-20 D + 2^-34 D.
    // The computed top: below s, r - dy, the quotient and the sum add at most
    // 5.1 u rho + u |top| to T's rho + dy (both terms of r - dy positive, and
    // rho + dy <= rho); above, c.y = sy + dy within u |dy| <= u rho and r's
    // 2.02 u rho give 3.02 u rho + u |top|. With rho <= 2^16.01 D that is at
    // most 2^-34.6 D + u |top|, so e = |defined - top| <= 0.876 * 2^-20 D,
    // top is finite and r > 0 (q >= 2^-900), and |top| >= D - e makes
    // e < 2^-20 |top|, so e rounded passes the test below (its
    // 16 * |top| * 2^-24 is exact at these sizes): the sum is kept there
    // too. Where the guards or the test fail, the priority is decided as
    // below.
    static_assert(kPriorityUnits >= 15.0, "the squares' test keeps sums within 14 units of |defined|");
    double ad = std::fabs(defined);
    double a = (defined - sy) - dy;
    if (ad <= 0x1p400 && q >= 0x1p-900 && a >= 0x1p-480 && a <= ad * 0x1p16 &&
        std::fabs(a * a - q) <= (ad * a) * 0x1.cp-21)
        return defined;
    double r = std::sqrt(q);
    if (!(r > 0.0)) return defined;
    double top, t = 0.0;
    if (dy < 0.0) {
        t = dx * dx / (r - dy);
        top = sy + t;
    } else {
        top = c.y + r;
    }
    if (!std::isfinite(top)) return defined;
    double off = defined - top;
    if (off < 0.0) off = -off;
    // The unit below is at least |top| * 2^-24, its other terms being
    // products of magnitudes and rounding being monotone; a defined priority
    // within kPriorityUnits of that lower bound is kept without the rest
    // (nearly every event: its two divisions are saved).
    if (off <= kPriorityUnits * (std::fabs(top) * 0x1p-24)) return defined;
    double slopeY = dy < 0.0 ? t / r : 1.0 + dy / r;
    // Scaled by 2^-24 as a product: the same correctly rounded value as
    // ldexp(..., -24).
    double unit = (std::fabs(c.x) * (std::fabs(dx) / r) + std::fabs(c.y) * slopeY + std::fabs(top)) * 0x1p-24;
    return off > kPriorityUnits * unit ? top : defined;
}

void Sweep::endpoint(Edge* e, int lr, Site* s) {
    e->ends[lr] = s;
    ref(s);
    if (e->ends[SideRight - lr] == nullptr) return;
    out_ep(*out, e);
    for (int i = 0; i < 2; ++i) {
        Site* r = e->regions[i];
        if (--r->refCount == 0) makefree(reinterpret_cast<Freenode*>(r), &sfl);
    }
    makefree(reinterpret_cast<Freenode*>(e), &efl);
}

}  // namespace tpe
