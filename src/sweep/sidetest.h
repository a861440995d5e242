// The side test of the beach-line search, right_of: whether a point lies
// right of a half-edge. It is written here in its forms, side by side, so
// that none is changed without the others:
//   - right_of on a half-edge's records;
//   - rightOfScan, the same value for a run of half-edges kept as arrays
//     (a block of the beach line, sweep/blocks.cpp), several at a time with
//     the same IEEE double operations in the same order, so every value is
//     bit for bit the one right_of gives;
//   - outcomePersists, whether a value that lets a walk go on stays the
//     same for queries with the same x and a larger y (its proof is beside
//     it in sidetest.cpp).
#ifndef THIESSEN_SIDETEST_H
#define THIESSEN_SIDETEST_H

#include <cstdint>

#include "defs.h"

namespace tpe {

// What right_of reads of each of a run of half-edges, as arrays indexed
// alike: of the edge's line a*x + b*y = c, the coefficient right_of uses
// (b where a == 1, the vertical-bisector form; a elsewhere) and c; the top
// site (the edge's regions[1]) and the x of its other site (regions[0]);
// and flags: the side and the form. Every array has room for a multiple of
// kSideTestLanes entries, so a scan may read past the last entry to the end
// of its group of lanes (what it reads there is defined and its values are
// not used).
struct SideTestArrays {
    double* coef;
    double* c;
    float* topX;
    float* topY;
    float* otherX;
    uint8_t* flags;
};
constexpr int32_t kSideTestLanes = 8;
constexpr uint8_t kEntrySideLeft = 1;  // the half-edge is SideLeft
constexpr uint8_t kEntryVertical = 2;  // its edge has a == 1

// Entry i of s becomes what right_of reads of he; whether it holds that.
void setSideTestEntry(const SideTestArrays& s, int32_t i, const Halfedge* he);
bool sideTestEntryHolds(const SideTestArrays& s, int32_t i, const Halfedge* he);

// right_of on the values of one half-edge; otherX is read only when the
// value needs it. Here, so that the walks inline it.
inline int rightOfValues(double a, double b, double c, double tx, double ty, const float* otherX, int side,
                         const Point* p) {
    double px = p->x, py = p->y;
    bool rightOfSite = px > tx;
    if (rightOfSite && side == SideLeft) return 1;
    if (!rightOfSite && side == SideRight) return 0;

    bool above;
    if (a == 1.0) {
        double dyp = py - ty;
        double dxp = px - tx;
        bool fast = false;
        if ((!rightOfSite && b < 0.0) || (rightOfSite && b >= 0.0)) {
            above = dyp >= b * dxp;
            fast = above;
        } else {
            above = px + py * b > c;
            if (b < 0.0) above = !above;
            if (!above) fast = true;
        }
        if (!fast) {
            double dxs = tx - static_cast<double>(*otherX);
            double lhs = (dxp * dxp - dyp * dyp) * b;
            double rhs = ((2.0 * dxp / dxs + 1.0) + b * b) * (dxs * dyp);
            above = lhs < rhs;
            if (b < 0.0) above = !above;
        }
    } else {
        double yl = c - a * px;
        double t1 = py - yl;
        double t2 = px - tx;
        double t3 = yl - ty;
        above = t1 * t1 > t2 * t2 + t3 * t3;
    }
    return side == SideLeft ? (above ? 1 : 0) : (above ? 0 : 1);
}

inline int right_of(Halfedge* el, const Point* p) {
    const Edge* e = el->edge;
    const Site* top = e->regions[1];
    return rightOfValues(e->a, e->b, e->c, top->pos.x, top->pos.y, &e->regions[0]->pos.x, el->side, p);
}

// The walk's step over entries of s (count of them): from entry `from`,
// towards higher indices when walkRight, else towards lower ones, the
// first entry whose right_of(., p) is not the value that lets the walk go
// on (1 walking right, 0 walking left), or -1 when every entry up to the
// end of the run lets it go on. *evaluated is set to the number of entries
// from `from` up to that one (or to the end): the right_of calls the plain
// walk would have made.
int32_t rightOfScan(const SideTestArrays& s, int32_t count, int32_t from, bool walkRight, const Point* p,
                    int32_t* evaluated);

// The ways of computing rightOfScan that this build has and this processor
// runs, widest first; rightOfScan uses the first. All give the same
// answers; the tests run each.
using SideTestScanFn = int32_t (*)(const SideTestArrays& s, int32_t count, int32_t from, bool walkRight,
                                   const Point* p, int32_t* evaluated);
struct SideTestScanner {
    const char* name;
    SideTestScanFn scan;
};
constexpr int32_t kMaxSideTestScanners = 4;
int32_t sideTestScanners(SideTestScanner* out);  // out has room for kMaxSideTestScanners

// Scans in wide vector instructions (sidetest_avx2.cpp,
// sidetest_avx512.cpp), on 64-bit x86 with GCC or clang outside Windows
// (whose 64-bit ABI keeps the stack aligned to 16 bytes only), for the
// processors that have them.
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define THIESSEN_WIDE_LANES 1
#endif
int32_t scanAvx2(const SideTestArrays& s, int32_t count, int32_t from, bool walkRight, const Point* p,
                 int32_t* evaluated);
int32_t scanAvx512(const SideTestArrays& s, int32_t count, int32_t from, bool walkRight, const Point* p,
                   int32_t* evaluated);

// Whether the value of right_of(el, p) that lets a walk go on stays the
// same for every query with the same x and a y of at least p's; of entry i
// of s in the second form.
bool outcomePersists(const Halfedge* el, const Point* p);
bool outcomePersistsAt(const SideTestArrays& s, int32_t i, const Point* p);

}  // namespace tpe

#endif
