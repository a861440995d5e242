// The ordered run: the steps of a call of the entry point after the output
// file is open, what ends a run, and the buffer factor that persists from
// run to run.
#include "run/run.h"

#include <cstdio>
#if defined(__GLIBCXX__) && defined(__linux__)
#include <cxxabi.h>
#define THIESSEN_FORCED_UNWIND 1
#endif

#include "defs.h"
#include "input/sitefile.h"
#include "output/format.h"
#include "output/output.h"
#include "run/platform.h"
#include "sweep/sweep.h"

namespace tpe {

namespace {

// The buffer factor that persists from run to run; only exchangeAreaBuffer
// and persistentAreaBuffer touch it, under the lock.
double lastAreaBuffer = kInitialAreaBuffer;

// Puts a plan's edge writer in place for the sweep and the output's own
// back afterwards, also when the sweep ends by an exception.
struct WriterSwap {
    Output& out;
    Output::EdgeWriter saved;
    void* savedContext;
    WriterSwap(Output& o, Output::EdgeWriter writer, void* context)
        : out(o), saved(o.out_ep_writer), savedContext(o.writerContext) {
        if (writer == nullptr) return;
        out.out_ep_writer = writer;
        out.writerContext = context;
    }
    ~WriterSwap() {
        out.out_ep_writer = saved;
        out.writerContext = savedContext;
    }
};

// The writer thread for the length of a sweep, when the output starts one.
// It is always ended before the sweep's step is over, also when the sweep
// ends by an exception. Memory exhaustion on the writer ends the run as it
// would on the sweep's thread, with the site position of the edge that met
// it.
struct WriterThreadScope {
    Run& run;
    bool running;
    WriterThreadScope(Run& r, int32_t n) : run(r), running(r.output.outThreadStart(n)) {}
    void finish() {
        running = false;
        int32_t failedSite = 0;
        if (!run.output.outThreadFinish(&failedSite)) {
            run.input.siteidx = failedSite;
            throw OutOfMemory{};
        }
    }
    ~WriterThreadScope() {
        if (!running) return;
        int32_t failedSite = 0;
        if (!run.output.outThreadFinish(&failedSite)) run.input.siteidx = failedSite;
    }
};

struct AreaBufferLock {
    AreaBufferLock() { lockAreaBuffer(); }
    ~AreaBufferLock() { unlockAreaBuffer(); }
};

}  // namespace

Run::Run() {
    sweep.out = &output;
    output.siteCursor = &input.siteidx;
    input.exchangeBuffer = exchangeAreaBuffer;
}

double exchangeAreaBuffer(int32_t type, double headerFactor) {
    AreaBufferLock lock;
    if (type == 0) lastAreaBuffer = headerFactor;
    return lastAreaBuffer;
}

double persistentAreaBuffer() {
    AreaBufferLock lock;
    return lastAreaBuffer;
}

bool readSiteLines(SiteArray& in, const char* Inp, int32_t* type, float window[4], void*) {
    return in.readSiteLines(Inp, type, window);
}

bool finishOutput(Output& out, const char* Out, void*) {
    if (!out.outClose()) return false;
    return out.outputBoundaryPts(Out);
}

bool runSteps(Run& run, const char* Inp, const char* Out, const RunPlan& plan) {
    auto done = [&plan](RunStep step) {
        if (plan.stepDone != nullptr) plan.stepDone(step, plan.context);
        return step < plan.lastStep;
    };
    SiteArray& in = run.input;
    Output& out = run.output;
    Sweep& sweep = run.sweep;
    out.initBufferPts();
    freeinit(&sweep.sfl, sizeof(Site));
    int32_t type = 0;
    float window[4] = {0, 0, 0, 0};
    bool header = plan.readLines(in, Inp, &type, window, plan.context);
    if (!done(StepRead)) return true;
    if (header && !plan.sitesSorted) in.sortSites();
    // The sort's scratch memory, written through already, becomes room for
    // the sweep's records.
    sweep.givePoolMemory(in.spare, in.spareBytes);
    in.spare = nullptr;
    in.spareBytes = 0;
    if (!done(StepSort)) return true;
    if (header) in.setWorkingWindow(type, window);
    in.siteidx = 0;
    sweep.geominit(in.nsites, in.workingWindow());
    if (in.nsites > 0) {
        // The sites are sorted: the first and the last bound their y.
        sweep.siteYmin = in.sites[0].pos.y;
        sweep.siteYmax = in.sites[in.nsites - 1].pos.y;
    }
    out.plotinit(in.workingWindow(), in.areaBuffer);
    if (!done(StepSetup)) return true;
    {
        WriterSwap swap(out, plan.writeEdge, plan.context);
        WriterThreadScope writer(run, in.nsites);
        sweep.voronoi(nextSiteOf, &in);
        writer.finish();
    }
    if (!done(StepSweep)) return true;
    bool written = plan.finish(out, Out, plan.context);
    done(StepFinish);
    return written;
}

namespace {

// Leaves the file at path empty, so that a partial result never passes for
// a whole one.
void emptyFile(const char* path) {
    FILE* f = fopen(path, "wb");
    if (f != nullptr) fclose(f);
}

}  // namespace

int runFiles(Run& run, const char* Inp, const char* Out, const RunPlan& plan) {
    // The same file as input and output would destroy the host's input.
    if (sameFile(Inp, Out)) return 0;
    int result = 0;
    try {
        if (!run.output.outOpen(Out, "wb")) return 0;
        if (!runSteps(run, Inp, Out, plan)) {
            run.output.outAbandon();
            emptyFile(Out);
            result = 1;
        }
#if defined(THIESSEN_FORCED_UNWIND)
    } catch (abi::__forced_unwind&) {
        // The calling thread is being cancelled: the unwinding must go on.
        run.output.outAbandon();
        emptyFile(Out);
        releaseRun(run);
        throw;
#endif
    } catch (...) {
        // No exception may leave the entry point: a host written in C cannot
        // catch it and would be terminated. Everything that ends a run early
        // (OutOfMemory from our own allocations, std::bad_alloc from the
        // standard library, anything else) ends it as memory exhaustion.
        reportOutOfMemory(run);
        run.output.outAbandon();
        emptyFile(Out);
        result = 1;
    }
    releaseRun(run);
    return result;
}

void releaseRun(Run& run) {
    run.input.releaseSites();
    run.output.releaseBufferPts();
    run.sweep.release();
}

void reportOutOfMemory(const Run& run) {
    char msg[96];
    char* p = msg;
    static const char head[] = "Insufficient memory processing site ";
    static const char mid[] = " (";
    static const char tail[] = " bytes in use)\n";
    for (const char* s = head; *s; ++s) *p++ = *s;
    p = formatInt(p, run.input.siteidx);
    for (const char* s = mid; *s; ++s) *p++ = *s;
    p = formatInt(p, 0);
    for (const char* s = tail; *s; ++s) *p++ = *s;
    fwrite(msg, 1, static_cast<size_t>(p - msg), stderr);
    fflush(stderr);
}

}  // namespace tpe
