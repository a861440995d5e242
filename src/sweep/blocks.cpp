// Blocks over the beach line and the walk that passes them; see blocks.h.
#include "sweep/blocks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "defs.h"
#include "sweep/sweep.h"

namespace tpe {

namespace {

// Searches per decision of the switch.
constexpr int64_t kWindow = 256;

}  // namespace

// At least the tuned size, and at least the square root of the number of
// leaves, so that a walk across a long beach line meets about as many
// groups as it meets leaves inside a group.
int32_t Sweep::groupLimit() const {
    int32_t g = beachTuning.groupSize;
    while (static_cast<int64_t>(g) * g < totalLeaves && g < (1 << 15)) g *= 2;
    return g;
}

namespace {

template <class T>
T* takeRecord() {
    void* m = std::malloc(sizeof(T));
    if (m == nullptr) throw OutOfMemory{};
    std::memset(m, 0, sizeof(T));
    return static_cast<T*>(m);
}

void clearSummary(BeachSummary& s) {
    s.nLeft = 0;
    s.nRight = 0;
    s.maxTopXLeft = -INFINITY;
    s.minTopXRight = INFINITY;
    s.goRight.valid = false;
    s.goLeft.valid = false;
}

void clearMemos(BeachSummary& s) {
    s.goRight.valid = false;
    s.goLeft.valid = false;
}

// Counts he and widens the bounds to take in its top site.
void addMember(BeachSummary& s, const Halfedge* he) {
    double tx = he->edge->regions[1]->pos.x;
    if (he->side == SideLeft) {
        ++s.nLeft;
        double v = std::isnan(tx) ? INFINITY : tx;
        if (v > s.maxTopXLeft) s.maxTopXLeft = v;
    } else {
        ++s.nRight;
        if (tx < s.minTopXRight) s.minTopXRight = tx;
    }
}

void addSummary(BeachSummary& s, const BeachSummary& t) {
    s.nLeft += t.nLeft;
    s.nRight += t.nRight;
    if (t.maxTopXLeft > s.maxTopXLeft) s.maxTopXLeft = t.maxTopXLeft;
    if (t.minTopXRight < s.minTopXRight) s.minTopXRight = t.minTopXRight;
}

// Exact summary of a leaf's members; points each member at the leaf.
void refreshLeaf(BeachLeaf* lf) {
    clearSummary(lf->sum);
    int32_t n = 0;
    for (Halfedge* h = lf->first;; h = h->right) {
        h->leaf = lf;
        addMember(lf->sum, h);
        ++n;
        if (h == lf->last) break;
    }
    lf->count = n;
}

// Summary of a group from its leaves; points each leaf at the group.
void refreshGroup(BeachGroup* g) {
    clearSummary(g->sum);
    int32_t n = 0;
    for (BeachLeaf* lf = g->first;; lf = lf->next) {
        lf->group = g;
        addSummary(g->sum, lf->sum);
        ++n;
        if (lf == g->last) break;
    }
    g->count = n;
}

void unlinkLeaf(BeachLeaf* lf) {
    if (lf->prev != nullptr) lf->prev->next = lf->next;
    if (lf->next != nullptr) lf->next->prev = lf->prev;
}

}  // namespace

void Sweep::freeAll() {
    BeachLeaf* lf = beachGroups != nullptr ? beachGroups->first : nullptr;
    while (lf != nullptr) {
        BeachLeaf* next = lf->next;
        std::free(lf);
        lf = next;
    }
    BeachGroup* g = beachGroups;
    while (g != nullptr) {
        BeachGroup* next = g->next;
        std::free(g);
        g = next;
    }
    beachGroups = nullptr;
    beachBlocksOn = false;
    totalLeaves = 0;
}

// Cuts the beach line into leaves of leafSize half-edges and groups of
// groupSize leaves.
void Sweep::build() {
    freeAll();
    Halfedge* h = ELleftend->right;
    if (h == ELrightend) return;
    const int32_t leafSize = beachTuning.leafSize;
    int64_t members = 0;
    for (Halfedge* m = h; m != ELrightend; m = m->right) ++members;
    totalLeaves = (members + leafSize - 1) / leafSize;
    const int32_t groupSize = groupLimit();
    totalLeaves = 0;
    BeachLeaf* prevLeaf = nullptr;
    BeachGroup* g = nullptr;
    while (h != ELrightend) {
        BeachLeaf* lf = takeRecord<BeachLeaf>();
        clearSummary(lf->sum);
        lf->first = h;
        for (int32_t i = 0; i < leafSize && h != ELrightend; ++i, h = h->right) {
            h->leaf = lf;
            addMember(lf->sum, h);
            lf->last = h;
            ++lf->count;
        }
        ++totalLeaves;
        lf->prev = prevLeaf;
        if (prevLeaf != nullptr) prevLeaf->next = lf;
        prevLeaf = lf;
        if (g == nullptr || g->count == groupSize) {
            BeachGroup* ng = takeRecord<BeachGroup>();
            clearSummary(ng->sum);
            ng->first = lf;
            ng->prev = g;
            if (g != nullptr)
                g->next = ng;
            else
                beachGroups = ng;
            g = ng;
        }
        g->last = lf;
        ++g->count;
        lf->group = g;
        addSummary(g->sum, lf->sum);
    }
    beachBlocksOn = true;
    ++beachStats.builds;
}

void Sweep::splitGroup(BeachGroup* g) {
    BeachLeaf* cut = g->first;
    for (int32_t i = 1; i < g->count / 2; ++i) cut = cut->next;
    BeachGroup* ng = takeRecord<BeachGroup>();
    ng->first = cut->next;
    ng->last = g->last;
    g->last = cut;
    ng->prev = g;
    ng->next = g->next;
    if (g->next != nullptr) g->next->prev = ng;
    g->next = ng;
    refreshGroup(g);
    refreshGroup(ng);
}

void Sweep::splitLeaf(BeachLeaf* lf) {
    Halfedge* cut = lf->first;
    for (int32_t i = 1; i < lf->count / 2; ++i) cut = cut->right;
    BeachLeaf* nl = takeRecord<BeachLeaf>();
    nl->first = cut->right;
    nl->last = lf->last;
    lf->last = cut;
    nl->prev = lf;
    nl->next = lf->next;
    if (lf->next != nullptr) lf->next->prev = nl;
    lf->next = nl;
    ++totalLeaves;
    refreshLeaf(lf);
    refreshLeaf(nl);
    BeachGroup* g = lf->group;
    nl->group = g;
    if (g->last == lf) g->last = nl;
    ++g->count;
    // The group's counts and bounds still hold; its memos were cleared by
    // the insertion that made the leaf full.
    if (g->count > 2 * groupLimit()) splitGroup(g);
}

void Sweep::unlinkGroup(BeachGroup* g) {
    if (g->prev != nullptr)
        g->prev->next = g->next;
    else
        beachGroups = g->next;
    if (g->next != nullptr) g->next->prev = g->prev;
}

// Joins a small group with a neighbour when both fit in one.
void Sweep::mergeGroup(BeachGroup* g) {
    BeachGroup* a = g;
    BeachGroup* b = g->next;
    const int32_t limit = 2 * groupLimit();
    if (b == nullptr || a->count + b->count > limit) {
        b = g;
        a = g->prev;
        if (a == nullptr || a->count + b->count > limit) return;
    }
    a->last = b->last;
    unlinkGroup(b);
    std::free(b);
    refreshGroup(a);
}

// Joins a small leaf with a neighbour of the same group when both fit.
void Sweep::mergeLeaf(BeachLeaf* lf) {
    BeachGroup* g = lf->group;
    BeachLeaf* a = lf;
    BeachLeaf* b = lf->next;
    if (b == nullptr || b->group != g || a->count + b->count > 2 * beachTuning.leafSize) {
        b = lf;
        a = lf->prev;
        if (a == nullptr || a->group != g || a->count + b->count > 2 * beachTuning.leafSize) return;
    }
    a->last = b->last;
    if (g->last == b) g->last = a;
    unlinkLeaf(b);
    std::free(b);
    --totalLeaves;
    --g->count;
    refreshLeaf(a);
    // The group keeps its members, so its counts, bounds and memos hold.
    if (g->count < beachTuning.groupSize / 4) mergeGroup(g);
}

namespace {

void setMemo(BeachMemo& m, uint32_t xBits, float y) {
    if (m.valid && m.xBits == xBits && m.y <= y) return;  // the older one covers more
    m.valid = true;
    m.xBits = xBits;
    m.y = y;
}

// Every member's right_of(., p) is 1: no SideRight member, and either every
// SideLeft member's top site is left of p (the first test of right_of
// returns 1 for each) or a memo for p's x at a y no larger than p's.
inline bool goesRight(const BeachSummary& s, const Point* p, uint32_t xBits, bool memoUsable) {
    if (s.nRight != 0) return false;
    if (static_cast<double>(p->x) > s.maxTopXLeft) return true;
    return memoUsable && s.goRight.valid && s.goRight.xBits == xBits && p->y >= s.goRight.y;
}

// Every member's right_of(., p) is 0: no SideLeft member, and either p is
// not right of any member's top site (the first test returns 0 for each)
// or a memo.
inline bool goesLeft(const BeachSummary& s, const Point* p, uint32_t xBits, bool memoUsable) {
    if (s.nLeft != 0) return false;
    if (static_cast<double>(p->x) <= s.minTopXRight) return true;
    return memoUsable && s.goLeft.valid && s.goLeft.xBits == xBits && p->y >= s.goLeft.y;
}

}  // namespace

// The plain walk, counting its right_of calls.
Halfedge* Sweep::countingWalk(Halfedge* he, const Point* p, int64_t& calls) {
    if (he == ELleftend || (he != ELrightend && (++calls, right_of(he, p)))) {
        do {
            he = he->right;
        } while (he != ELrightend && (++calls, right_of(he, p)));
        he = he->left;
    } else {
        do {
            he = he->left;
        } while (he != ELleftend && (++calls, !right_of(he, p)));
    }
    return he;
}

// The walk over the blocks. It calls right_of on the same half-edges as the
// plain walk, in the same order, except inside blocks that goesRight or
// goesLeft certify, where the plain walk's calls would all have given the
// value that makes it go on. So it stops at the same half-edge.
Halfedge* Sweep::blockWalk(Halfedge* he, const Point* p, int64_t& calls, int64_t& checks, int64_t& passed) {
    uint32_t xBits;
    std::memcpy(&xBits, &p->x, sizeof xBits);
    const bool memoUsable = std::isfinite(p->x) && std::isfinite(p->y);
    // The leaf and the group whose every member this walk has seen so far,
    // and whether each value seen persists (then the walk memos them).
    BeachLeaf* leafSeen = nullptr;
    BeachGroup* groupSeen = nullptr;
    bool leafPersists = false, groupPersists = false;
    if (he == ELleftend || (he != ELrightend && (++calls, right_of(he, p)))) {
        for (;;) {
            he = he->right;
            if (he == ELrightend) break;
            BeachLeaf* lf = he->leaf;
            if (lf->first == he) {
                BeachGroup* g = lf->group;
                if (g->first == lf) {
                    ++checks;
                    if (goesRight(g->sum, p, xBits, memoUsable)) {
                        passed += g->sum.nLeft;
                        he = g->last->last;
                        groupSeen = nullptr;
                        continue;
                    }
                    groupSeen = g;
                    groupPersists = memoUsable && g->sum.nRight == 0;
                }
                ++checks;
                if (goesRight(lf->sum, p, xBits, memoUsable)) {
                    passed += lf->count;
                    he = lf->last;
                    if (groupSeen != nullptr && groupSeen->last == lf) {
                        if (groupPersists) setMemo(groupSeen->sum.goRight, xBits, p->y);
                        groupSeen = nullptr;
                    }
                    continue;
                }
                leafSeen = lf;
                leafPersists = memoUsable && lf->sum.nRight == 0;
            }
            ++calls;
            if (!right_of(he, p)) break;
            if (leafSeen != nullptr) {
                if (leafPersists) leafPersists = outcomePersists(he, p);
                if (leafSeen->last == he) {
                    if (leafPersists) setMemo(leafSeen->sum.goRight, xBits, p->y);
                    if (groupSeen != nullptr) {
                        groupPersists = groupPersists && leafPersists;
                        if (groupSeen->last == leafSeen) {
                            if (groupPersists) setMemo(groupSeen->sum.goRight, xBits, p->y);
                            groupSeen = nullptr;
                        }
                    }
                    leafSeen = nullptr;
                }
            }
        }
        return he->left;
    }
    for (;;) {
        he = he->left;
        if (he == ELleftend) break;
        BeachLeaf* lf = he->leaf;
        if (lf->last == he) {
            BeachGroup* g = lf->group;
            if (g->last == lf) {
                ++checks;
                if (goesLeft(g->sum, p, xBits, memoUsable)) {
                    passed += g->sum.nRight;
                    he = g->first->first;
                    groupSeen = nullptr;
                    continue;
                }
                groupSeen = g;
                groupPersists = memoUsable && g->sum.nLeft == 0;
            }
            ++checks;
            if (goesLeft(lf->sum, p, xBits, memoUsable)) {
                passed += lf->count;
                he = lf->first;
                if (groupSeen != nullptr && groupSeen->first == lf) {
                    if (groupPersists) setMemo(groupSeen->sum.goLeft, xBits, p->y);
                    groupSeen = nullptr;
                }
                continue;
            }
            leafSeen = lf;
            leafPersists = memoUsable && lf->sum.nLeft == 0;
        }
        ++calls;
        if (right_of(he, p)) break;
        if (leafSeen != nullptr) {
            if (leafPersists) leafPersists = outcomePersists(he, p);
            if (leafSeen->first == he) {
                if (leafPersists) setMemo(leafSeen->sum.goLeft, xBits, p->y);
                if (groupSeen != nullptr) {
                    groupPersists = groupPersists && leafPersists;
                    if (groupSeen->first == leafSeen) {
                        if (groupPersists) setMemo(groupSeen->sum.goLeft, xBits, p->y);
                        groupSeen = nullptr;
                    }
                }
                leafSeen = nullptr;
            }
        }
    }
    return he;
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
bool outcomePersists(const Halfedge* el, const Point* p) {
    const Edge* e = el->edge;
    const Site* top = e->regions[1];
    double px = p->x, py = p->y;
    double tx = top->pos.x, ty = top->pos.y;
    bool rightOfSite = px > tx;
    if (rightOfSite && el->side == SideLeft) return true;
    if (!rightOfSite && el->side == SideRight) return true;
    if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(tx) || !std::isfinite(ty)) return false;
    if (!std::isfinite(e->a) || !std::isfinite(e->b) || !std::isfinite(e->c)) return false;
    if (!(ty <= py)) return false;
    if (e->a != 1.0) return true;
    double dyp = py - ty;
    double dxp = px - tx;
    if ((!rightOfSite && e->b < 0.0) || (rightOfSite && e->b >= 0.0)) {
        if (dyp >= e->b * dxp) return true;
    }
    double r0x = e->regions[0]->pos.x;
    if (!std::isfinite(r0x)) return false;
    double dxs = tx - r0x;
    if (dxs == 0.0) return false;
    double k = (2.0 * dxp / dxs + 1.0) + e->b * e->b;
    if (!std::isfinite(k)) return false;
    bool rNonDecreasing = (k >= 0.0 && dxs > 0.0) || (k <= 0.0 && dxs < 0.0);
    bool rNonIncreasing = (k >= 0.0 && dxs < 0.0) || (k <= 0.0 && dxs > 0.0);
    return e->b >= 0.0 ? rNonDecreasing : rNonIncreasing;
}

void Sweep::beachBlocksRelease() { freeAll(); }

void Sweep::beachBlocksReset() {
    freeAll();
    beachStats = BeachBlockStats{};
    windowSearches = windowCalls = windowChecks = windowPassed = 0;
    backoff = 0;
    backoffNext = 1;
}

void Sweep::beachBlocksInserted(Halfedge* he) {
    Halfedge* l = he->left;
    Halfedge* r = he->right;
    BeachLeaf* lf;
    if (l != ELleftend) {
        lf = l->leaf;
        if (lf->last == l) lf->last = he;
    } else if (r != ELrightend) {
        lf = r->leaf;
        lf->first = he;
    } else {
        // The beach line was empty: one leaf in one group.
        lf = takeRecord<BeachLeaf>();
        BeachGroup* g = takeRecord<BeachGroup>();
        clearSummary(lf->sum);
        clearSummary(g->sum);
        lf->first = lf->last = he;
        lf->group = g;
        g->first = g->last = lf;
        g->count = 1;
        beachGroups = g;
        totalLeaves = 1;
    }
    he->leaf = lf;
    ++lf->count;
    addMember(lf->sum, he);
    clearMemos(lf->sum);
    BeachGroup* g = lf->group;
    addMember(g->sum, he);
    clearMemos(g->sum);
    if (lf->count > 2 * beachTuning.leafSize) splitLeaf(lf);
}

void Sweep::beachBlocksDeleted(Halfedge* he) {
    BeachLeaf* lf = he->leaf;
    BeachGroup* g = lf->group;
    if (he->side == SideLeft) {
        --lf->sum.nLeft;
        --g->sum.nLeft;
    } else {
        --lf->sum.nRight;
        --g->sum.nRight;
    }
    if (--lf->count == 0) {
        unlinkLeaf(lf);
        if (g->first == lf) g->first = lf->next;
        if (g->last == lf) g->last = lf->prev;
        std::free(lf);
        --totalLeaves;
        if (--g->count == 0) {
            unlinkGroup(g);
            std::free(g);
        }
        return;
    }
    if (lf->first == he) lf->first = he->right;
    if (lf->last == he) lf->last = he->left;
    if (lf->count < beachTuning.leafSize / 4) mergeLeaf(lf);
}

Halfedge* Sweep::beachWalk(Halfedge* he, const Point* p) {
    int64_t calls = 0, checks = 0, passed = 0;
    if (beachBlocksOn) {
        he = blockWalk(he, p, calls, checks, passed);
    } else {
        if (beachTuning.forceOn && ELleftend->right != ELrightend) build();
        he = beachBlocksOn ? blockWalk(he, p, calls, checks, passed) : countingWalk(he, p, calls);
    }
    ++beachStats.searches;
    beachStats.rightOfCalls += calls;
    beachStats.passed += passed;
    windowCalls += calls;
    windowChecks += checks;
    windowPassed += passed;
    if (++windowSearches < kWindow) return he;
    // The switch, once per window of searches. Off: build when the plain
    // walks averaged more than buildSteps calls. On: drop when the walks
    // would have been short anyway, or when the blocks passed fewer than
    // two half-edges per summary checked (a check costs a fraction of a
    // right_of call, the upkeep of the blocks a few per event); after such
    // a drop wait a number of windows before building again, doubled with
    // every drop that follows no paying window.
    if (!beachTuning.forceOn) {
        if (!beachBlocksOn) {
            if (backoff > 0) {
                --backoff;
            } else if (windowCalls > beachTuning.buildSteps * kWindow) {
                build();
            }
        } else {
            bool shortWalks = windowCalls + windowPassed < beachTuning.buildSteps / 2 * kWindow;
            bool noPay = windowPassed < 2 * windowChecks;
            // A window that paid forgives earlier drops.
            if (!noPay) backoffNext = 1;
            if (shortWalks || noPay) {
                freeAll();
                ++beachStats.drops;
                if (noPay) {
                    backoff = backoffNext;
                    if (backoffNext < (1 << 20)) backoffNext *= 2;
                }
            }
        }
    }
    windowSearches = windowCalls = windowChecks = windowPassed = 0;
    return he;
}

}  // namespace tpe
