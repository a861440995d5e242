// bench_driver: times one site file through the library, step by step.
//
//   bench_driver lib  SITES OUT   the library's run
//   bench_driver yard SITES OUT   the yardstick: the same run with a reader on
//                                 fgets/sscanf and a writer on fprintf
//   bench_driver lib  SITES OUT --run-only
//                                 only the whole run, then the reading and the
//                                 sorting alone (for inputs whose sweep takes
//                                 minutes: one sweep instead of three)
//
// Prints one line of key=value pairs (seconds unless named otherwise):
//   run      lib only: one whole call of tpeThiessenRun, as a host makes it
//   rss_kb   peak resident memory of the process after that first run
//            (for yard: after the yardstick's run), from getrusage
//   bytes    size of the output file
//   read     reading the site file into the unsorted site array
//   sort     sorting the array into sweep order
//   voronoi  the sweep with its output: every edge clipped, formatted and
//            buffered or written as it is completed
//   finish   closing the edge stream and appending the hull ids
//   total    the step-by-step run: opening the output, read, sort, the
//            window and sizes, voronoi, finish
//   sweep    the same sweep again on the same sites with an edge writer that
//            does nothing: the sweep's own cost (beach line, queue, geometry)
//   write    voronoi - sweep + the opening of the output + finish: what the
//            output costs (clipping, formatting and the writes, and what
//            they do to the caches), measured as a difference
// The step-by-step run is the entry point's run (runSteps), timed after each
// step, and writes the same output file. Values not measured print as -1. Every
// run writes a new file: the driver removes the old one first, since
// truncating a large file costs the kernel time that belongs to neither
// the library nor the yardstick.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "thiessen.h"
#include "defs.h"
#include "output/output.h"
#include "run/run.h"
#include "yardstick.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

long peakRssKb() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

long long fileSize(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

struct Steps {
    double open = 0, read = 0, sort = 0, setup = 0, voronoi = 0, finish = 0;
    double total() const { return open + read + sort + setup + voronoi + finish; }
};

// Times the steps of a run: each step's time goes to its field of steps.
struct StepTimer {
    Steps* steps;
    Clock::time_point start = Clock::now();
};

void stepDone(tpe::RunStep step, void* context) {
    StepTimer* timer = static_cast<StepTimer*>(context);
    double s = since(timer->start);
    Steps* st = timer->steps;
    switch (step) {
        case tpe::StepRead: st->read = s; break;
        case tpe::StepSort: st->sort = s; break;
        case tpe::StepSetup: st->setup = s; break;
        case tpe::StepSweep: st->voronoi = s; break;
        case tpe::StepFinish: st->finish = s; break;
    }
    timer->start = Clock::now();
}

// One run, step by step, with the library's reader and writer or the
// yardstick's. Returns false when a file could not be opened.
// The number of sites the last step-by-step run read.
int32_t sitesRead;

// Removes the output of the last run, when it is a regular file (never a
// device such as /dev/null).
void removeOldOutput(const char* out) {
    struct stat sb;
    if (lstat(out, &sb) == 0 && S_ISREG(sb.st_mode)) remove(out);
}

bool stepRun(bool yard, const char* in, const char* out, Steps* st) {
    using namespace tpe;
    removeOldOutput(out);
    Run run;
    Clock::time_point t = Clock::now();
    bool opened = yard ? yardstick::openOutput(out) : run.output.outOpen(out, "wb");
    st->open = since(t);
    if (!opened) return false;
    RunPlan plan;
    if (yard) {
        plan.readLines = yardstick::readSiteLines;
        plan.writeEdge = yardstick::clipLine;
        plan.finish = yardstick::finish;
    }
    StepTimer timer{st};
    plan.stepDone = stepDone;
    plan.context = &timer;
    runSteps(run, in, out, plan);
    sitesRead = run.input.nsites;
    releaseRun(run);
    return true;
}

void noWriter(tpe::Output&, tpe::Edge*) {}

// The sweep alone: the sites read and sorted again (untimed), then voronoi
// with an edge writer that does nothing.
double sweepOnly(const char* in) {
    using namespace tpe;
    Steps st;
    StepTimer timer{&st};
    RunPlan plan;
    plan.writeEdge = noWriter;
    plan.stepDone = stepDone;
    plan.context = &timer;
    plan.lastStep = StepSweep;
    Run run;
    runSteps(run, in, nullptr, plan);
    releaseRun(run);
    return st.voronoi;
}

// Reading and sorting alone, without the sweep: the sites read, sorted and
// released again.
void readAndSort(const char* in, Steps* st) {
    using namespace tpe;
    StepTimer timer{st};
    RunPlan plan;
    plan.stepDone = stepDone;
    plan.context = &timer;
    plan.lastStep = StepSort;
    Run run;
    runSteps(run, in, nullptr, plan);
    sitesRead = run.input.nsites;
    releaseRun(run);
}

}  // namespace

int main(int argc, char** argv) {
    bool runOnly = argc == 5 && strcmp(argv[4], "--run-only") == 0 && strcmp(argv[1], "lib") == 0;
    if ((argc != 4 && !runOnly) || (strcmp(argv[1], "lib") != 0 && strcmp(argv[1], "yard") != 0)) {
        fprintf(stderr, "usage: bench_driver lib|yard SITES OUT | bench_driver lib SITES OUT --run-only\n");
        return 2;
    }
    bool yard = strcmp(argv[1], "yard") == 0;
    const char* in = argv[2];
    const char* out = argv[3];

    double run = 0;
    long rss = 0;
    if (!yard) {
        removeOldOutput(out);
        Clock::time_point t = Clock::now();
        if (tpeThiessenRun(in, out) != 0) {
            fprintf(stderr, "bench_driver: the run failed\n");
            return 1;
        }
        run = since(t);
        rss = peakRssKb();
    }
    long long bytesRun = fileSize(out);
    if (runOnly) {
        Steps st;
        readAndSort(in, &st);
        printf(
            "mode=lib sites=%d run=%.6f rss_kb=%ld bytes=%lld open=-1 read=%.6f sort=%.6f setup=-1 "
            "voronoi=-1 finish=-1 total=-1 sweep=-1 write=-1\n",
            sitesRead, run, rss, bytesRun, st.read, st.sort);
        return 0;
    }
    Steps st;
    if (!stepRun(yard, in, out, &st)) {
        fprintf(stderr, "bench_driver: cannot open %s or %s\n", in, out);
        return 1;
    }
    if (yard) rss = peakRssKb();
    long long bytes = fileSize(out);
    if (!yard && bytes != bytesRun) {
        fprintf(stderr, "bench_driver: the step-by-step run wrote %lld bytes, the run %lld\n", bytes,
                bytesRun);
        return 1;
    }
    double sweep = sweepOnly(in);
    double write = st.voronoi - sweep + st.open + st.finish;
    printf(
        "mode=%s sites=%d run=%.6f rss_kb=%ld bytes=%lld open=%.6f read=%.6f sort=%.6f setup=%.6f "
        "voronoi=%.6f finish=%.6f total=%.6f sweep=%.6f write=%.6f\n",
        argv[1], sitesRead, run, rss, bytes, st.open, st.read, st.sort, st.setup, st.voronoi, st.finish,
        st.total(), sweep, write);
    return 0;
}
