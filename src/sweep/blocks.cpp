// Blocks over the beach line and the walk over them; see blocks.h.
#include "sweep/blocks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "defs.h"
#include "sweep/sidetest.h"
#include "sweep/sweep.h"

namespace tpe {

namespace {

// Searches per decision of the switch.
constexpr int64_t kWindow = 256;

// Asks the processor to fetch what a scan of lf reads (its members'
// values), and the header of the leaf after it (its count and links), so
// that a walk across many leaves does not wait for each in turn.
inline void prefetchLeaf(const BeachLeaf* lf, const BeachLeaf* after) {
#if defined(__GNUC__)
    const int32_t n = lf->count;
    auto range = [](const void* p, size_t bytes) {
        const char* c = static_cast<const char*>(p);
        for (size_t o = 0; o < bytes; o += 64) __builtin_prefetch(c + o);
    };
    range(lf->in.coef, n * sizeof(double));
    range(lf->in.c, n * sizeof(double));
    range(lf->in.topX, n * sizeof(float));
    range(lf->in.topY, n * sizeof(float));
    range(lf->in.otherX, n * sizeof(float));
    range(lf->in.flags, static_cast<size_t>(n));
    if (after != nullptr) __builtin_prefetch(after);
#else
    (void)lf;
    (void)after;
#endif
}

// Entry i of lf becomes he and what right_of reads of it.
void setEntry(BeachLeaf* lf, int32_t i, Halfedge* he) {
    lf->member[i] = he;
    setSideTestEntry(lf->in, i, he);
}

// Entries [si, si + n) of src to [di, di + n) of dst (the ranges may overlap
// in one leaf).
void moveEntries(BeachLeaf* dst, int32_t di, const BeachLeaf* src, int32_t si, int32_t n) {
    if (n <= 0) return;
    const size_t k = static_cast<size_t>(n);
    std::memmove(dst->member + di, src->member + si, k * sizeof(Halfedge*));
    std::memmove(dst->in.coef + di, src->in.coef + si, k * sizeof(double));
    std::memmove(dst->in.c + di, src->in.c + si, k * sizeof(double));
    std::memmove(dst->in.topX + di, src->in.topX + si, k * sizeof(float));
    std::memmove(dst->in.topY + di, src->in.topY + si, k * sizeof(float));
    std::memmove(dst->in.otherX + di, src->in.otherX + si, k * sizeof(float));
    std::memmove(dst->in.flags + di, src->in.flags + si, k);
}

// The index of member he in lf.
int32_t indexIn(const BeachLeaf* lf, const Halfedge* he) {
    int32_t i = 0;
    while (lf->member[i] != he) ++i;
    return i;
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

// Counts a member of the given side and top x, and widens the bounds to
// take it in.
void addMember(BeachSummary& s, bool left, double tx) {
    if (left) {
        ++s.nLeft;
        double v = std::isnan(tx) ? INFINITY : tx;
        if (v > s.maxTopXLeft) s.maxTopXLeft = v;
    } else {
        ++s.nRight;
        if (tx < s.minTopXRight) s.minTopXRight = tx;
    }
}

void addEntry(BeachSummary& s, const BeachLeaf* lf, int32_t i) {
    addMember(s, (lf->in.flags[i] & kEntrySideLeft) != 0, lf->in.topX[i]);
}

void addSummary(BeachSummary& s, const BeachSummary& t) {
    s.nLeft += t.nLeft;
    s.nRight += t.nRight;
    if (t.maxTopXLeft > s.maxTopXLeft) s.maxTopXLeft = t.maxTopXLeft;
    if (t.minTopXRight < s.minTopXRight) s.minTopXRight = t.minTopXRight;
}

// Exact summary of a leaf's members, from its arrays.
void refreshLeaf(BeachLeaf* lf) {
    clearSummary(lf->sum);
    for (int32_t i = 0; i < lf->count; ++i) addEntry(lf->sum, lf, i);
}

// Points members [from, count) of lf at lf.
void adopt(BeachLeaf* lf, int32_t from) {
    for (int32_t i = from; i < lf->count; ++i) lf->member[i]->leaf = lf;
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

void setMemo(BeachMemo& m, uint32_t xBits, float y) {
    if (m.valid && m.xBits == xBits && m.y <= y) return;  // the older one covers more
    m.valid = true;
    m.xBits = xBits;
    m.y = y;
}

// The walk's direction, for the walk written once over both: walking right
// it goes on past half-edges whose right_of is 1 and enters a block at its
// first member; walking left it goes on past those whose right_of is 0 and
// enters a block at its last member.
template <bool Right>
struct Direction {
    static int32_t entry(const BeachLeaf* lf) { return Right ? 0 : lf->count - 1; }
    static Halfedge* exitMember(const BeachLeaf* lf) { return Right ? lf->last() : lf->first(); }
    static BeachLeaf* next(const BeachLeaf* lf) { return Right ? lf->next : lf->prev; }
    static BeachLeaf* entryLeaf(const BeachGroup* g) { return Right ? g->first : g->last; }
    static BeachLeaf* exitLeaf(const BeachGroup* g) { return Right ? g->last : g->first; }
    // Members of the side whose right_of the walk's value does not follow
    // from the first test alone, and the memo of this direction.
    static int32_t otherSide(const BeachSummary& s) { return Right ? s.nRight : s.nLeft; }
    static BeachMemo& memo(BeachSummary& s) { return Right ? s.goRight : s.goLeft; }
    static const BeachMemo& memo(const BeachSummary& s) { return Right ? s.goRight : s.goLeft; }
    // Every member's right_of(., p) is the walk's value: no member of the
    // other side, and either the first test of right_of decides for every
    // member (p right of every SideLeft top site walking right; p not right
    // of any SideRight top site walking left), or a memo for p's x at a y
    // no larger than p's.
    static bool goesOn(const BeachSummary& s, const Point* p, uint32_t xBits, bool memoUsable) {
        if (otherSide(s) != 0) return false;
        const double px = p->x;
        if (Right ? px > s.maxTopXLeft : px <= s.minTopXRight) return true;
        const BeachMemo& m = memo(s);
        return memoUsable && m.valid && m.xBits == xBits && p->y >= m.y;
    }
};

}  // namespace

// Members a leaf has room for in this run: a leaf is split when an
// insertion takes it past twice the tuned size, so one more than that,
// rounded up to whole groups of lanes for rightOfScan.
void Sweep::setLeafRoom() {
    int32_t n = 2 * beachTuning.leafSize + 1;
    leafRoom = (n + kSideTestLanes - 1) / kSideTestLanes * kSideTestLanes;
}

// At least the tuned size, and at least the square root of the number of
// leaves, so that a walk across a long beach line meets about as many
// groups as it meets leaves inside a group.
int32_t Sweep::groupLimit() const {
    int32_t g = beachTuning.groupSize;
    while (static_cast<int64_t>(g) * g < totalLeaves && g < (1 << 15)) g *= 2;
    return g;
}

// Storage for a leaf or group, every byte zero.
void* Sweep::takeBlock(size_t bytes) {
    if (beachAllocationsLeft == 0) throw OutOfMemory{};
    void* m = std::calloc(1, bytes);
    if (m == nullptr) throw OutOfMemory{};
    if (beachAllocationsLeft > 0) --beachAllocationsLeft;
    ++beachBlocksLive;
    return m;
}

void Sweep::giveBlock(void* m) {
    std::free(m);
    --beachBlocksLive;
}

BeachGroup* Sweep::takeGroup() { return static_cast<BeachGroup*>(takeBlock(sizeof(BeachGroup))); }

// A leaf with its arrays in one allocation, every byte zero.
BeachLeaf* Sweep::takeLeaf() {
    const size_t room = static_cast<size_t>(leafRoom);
    const size_t head = (sizeof(BeachLeaf) + 15) / 16 * 16;
    const size_t perMember = 2 * sizeof(double) + 3 * sizeof(float) + 1 + sizeof(Halfedge*);
    char* m = static_cast<char*>(takeBlock(head + room * perMember));
    BeachLeaf* lf = reinterpret_cast<BeachLeaf*>(m);
    char* at = m + head;
    auto carve = [&](size_t bytes) {
        char* here = at;
        at += room * bytes;
        return here;
    };
    // What the scan reads first, in the order it reads it; the members last.
    lf->in.coef = reinterpret_cast<double*>(carve(sizeof(double)));
    lf->in.c = reinterpret_cast<double*>(carve(sizeof(double)));
    lf->in.topX = reinterpret_cast<float*>(carve(sizeof(float)));
    lf->in.topY = reinterpret_cast<float*>(carve(sizeof(float)));
    lf->in.otherX = reinterpret_cast<float*>(carve(sizeof(float)));
    lf->in.flags = reinterpret_cast<uint8_t*>(carve(1));
    lf->member = reinterpret_cast<Halfedge**>(carve(sizeof(Halfedge*)));
    lf->capacity = leafRoom;
    return lf;
}

void Sweep::freeAll() {
    BeachLeaf* lf = beachGroups != nullptr ? beachGroups->first : nullptr;
    while (lf != nullptr) {
        BeachLeaf* next = lf->next;
        giveBlock(lf);
        lf = next;
    }
    BeachGroup* g = beachGroups;
    while (g != nullptr) {
        BeachGroup* next = g->next;
        giveBlock(g);
        g = next;
    }
    beachGroups = nullptr;
    beachBlocksOn = false;
    totalLeaves = 0;
    totalMembers = 0;
    idleWindows = 0;
}

// Cuts the beach line into leaves of leafSize half-edges and groups of
// groupSize leaves.
void Sweep::build() {
    freeAll();
    setLeafRoom();
    Halfedge* h = ELleftend->right;
    if (h == ELrightend) return;
    const int32_t leafSize = beachTuning.leafSize;
    int64_t members = 0;
    for (Halfedge* m = h; m != ELrightend; m = m->right) ++members;
    totalMembers = members;
    totalLeaves = (members + leafSize - 1) / leafSize;
    const int32_t groupSize = groupLimit();
    totalLeaves = 0;
    BeachLeaf* prevLeaf = nullptr;
    BeachGroup* g = nullptr;
    // Every record is reachable from beachGroups as soon as it is taken,
    // so that freeAll gives all back if memory runs out halfway.
    while (h != ELrightend) {
        if (g == nullptr || g->count == groupSize) {
            BeachGroup* ng = takeGroup();
            clearSummary(ng->sum);
            ng->prev = g;
            if (g != nullptr)
                g->next = ng;
            else
                beachGroups = ng;
            g = ng;
        }
        BeachLeaf* lf = takeLeaf();
        lf->prev = prevLeaf;
        if (prevLeaf != nullptr) prevLeaf->next = lf;
        prevLeaf = lf;
        if (g->count == 0) g->first = lf;
        clearSummary(lf->sum);
        for (int32_t i = 0; i < leafSize && h != ELrightend; ++i, h = h->right) {
            h->leaf = lf;
            setEntry(lf, i, h);
            addEntry(lf->sum, lf, i);
            ++lf->count;
        }
        ++totalLeaves;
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
    BeachGroup* ng = takeGroup();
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
    const int32_t keep = lf->count / 2;
    BeachLeaf* nl = takeLeaf();
    moveEntries(nl, 0, lf, keep, lf->count - keep);
    nl->count = lf->count - keep;
    lf->count = keep;
    adopt(nl, 0);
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
    giveBlock(b);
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
    const int32_t at = a->count;
    moveEntries(a, at, b, 0, b->count);
    a->count += b->count;
    adopt(a, at);
    if (g->last == b) g->last = a;
    unlinkLeaf(b);
    giveBlock(b);
    --totalLeaves;
    --g->count;
    refreshLeaf(a);
    // The group keeps its members, so its counts, bounds and memos hold.
    if (g->count < beachTuning.groupSize / 4) mergeGroup(g);
}

// The walk over the blocks in one direction, after right_of(start, p) (or
// start being the sentinel the walk leaves) chose it. It computes right_of
// for the same half-edges as the plain walk, in the same order, except
// inside blocks whose summary certifies that the plain walk's calls would
// all have given the value that makes it go on; it computes some values
// past the stop too (the rest of a group of lanes), which change nothing.
// So it stops at the same half-edge. A leaf or group the walk has seen
// whole, with every value persisting, gets a memo for this direction.
template <bool Right>
Halfedge* Sweep::blockWalk(Halfedge* start, const Point* p, BeachWalkCounts& n) {
    using D = Direction<Right>;
    uint32_t xBits;
    std::memcpy(&xBits, &p->x, sizeof xBits);
    const bool memoUsable = std::isfinite(p->x) && std::isfinite(p->y);
    // A memo serves only later searches with the same x; those come in
    // runs (sites on a vertical line), so the walk works out whether the
    // values it computed persist only when the search before it had the
    // same x.
    const bool memoWorth = memoUsable && lastQueryX && lastQueryXBits == xBits;
    // The last half-edge whose value let the walk go on (or start): the
    // answer of a walk to the right.
    Halfedge* prev = start;
    BeachLeaf* lf;
    int32_t from;
    if (start == (Right ? ELleftend : ELrightend)) {
        Halfedge* h = Right ? ELleftend->right : ELrightend->left;
        if (h == (Right ? ELrightend : ELleftend)) return Right ? start : ELleftend;
        lf = h->leaf;
        from = D::entry(lf);
    } else {
        lf = start->leaf;
        from = indexIn(lf, start) + (Right ? 1 : -1);
        if (from < 0 || from >= lf->count) {
            lf = D::next(lf);
            if (lf != nullptr) from = D::entry(lf);
        }
    }
    // The group whose every member this walk has seen so far, and whether
    // each value seen in it persists.
    BeachGroup* groupSeen = nullptr;
    bool groupPersists = false;
    for (;;) {
        if (lf == nullptr) return Right ? prev : ELleftend;
        if (BeachLeaf* ahead = D::next(lf)) prefetchLeaf(ahead, D::next(ahead));
        const bool whole = from == D::entry(lf);
        bool persists = true;  // every value of lf, when seen whole
        bool done = false;     // lf passed on its summary
        if (whole) {
            BeachGroup* g = lf->group;
            if (D::entryLeaf(g) == lf) {
                ++n.checks;
                if (D::goesOn(g->sum, p, xBits, memoUsable)) {
                    n.passed += g->sum.nLeft + g->sum.nRight;
                    BeachLeaf* exit = D::exitLeaf(g);
                    prev = D::exitMember(exit);
                    groupSeen = nullptr;
                    lf = D::next(exit);
                    if (lf != nullptr) from = D::entry(lf);
                    continue;
                }
                groupSeen = g;
                groupPersists = memoWorth && D::otherSide(g->sum) == 0;
            }
        }
        // A summary that certifies every member of lf certifies those from
        // `from` on too.
        ++n.checks;
        if (D::goesOn(lf->sum, p, xBits, memoUsable)) {
            n.passed += Right ? lf->count - from : from + 1;
            done = true;
        }
        if (!done) {
            int32_t evaluated = 0;
            int32_t stop = rightOfScan(lf->in, lf->count, from, Right, p, &evaluated);
            n.calls += evaluated;
            n.scanned += evaluated;
            if (stop >= 0) {
                if (Right) return stop == from ? prev : lf->member[stop - 1];
                return lf->member[stop];
            }
            persists = whole && memoWorth && D::otherSide(lf->sum) == 0;
            for (int32_t i = 0; persists && i < lf->count; ++i) persists = outcomePersistsAt(lf->in, i, p);
            if (persists) setMemo(D::memo(lf->sum), xBits, p->y);
        }
        prev = D::exitMember(lf);
        if (groupSeen != nullptr) {
            groupPersists = groupPersists && persists;
            if (D::exitLeaf(groupSeen) == lf) {
                if (groupPersists) setMemo(D::memo(groupSeen->sum), xBits, p->y);
                groupSeen = nullptr;
            }
        }
        lf = D::next(lf);
        if (lf != nullptr) from = D::entry(lf);
    }
}

Halfedge* Sweep::walkOverBlocks(Halfedge* he, const Point* p, BeachWalkCounts& n) {
    if (he == ELleftend || (he != ELrightend && (++n.calls, right_of(he, p))))
        return blockWalk<true>(he, p, n);
    return blockWalk<false>(he, p, n);
}

void Sweep::beachBlocksRelease() { freeAll(); }

void Sweep::beachBlocksReset() {
    freeAll();
    setLeafRoom();
    beachStats = BeachBlockStats{};
    windowSearches = windowCalls = windowChecks = windowPassed = windowScanned = 0;
    lastQueryX = false;
    backoff = 0;
    backoffNext = 1;
}

void Sweep::beachBlocksInserted(Halfedge* he) {
    Halfedge* l = he->left;
    Halfedge* r = he->right;
    BeachLeaf* lf;
    int32_t i;
    if (l != ELleftend) {
        lf = l->leaf;
        i = indexIn(lf, l) + 1;
    } else if (r != ELrightend) {
        lf = r->leaf;
        i = 0;
    } else {
        // The beach line was empty: one leaf in one group (the group first,
        // so that freeAll finds both if memory runs out in between).
        BeachGroup* g = takeGroup();
        clearSummary(g->sum);
        beachGroups = g;
        lf = takeLeaf();
        clearSummary(lf->sum);
        lf->group = g;
        g->first = g->last = lf;
        g->count = 1;
        totalLeaves = 1;
        i = 0;
    }
    moveEntries(lf, i + 1, lf, i, lf->count - i);
    setEntry(lf, i, he);
    ++lf->count;
    ++totalMembers;
    he->leaf = lf;
    addEntry(lf->sum, lf, i);
    clearMemos(lf->sum);
    BeachGroup* g = lf->group;
    addEntry(g->sum, lf, i);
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
    --totalMembers;
    if (lf->count == 1) {
        unlinkLeaf(lf);
        if (g->first == lf) g->first = lf->next;
        if (g->last == lf) g->last = lf->prev;
        giveBlock(lf);
        --totalLeaves;
        if (--g->count == 0) {
            unlinkGroup(g);
            giveBlock(g);
        }
        return;
    }
    int32_t i = indexIn(lf, he);
    moveEntries(lf, i, lf, i + 1, lf->count - i - 1);
    --lf->count;
    if (lf->count < beachTuning.leafSize / 4) mergeLeaf(lf);
}

Halfedge* Sweep::beachWalk(Halfedge* he, const Point* p) {
    BeachWalkCounts n{};
    if (!beachBlocksOn && beachTuning.forceOn && ELleftend->right != ELrightend) build();
    he = beachBlocksOn ? walkOverBlocks(he, p, n) : ELwalkPlain(he, p, &n.calls);
    std::memcpy(&lastQueryXBits, &p->x, sizeof lastQueryXBits);
    lastQueryX = true;
    ++beachStats.searches;
    beachStats.rightOfCalls += n.calls;
    beachStats.scanned += n.scanned;
    beachStats.passed += n.passed;
    windowCalls += n.calls;
    windowChecks += n.checks;
    windowPassed += n.passed;
    windowScanned += n.scanned;
    if (++windowSearches < kWindow) return he;
    // The switch, once per window of searches. Off: build when the plain
    // walks averaged more than buildSteps calls. On: a window does not pay
    // when its walks would have been short anyway, or when the blocks
    // passed or scanned fewer than two half-edges per summary checked.
    // Building costs a few cache misses per half-edge of the beach line,
    // keeping idle blocks a few per event, and walks come in long and short
    // stretches (sites on a circle), so the blocks are dropped only after
    // idle windows whose searches add up to a quarter of the half-edges in
    // the blocks. After a drop for few half-edges per check, wait a number
    // of windows before building again, doubled with every such drop that
    // follows no paying window.
    if (!beachTuning.forceOn) {
        if (!beachBlocksOn) {
            if (backoff > 0) {
                --backoff;
            } else if (windowCalls > beachTuning.buildSteps * kWindow) {
                build();
            }
        } else {
            bool shortWalks = windowCalls + windowPassed < beachTuning.buildSteps / 2 * kWindow;
            bool noPay = windowPassed + windowScanned < 2 * windowChecks;
            // A window that paid forgives earlier drops.
            if (!noPay) backoffNext = 1;
            if (!shortWalks && !noPay) {
                idleWindows = 0;
            } else if (++idleWindows * kWindow * 4 >= totalMembers) {
                freeAll();
                ++beachStats.drops;
                if (noPay) {
                    backoff = backoffNext;
                    if (backoffNext < (1 << 20)) backoffNext *= 2;
                }
            }
        }
    }
    windowSearches = windowCalls = windowChecks = windowPassed = windowScanned = 0;
    return he;
}

}  // namespace tpe
