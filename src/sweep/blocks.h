// Blocks over the beach line, so that a long walk of ELleftbnd gets past a
// run of half-edges faster than one right_of call after another. The list,
// the slot table and the walk's answer are unchanged: the walk stops at the
// half-edge where the plain walk stops.
//
// Two levels: leaves of consecutive half-edges and groups of consecutive
// leaves. A leaf keeps its members in list order in arrays, with what
// right_of reads of each (edge line, top site, the other site's x, side:
// sidetest.h), so that the walk computes a leaf's right_of values several
// at a time from memory that lies together (rightOfScan), each value the
// one right_of gives. Each leaf and group also keeps a summary:
//   - the numbers of SideLeft and SideRight half-edges in it;
//   - an upper bound on the top sites' x of its SideLeft half-edges and a
//     lower bound on those of its SideRight half-edges (a top x that is not
//     a number counts as +infinity for the upper bound and is left out of
//     the lower one; deletions leave the bounds loose but valid);
//   - a memo for each direction of walk: a query point (x, y) at which every
//     half-edge in it gave the value that lets that walk go on, through a
//     branch of right_of whose value stays the same for the same x and any
//     larger y (see outcomePersists in sidetest.cpp for the proof). An
//     insertion into the block clears its memos; a deletion keeps them.
// A walk passes a block whose summary certifies every member's value
// without computing any; it scans a leaf's arrays otherwise.
//
// The blocks are built only when walks get long, and dropped again when
// walks get short (see the switch in blocks.cpp).
#ifndef THIESSEN_BLOCKS_H
#define THIESSEN_BLOCKS_H

#include <cstdint>

#include "defs.h"
#include "sweep/sidetest.h"

namespace tpe {

struct BeachMemo {
    bool valid;
    uint32_t xBits;  // the query's x, as the bits of the float
    float y;
};

struct BeachSummary {
    int32_t nLeft, nRight;
    double maxTopXLeft;   // >= top x of every SideLeft member (NaN as +inf)
    double minTopXRight;  // <= top x of every SideRight member (NaN left out)
    BeachMemo goRight;    // every member's right_of was 1, and stays 1
    BeachMemo goLeft;     // every member's right_of was 0, and stays 0
};

struct BeachGroup;

struct BeachLeaf {
    int32_t count;
    int32_t capacity;  // entries the arrays have room for, a multiple of kSideTestLanes
    BeachSummary sum;
    BeachLeaf* prev;
    BeachLeaf* next;
    BeachGroup* group;
    // The members in list order, and what right_of reads of each, in the
    // same storage as the leaf.
    Halfedge** member;
    SideTestArrays in;
    Halfedge* first() const { return member[0]; }
    Halfedge* last() const { return member[count - 1]; }
};

struct BeachGroup {
    BeachLeaf* first;
    BeachLeaf* last;
    int32_t count;  // leaves
    BeachSummary sum;
    BeachGroup* prev;
    BeachGroup* next;
};

// Tuning, exposed for the tests and the benchmark: leaves hold up to
// 2 * leafSize half-edges, groups up to 2 * groupSize leaves; blocks are
// built when the walks of a window of searches average more than
// buildSteps right_of calls each. forceOn builds them at once and never
// drops them (tests).
struct BeachBlockTuning {
    int32_t leafSize;
    int32_t groupSize;
    int32_t buildSteps;
    bool forceOn;
};

// Counters of the run, for the benchmark and the tests.
// What one walk over the blocks did, for the switch and the counters.
struct BeachWalkCounts {
    int64_t calls;    // right_of values computed (called or scanned)
    int64_t scanned;  // of those, by rightOfScan
    int64_t checks;   // summaries tested
    int64_t passed;   // half-edges passed on a summary
};

struct BeachBlockStats {
    int64_t searches;
    int64_t rightOfCalls;  // in walks: the plain walk's calls, less those passed
    int64_t scanned;       // of those, the values rightOfScan computed
    int64_t passed;        // half-edges passed inside certified blocks
    int32_t builds;
    int32_t drops;
};

}  // namespace tpe

#endif
