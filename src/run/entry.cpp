// The exported entry point: one call is one run, in a fixed order of steps.
#include <cstdio>
#if defined(__GLIBCXX__) && defined(__linux__)
#include <cxxabi.h>
#define THIESSEN_FORCED_UNWIND 1
#endif

#include "thiessen.h"
#include "defs.h"
#include "output/output.h"
#include "run/platform.h"
#include "run/run.h"

namespace tpe {
namespace {

// Leaves the file at path empty, so that a partial result never passes for
// a whole one.
void emptyFile(const char* path) {
    FILE* f = fopen(path, "wb");
    if (f != nullptr) fclose(f);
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
#if defined(THIESSEN_FORCED_UNWIND)
    } catch (abi::__forced_unwind&) {
        // The calling thread is being cancelled: the unwinding must go on.
        outAbandon();
        emptyFile(Out);
        releaseRun();
        throw;
#endif
    } catch (...) {
        // No exception may leave the entry point: a host written in C cannot
        // catch it and would be terminated. Everything that ends a run early
        // (OutOfMemory from our own allocations, std::bad_alloc from the
        // standard library, anything else) ends it as memory exhaustion.
        reportOutOfMemory();
        outAbandon();
        emptyFile(Out);
        result = 1;
    }
    releaseRun();
    return result;
}
