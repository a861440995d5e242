// The ordered run: the steps of a call of the entry point after the output
// file is open, and what ends a run.
#include "run/run.h"

#include <cstdio>

#include "defs.h"
#include "input/sitefile.h"
#include "output/format.h"
#include "output/output.h"
#include "sweep/sweep.h"

namespace tpe {

bool finishOutput(const char* Out) {
    if (!outClose()) return false;
    return outputBoundaryPts(Out);
}

namespace {

// Puts a plan's edge writer in place for the sweep and the output's own
// back afterwards, also when the sweep ends by an exception.
struct WriterSwap {
    int (*saved)(Edge* e);
    explicit WriterSwap(int (*writer)(Edge* e)) : saved(out_ep_writer) {
        if (writer != nullptr) out_ep_writer = writer;
    }
    ~WriterSwap() { out_ep_writer = saved; }
};

// The writer thread for the length of a sweep, when the output starts one.
// It is always ended before the sweep's step is over, also when the sweep
// ends by an exception. Memory exhaustion on the writer ends the run as it
// would on the sweep's thread, with the site position of the edge that met
// it.
struct WriterThread {
    bool running;
    explicit WriterThread(int32_t n) : running(outThreadStart(n)) {}
    void finish() {
        running = false;
        int32_t failedSite = 0;
        if (!outThreadFinish(&failedSite)) {
            siteidx = failedSite;
            throw OutOfMemory{};
        }
    }
    ~WriterThread() {
        if (!running) return;
        int32_t failedSite = 0;
        if (!outThreadFinish(&failedSite)) siteidx = failedSite;
    }
};

}  // namespace

bool runSteps(const char* Inp, const char* Out, const RunPlan& plan) {
    auto done = [&plan](RunStep step) {
        if (plan.stepDone != nullptr) plan.stepDone(step, plan.context);
        return step < plan.lastStep;
    };
    initBufferPts();
    freeinit(&sfl, sizeof(Site));
    int32_t type = 0;
    float window[4] = {0, 0, 0, 0};
    bool header = plan.readLines(Inp, &type, window);
    if (!done(StepRead)) return true;
    if (header) sortSites();
    if (!done(StepSort)) return true;
    if (header) setWorkingWindow(type, window);
    siteidx = 0;
    geominit();
    plotinit();
    if (!done(StepSetup)) return true;
    {
        WriterSwap swap(plan.writeEdge);
        WriterThread writer(nsites);
        voronoi(nextone);
        writer.finish();
    }
    if (!done(StepSweep)) return true;
    bool written = plan.finish(Out);
    done(StepFinish);
    return written;
}

void releaseRun() {
    releaseSites();
    releaseBufferPts();
    releaseSweepTables();
    releasePoolBlocks();
}

void reportOutOfMemory() {
    char msg[96];
    char* p = msg;
    static const char head[] = "Insufficient memory processing site ";
    static const char mid[] = " (";
    static const char tail[] = " bytes in use)\n";
    for (const char* s = head; *s; ++s) *p++ = *s;
    p = formatInt(p, siteidx);
    for (const char* s = mid; *s; ++s) *p++ = *s;
    p = formatInt(p, 0);
    for (const char* s = tail; *s; ++s) *p++ = *s;
    fwrite(msg, 1, static_cast<size_t>(p - msg), stderr);
    fflush(stderr);
}

}  // namespace tpe
