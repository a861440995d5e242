// Checks of the audit build (THIESSEN_AUDIT): every search of the beach
// line is also done the plain way and the answers compared, and the blocks
// over the beach line are checked against the list from time to time. A
// difference is reported on the standard error stream and ends the process
// with abort(), which the test runners and the fuzzer report as a failure.
#ifndef THIESSEN_AUDIT_H
#define THIESSEN_AUDIT_H

#include "defs.h"

namespace tpe {

#ifdef THIESSEN_AUDIT
// Ends the process when the walk from start gave answer where the plain
// walk gave expected.
void auditWalk(const Halfedge* start, const Point* p, const Halfedge* answer, const Halfedge* expected);
// Sweep::auditBeachLine (sweep.h) checks from time to time (amortised over
// the searches) the list and the slot table: links that agree both ways,
// live half-edges only on the list, the sentinels in the end slots, every
// slot entry either none, a half-edge on the list or a deleted one, and each
// half-edge's hashRefs equal to the number of interior slots that refer to
// it, and the event queue's structure (Sweep::checkQueue, heap.cpp);
// Sweep::auditCheckNow makes the full check now.
// Ends the process with the message why.
[[noreturn]] void auditFail(const char* why);
#endif

}  // namespace tpe

#endif
