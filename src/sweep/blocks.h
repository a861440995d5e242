// Blocks over the beach line, so that a long walk of ELleftbnd can pass a
// whole run of half-edges at once when every right_of value in it is
// certain. The list, the slot table and the walk's answer are unchanged:
// a block is passed only where the plain walk would have called right_of on
// each of its half-edges and gone on; everywhere else the walk steps one by
// one and calls right_of itself.
//
// Two levels: leaves of consecutive half-edges and groups of consecutive
// leaves. Each keeps a summary:
//   - the numbers of SideLeft and SideRight half-edges in it;
//   - an upper bound on the top sites' x of its SideLeft half-edges and a
//     lower bound on those of its SideRight half-edges (a top x that is not
//     a number counts as +infinity for the upper bound and is left out of
//     the lower one; deletions leave the bounds loose but valid);
//   - a memo for each direction of walk: a query point (x, y) at which every
//     half-edge in it gave the value that lets that walk go on, through a
//     branch of right_of whose value stays the same for the same x and any
//     larger y (see outcomePersists in blocks.cpp for the proof). An
//     insertion into the block clears its memos; a deletion keeps them.
//
// The blocks are built only when walks get long, and dropped again when
// passing blocks does not pay (see the switch in blocks.cpp).
#ifndef THIESSEN_BLOCKS_H
#define THIESSEN_BLOCKS_H

#include <cstdint>

#include "defs.h"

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
    Halfedge* first;
    Halfedge* last;
    int32_t count;
    BeachSummary sum;
    BeachLeaf* prev;
    BeachLeaf* next;
    BeachGroup* group;
};

struct BeachGroup {
    BeachLeaf* first;
    BeachLeaf* last;
    int32_t count;  // leaves
    BeachSummary sum;
    BeachGroup* prev;
    BeachGroup* next;
};

// Whether the geometric value of right_of(el, p) that lets a walk go on
// stays the same for every query with the same x and a y of at least p's.
// Exposed for the tests.
bool outcomePersists(const Halfedge* el, const Point* p);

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
struct BeachBlockStats {
    int64_t searches;
    int64_t rightOfCalls;  // in walks
    int64_t passed;        // half-edges passed inside certified blocks
    int32_t builds;
    int32_t drops;
};

}  // namespace tpe

#endif
