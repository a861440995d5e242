// Work split into parts that run side by side: the reading of a large site
// file and the sort of a large site array.
#ifndef THIESSEN_PARTS_H
#define THIESSEN_PARTS_H

namespace tpe {

// The number of CPUs this process may run on (1 when it cannot be told).
int usableCpus();

// Runs work(context, part) for every part from 0 to parts - 1 and returns
// when all are done. Part 0 runs on the calling thread, every other on a
// thread of its own; a part whose thread cannot be started runs on the
// calling thread after part 0. work must not throw: a part that fails says
// so in its own state, which the caller looks at afterwards.
void runInParts(int parts, void (*work)(void* context, int part), void* context);

}  // namespace tpe

#endif
