// The audit build's comparisons; see audit.h.
#include "sweep/audit.h"

#ifdef THIESSEN_AUDIT
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "sweep/blocks.h"
#include "sweep/sweep.h"

namespace tpe {

// Holds the sweep's beach-line structures against a plain walk of the half-edge list and ends the
// process at the first disagreement. auditBeachLine is the throttled way in and auditCheckNow the
// unconditional one; both run checkNowImpl, which tests the list, then the hash table, then the
// blocks when they are on, then the queue. Block checking goes group by group and leaf by leaf in
// list order, with checkSummary recounting the members of each. Later tests follow pointers that
// earlier ones have vetted, which works because a failure aborts and does not return.
void auditFail(const char* why) {
    std::fprintf(stderr, "thiessen audit: %s\n", why);
    std::fflush(stderr);
    std::abort();
}

// Compares the half-edges themselves, so a different record fails even if it lies at the same
// place. Nine significant digits are enough to identify a single-precision coordinate when the
// search is replayed.
void auditWalk(const Halfedge* start, const Point* p, const Halfedge* answer, const Halfedge* expected) {
    if (answer == expected) return;
    std::fprintf(stderr, "thiessen audit: search for (%.9g, %.9g) from %p gave %p, the plain walk %p\n",
                 static_cast<double>(p->x), static_cast<double>(p->y), static_cast<const void*>(start),
                 static_cast<const void*>(answer), static_cast<const void*>(expected));
    auditFail("the walk left the plain walk's answer");
}

// The bounds and counts of a summary hold for the members it covers, and a
// memo gives the walk's value for each member at the memo's point.
void Sweep::checkSummary(const BeachSummary& s, Halfedge* first, Halfedge* last, int32_t count,
                         const char* what) {
    int32_t nl = 0, nr = 0, n = 0;
    Point left{0, 0}, right{0, 0};
    // The memo keeps x as raw bits, so copying the bytes gives back exactly the stored value. Both
    // points are built even when a memo is not valid; they are used only behind the valid flags
    // below.
    std::memcpy(&left.x, &s.goRight.xBits, sizeof left.x);
    left.y = s.goRight.y;
    std::memcpy(&right.x, &s.goLeft.xBits, sizeof right.x);
    right.y = s.goLeft.y;
    for (Halfedge* h = first;; h = h->right) {
        // Tested before h->edge is read. Reaching the right sentinel means that last does not
        // follow first on the list.
        if (h == ELrightend) auditFail(what);
        double tx = h->edge->regions[1]->pos.x;
        if (h->side == SideLeft) {
            ++nl;
            // The bound may be loose but not low: with left tops 3 and 7, a maximum of 7 or 9
            // passes and 5 fails. A NaN top has no order, so it demands an infinite maximum; on
            // the right side a NaN top demands nothing.
            if (!(std::isnan(tx) ? s.maxTopXLeft == INFINITY : tx <= s.maxTopXLeft))
                auditFail("a block's bound on its left half-edges' top x is too low");
        } else {
            ++nr;
            if (!std::isnan(tx) && !(s.minTopXRight <= tx))
                auditFail("a block's bound on its right half-edges' top x is too high");
        }
        if (s.goRight.valid && right_of(h, &left) != 1)
            auditFail("a block's memo for walks to the right is wrong");
        if (s.goLeft.valid && right_of(h, &right) != 0)
            auditFail("a block's memo for walks to the left is wrong");
        ++n;
        if (h == last) break;
    }
    if (n != count || nl != s.nLeft || nr != s.nRight) auditFail("a block's counts differ from its members");
}

// Entry i of lf holds, bit for bit, what right_of reads of member h.
void checkEntry(const BeachLeaf* lf, int32_t i, const Halfedge* h) {
    if (!sideTestEntryHolds(lf->in, i, h))
        auditFail("a leaf's copy of what right_of reads differs from the records");
}

// The leaves cover the list in order, each member points at its leaf, each
// leaf at its group, and every summary holds.
void Sweep::checkBlocks() {
    if (beachGroups == nullptr) {
        if (ELleftend->right != ELrightend) auditFail("blocks are on but hold nothing");
        return;
    }
    if (beachGroups->prev != nullptr || beachGroups->first->prev != nullptr)
        auditFail("the first block has a predecessor");
    // The member that the next leaf must start with. It moves past each leaf's last member and
    // must end at the right sentinel, so gaps and overlaps both show.
    Halfedge* expect = ELleftend->right;
    BeachLeaf* prevLeaf = nullptr;
    const BeachGroup* prevGroup = nullptr;
    for (const BeachGroup* g = beachGroups; g != nullptr; prevGroup = g, g = g->next) {
        if (g->prev != prevGroup) auditFail("the links of the groups disagree");
        int32_t leaves = 0;
        for (BeachLeaf* lf = g->first;; lf = lf->next) {
            if (lf == nullptr) auditFail("a group's leaves run out");
            // prevLeaf is not reset between groups: the leaves form one chain, and a group's first
            // leaf must point back to the last leaf of the group before.
            if (lf->prev != prevLeaf || lf->group != g) auditFail("the links of the leaves disagree");
            if (lf->count < 1 || lf->count > lf->capacity) auditFail("a leaf's count is out of its room");
            if (lf->first() != expect) auditFail("a leaf does not start where the last one ended");
            int32_t i = 0;
            for (Halfedge* h = lf->first();; h = h->right, ++i) {
                if (h == ELrightend || h->leaf != lf) auditFail("a half-edge does not point at its leaf");
                // The range test comes first so that member[i] is not read beyond count. A leaf
                // that ends too early is caught by the count in checkSummary.
                if (i >= lf->count || lf->member[i] != h) auditFail("a leaf's members differ from the list");
                checkEntry(lf, i, h);
                if (h == lf->last()) break;
            }
            checkSummary(lf->sum, lf->first(), lf->last(), lf->count, "a leaf runs past the list");
            expect = lf->last()->right;
            prevLeaf = lf;
            ++leaves;
            if (lf == g->last) break;
        }
        if (leaves != g->count) auditFail("a group's count of leaves is wrong");
        int32_t members = 0;
        // This walk needs no null test, since the one above has shown that g->last is reached.
        for (BeachLeaf* lf = g->first;; lf = lf->next) {
            members += lf->count;
            if (lf == g->last) break;
        }
        // The group's summary is tested against the half-edges themselves, not against the
        // summaries of its leaves.
        checkSummary(g->sum, g->first->first(), g->last->last(), members, "a group runs past the list");
    }
    if (prevLeaf->next != nullptr) auditFail("a leaf follows the last group");
    if (expect != ELrightend) auditFail("the leaves do not cover the list");
}

void Sweep::checkNowImpl() {
    if (ELhash[0] != ELleftend || ELhash[ELhashsize - 1] != ELrightend)
        auditFail("an end slot lost its sentinel");
    if (ELleftend->left != nullptr || ELrightend->right != nullptr)
        auditFail("a sentinel has an outer neighbour");
    std::unordered_map<const Halfedge*, int> onList;
    long long n = 0;
    for (Halfedge* h = ELleftend; h != ELrightend; h = h->right) {
        if (h->right == nullptr || h->right->left != h) auditFail("the links of the list disagree");
        if (h != ELleftend) {
            if (h->edge == nullptr || h->edge == DeletedEdge)
                auditFail("a half-edge on the list has no live edge");
            onList[h] = 0;
        }
        if (++n > (1LL << 40)) auditFail("the list does not end");
    }
    std::unordered_map<const Halfedge*, int> refs;
    // The end slots are left out because hashRefs counts interior slots only. A deleted half-edge
    // may still sit in a slot and its references are counted too: one held by slots 4, 5 and 6
    // must have hashRefs 3.
    for (int32_t i = 1; i < ELhashsize - 1; ++i) {
        Halfedge* h = ELhash[i];
        if (h == nullptr) continue;
        if (h == ELrightend) auditFail("an interior slot holds the right sentinel");
        if (h != ELleftend && h->edge != DeletedEdge && onList.find(h) == onList.end())
            auditFail("a slot holds a live half-edge that is not on the list");
        ++refs[h];
    }
    for (const auto& r : refs)
        if (r.first->hashRefs != r.second)
            auditFail("hashRefs differs from the slots that refer to a half-edge");
    if (refs.find(ELleftend) == refs.end() && ELleftend->hashRefs != 0)
        auditFail("the left sentinel counts references that no slot holds");
    // The loop over refs sees only half-edges that some slot holds; this covers the listed ones
    // that none holds, whose count must be zero.
    for (const auto& h : onList)
        if (refs.find(h.first) == refs.end() && h.first->hashRefs != 0)
            auditFail("a half-edge that no slot refers to counts references");
    if (beachBlocksOn) checkBlocks();
    checkQueue();
    lastCheckSize = n + ELhashsize + bands;
}

void Sweep::auditBeachLine() {
    // A full check costs the size of the list and the table; checking when
    // the searches since the last check reach that size keeps the audit's
    // cost a constant factor of the run.
    if (++searchesSinceCheck < 16 + lastCheckSize / 4) return;
    searchesSinceCheck = 0;
    checkNowImpl();
}

// Leaves searchesSinceCheck as it is, but the check renews lastCheckSize and so moves the
// threshold of the next throttled check.
void Sweep::auditCheckNow() { checkNowImpl(); }

}  // namespace tpe
#endif
