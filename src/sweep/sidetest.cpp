// The side test in its forms; see sidetest.h.
#include "sweep/sidetest.h"

#include <cmath>
#include <cstring>

#include "defs.h"

#include "sweep/sidelanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tpe {

void setSideTestEntry(const SideTestArrays& s, int32_t i, const Halfedge* he) {
    const Edge* e = he->edge;
    const bool vertical = e->a == 1.0;
    s.coef[i] = vertical ? e->b : e->a;
    s.c[i] = e->c;
    s.topX[i] = e->regions[1]->pos.x;
    s.topY[i] = e->regions[1]->pos.y;
    s.otherX[i] = e->regions[0]->pos.x;
    s.flags[i] =
        static_cast<uint8_t>((he->side == SideLeft ? kEntrySideLeft : 0) | (vertical ? kEntryVertical : 0));
}

bool sideTestEntryHolds(const SideTestArrays& s, int32_t i, const Halfedge* he) {
    double coef[1], c[1];
    float topX[1], topY[1], otherX[1];
    uint8_t flags[1];
    const SideTestArrays one{coef, c, topX, topY, otherX, flags};
    setSideTestEntry(one, 0, he);
    auto same = [](const void* x, const void* y, size_t n) { return std::memcmp(x, y, n) == 0; };
    return same(&s.coef[i], coef, sizeof coef) && same(&s.c[i], c, sizeof c) &&
           same(&s.topX[i], topX, sizeof topX) && same(&s.topY[i], topY, sizeof topY) &&
           same(&s.otherX[i], otherX, sizeof otherX) && s.flags[i] == flags[0];
}

// The values of entry i for rightOfValues and persistsValues: the form's
// coefficient in its place and 1 in the other (which the form does not
// read), so each takes the branch and computes the values it takes and
// computes on the edge itself.
inline double entryA(const SideTestArrays& s, int32_t i) {
    return (s.flags[i] & kEntryVertical) != 0 ? 1.0 : s.coef[i];
}
inline double entryB(const SideTestArrays& s, int32_t i) {
    return (s.flags[i] & kEntryVertical) != 0 ? s.coef[i] : 1.0;
}
inline int entrySide(const SideTestArrays& s, int32_t i) {
    return (s.flags[i] & kEntrySideLeft) != 0 ? SideLeft : SideRight;
}

namespace {

#if defined(__SSE2__)
// Two doubles per operation (SSE2, on every x86-64 processor and required
// of 32-bit x86 builds).
struct Sse2Lanes {
    static constexpr int32_t kWidth = 2;
    using V = __m128d;
    using M = __m128d;
    static V set(double x) { return _mm_set1_pd(x); }
    static V load(const double* p) { return _mm_loadu_pd(p); }
    static V widen(const float* p) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V div(V a, V b) { return _mm_div_pd(a, b); }
    static M gt(V a, V b) { return _mm_cmpgt_pd(a, b); }
    static M lt(V a, V b) { return _mm_cmplt_pd(a, b); }
    static M ge(V a, V b) { return _mm_cmpge_pd(a, b); }
    static M eq(V a, V b) { return _mm_cmpeq_pd(a, b); }
    static M andM(M a, M b) { return _mm_and_pd(a, b); }
    static M orM(M a, M b) { return _mm_or_pd(a, b); }
    static M xorM(M a, M b) { return _mm_xor_pd(a, b); }
    static M andNotM(M a, M b) { return _mm_andnot_pd(b, a); }  // a and not b
    static uint32_t bits(M m) { return static_cast<uint32_t>(_mm_movemask_pd(m)); }
    // Lane i all ones where bit i of b is set.
    static M fromBits(uint32_t b) {
        const __m128i lane = _mm_set_epi32(2, 2, 1, 1);
        const __m128i bit = _mm_and_si128(_mm_set1_epi32(static_cast<int>(b)), lane);
        return _mm_castsi128_pd(_mm_cmpeq_epi32(bit, lane));
    }
};

int32_t scanSse2(const SideTestArrays& s, int32_t count, int32_t from, bool walkRight, const Point* p,
                 int32_t* evaluated) {
    return scanLanes<Sse2Lanes>(s, count, from, walkRight, p, evaluated);
}
#endif

// One entry at a time, through rightOfValues itself.
int32_t scanScalar(const SideTestArrays& s, int32_t count, int32_t from, bool walkRight, const Point* p,
                   int32_t* evaluated) {
    const int goOn = walkRight ? 1 : 0;
    const int32_t step = walkRight ? 1 : -1;
    int32_t n = 0;
    for (int32_t i = from; i >= 0 && i < count; i += step) {
        ++n;
        if (rightOfValues(entryA(s, i), entryB(s, i), s.c[i], s.topX[i], s.topY[i], s.otherX + i,
                          entrySide(s, i), p) != goOn) {
            *evaluated = n;
            return i;
        }
    }
    *evaluated = n;
    return -1;
}

int32_t listScanners(SideTestScanner* out) {
    int32_t n = 0;
#if defined(THIESSEN_WIDE_LANES)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) out[n++] = {"avx512", scanAvx512};
    if (__builtin_cpu_supports("avx2")) out[n++] = {"avx2", scanAvx2};
#endif
#if defined(__SSE2__)
    out[n++] = {"sse2", scanSse2};
#endif
    out[n++] = {"scalar", scanScalar};
    return n;
}

SideTestScanFn chooseScanner() {
    SideTestScanner all[kMaxSideTestScanners];
    listScanners(all);
    return all[0].scan;
}

}  // namespace

