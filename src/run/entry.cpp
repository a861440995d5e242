// The exported entry point: one call is one run, in a fixed order of steps.
#include <cstdio>

#include "thiessen.h"
#include "output/output.h"
#include "run/platform.h"
#include "run/sitefile.h"
#include "sweep/defs.h"

namespace tpe {
namespace {

// Leaves the file at path empty, so that a partial result never passes for
// a whole one.
void emptyFile(const char* path) {
    FILE* f = fopen(path, "wb");
    if (f != nullptr) fclose(f);
}

// Gives back everything the run allocated.
void releaseRun() {
    releaseSites();
    releaseBufferPts();
    releaseSweepTables();
    releasePoolBlocks();
}

// Steps 2 to 11 of a run, after the output file is open. False when the
// output could not be written completely.
bool runSteps(const char* Inp, const char* Out) {
    bufferCount = 0;
    freeinit(&sfl, sizeof(Site));
    readsites(Inp);
    siteidx = 0;
    geominit();
    plotinit();
    voronoi(nextone);
    if (!outClose()) return false;
    return outputBoundaryPts(Out);
}

struct RunLock {
    RunLock() { lockRuns(); }
    ~RunLock() { unlockRuns(); }
};

}  // namespace
}  // namespace tpe

extern "C" TPE_EXPORT int TPE_CALL tpeThiessenRun(const char* Inp, const char* Out) {
    using namespace tpe;
    if (Inp == nullptr || Out == nullptr) return 0;
    RunLock lock;
    // The same file as input and output would destroy the host's input.
    if (sameFile(Inp, Out)) return 0;
    if (!outOpen(Out, "wb")) return 0;
    int result = 0;
    try {
        if (!runSteps(Inp, Out)) {
            outAbandon();
            emptyFile(Out);
            result = 1;
        }
    } catch (const OutOfMemory&) {
        reportOutOfMemory();
        outAbandon();
        emptyFile(Out);
        result = 1;
    }
    releaseRun();
    return result;
}