int32_t sideTestScanners(SideTestScanner* out) { return listScanners(out); }

int32_t rightOfScan(const SideTestArrays& s, int32_t count, int32_t from, bool walkRight, const Point* p,
                    int32_t* evaluated) {
    static const SideTestScanFn scan = chooseScanner();
    return scan(s, count, from, walkRight, p, evaluated);
}

// Why a memo may stand for later queries with the same x and a larger y.
//
// The walk memos a block only when every member gave the value that lets
// the walk go on: right_of = 1 for SideLeft members in a walk to the right,
// right_of = 0 for SideRight members in a walk to the left (a memo needs a
// block without members of the other side). Such a value came either from
// the first test (p.x > top.x for SideLeft, its negation for SideRight),
// which depends on p.x alone and so holds for every query with the same x,
// or from a geometric branch that found `above` true. This function says
// whether `above`, true at p, is true at every (p.x, y) with y >= p.y.
// The claim rests on two facts of IEEE arithmetic rounded to nearest: each
// of +, -, * and / with one operand fixed is a monotone function of the
// other (non-decreasing, or non-increasing when multiplying or dividing by
// a negative fixed operand), and fl(-z) = -fl(z). It also needs every value
// finite (checked below, and the walk uses a memo only for a finite query)
// and top.y <= p.y (checked below; in the sweep every top site was inserted
// before the query and sites come in increasing y).
//
// Horizontal-bisector form (a != 1): yl = c - a*x is fixed, t2 and t3 are
// fixed, t1 = fl(y - yl) is non-decreasing in y. If t1 <= 0 then yl >= y >=
// top.y, so fl(yl - top.y) >= fl(yl - y) = -t1 >= 0, hence t3*t3 >= t1*t1
// and t2*t2 + t3*t3 >= t1*t1 (adding a non-negative term and rounding never
// goes below the other term): `above` is false. So `above` true at y means
// t1 > 0, and for y' >= y t1' >= t1 > 0, t1'*t1' >= t1*t1 > t2*t2 + t3*t3:
// still true.
//
// Vertical-bisector form (a == 1): rightOfSite and the choice between the
// two first tests depend on x alone. dxp is fixed and dyp = fl(y - top.y)
// is non-decreasing and >= 0.
//   - First form, above = (dyp >= b*dxp): b*dxp fixed, so once true, true.
//     If it was true at p, done. If false, the value came from the long
//     test below; at a larger y either the first form turns true (value
//     true) or the long test decides again.
//   - Second form, above = (x + y*b > c), negated when b < 0: y*b is
//     monotone in y (non-decreasing for b >= 0, non-increasing for b < 0),
//     so the (negated) comparison can only turn from false to true. At p it
//     was true (otherwise the value would have been false), so at larger y
//     it is true and the long test decides again.
//   - Long test: L = fl(fl(dxp*dxp - dyp*dyp) * b), R = fl(K * fl(dxs*dyp))
//     with K = fl(fl(fl(2*dxp/dxs) + 1) + b*b) and dxs fixed, nonzero in
//     this form. dyp*dyp is non-decreasing, so L is non-increasing in y for
//     b >= 0 and non-decreasing for b < 0. R is non-decreasing when K and
//     dxs do not have opposite signs (K >= 0 < dxs or K <= 0 > dxs), and
//     non-increasing when K and dxs do not have the same sign. For b >= 0,
//     above = (L < R) with L non-increasing: it stays true if R is
//     non-decreasing. For b < 0, above = !(L < R) = (L >= R) (no NaN, all
//     finite) with L non-decreasing: it stays true if R is non-increasing.
//     Where the sign condition fails the value is not memoed.
namespace {

bool persistsValues(double a, double b, double c, double tx, double ty, const float* otherX, int side,
                    const Point* p) {
    double px = p->x, py = p->y;
    bool rightOfSite = px > tx;
    if (rightOfSite && side == SideLeft) return true;
    if (!rightOfSite && side == SideRight) return true;
    if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(tx) || !std::isfinite(ty)) return false;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return false;
    if (!(ty <= py)) return false;
    if (a != 1.0) return true;
    double dyp = py - ty;
    double dxp = px - tx;
    if ((!rightOfSite && b < 0.0) || (rightOfSite && b >= 0.0)) {
        if (dyp >= b * dxp) return true;
    }
    double r0x = *otherX;
    if (!std::isfinite(r0x)) return false;
    double dxs = tx - r0x;
    if (dxs == 0.0) return false;
    double k = (2.0 * dxp / dxs + 1.0) + b * b;
    if (!std::isfinite(k)) return false;
    bool rNonDecreasing = (k >= 0.0 && dxs > 0.0) || (k <= 0.0 && dxs < 0.0);
    bool rNonIncreasing = (k >= 0.0 && dxs < 0.0) || (k <= 0.0 && dxs > 0.0);
    return b >= 0.0 ? rNonDecreasing : rNonIncreasing;
}

}  // namespace

bool outcomePersists(const Halfedge* el, const Point* p) {
    const Edge* e = el->edge;
    const Site* top = e->regions[1];
    return persistsValues(e->a, e->b, e->c, top->pos.x, top->pos.y, &e->regions[0]->pos.x, el->side, p);
}

bool outcomePersistsAt(const SideTestArrays& s, int32_t i, const Point* p) {
    return persistsValues(entryA(s, i), entryB(s, i), s.c[i], s.topX[i], s.topY[i], s.otherX + i,
                          entrySide(s, i), p);
}

}  // namespace tpe
