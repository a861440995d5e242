// The run: the objects that hold one run's state, the steps of one call of
// the entry point, the release of what a run allocated, the out-of-memory
// report and the buffer factor that persists from run to run. The entry
// point and the benchmark both make their runs through runSteps, so the
// order of a run is written here once.
#ifndef THIESSEN_RUN_H
#define THIESSEN_RUN_H

#include <cstdint>

#include "defs.h"
#include "input/sitefile.h"
#include "output/output.h"
#include "sweep/sweep.h"

namespace tpe {

// Everything one run needs: its site array, its output and its sweep. Runs
// on different objects share nothing but the persistent buffer factor
// (exchangeAreaBuffer below), so they may proceed on different threads at
// once.
struct Run {
    SiteArray input;
    Output output;
    Sweep sweep;

    Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
};

// The steps of a run after the output file is open, in their order.
enum RunStep : int {
    StepRead,    // the header and the site lines into the unsorted site array
    StepSort,    // the site array into sweep order
    StepSetup,   // the working window, the sweep's sizes and the clip window
    StepSweep,   // the sweep, each edge written as it is completed
    StepFinish,  // the edge stream closed and the hull ids appended
};

// Reads the header and the site lines as SiteArray::readSiteLines does.
bool readSiteLines(SiteArray& in, const char* Inp, int32_t* type, float window[4], void* context);

// Closes the edge stream and appends the hull ids to the file at Out;
// false when the output could not be written completely.
bool finishOutput(Output& out, const char* Out, void* context = nullptr);

// What a benchmark changes about a run. The defaults are the entry point's
// run.
struct RunPlan {
    // Reads the header and the site lines; false when there is no header.
    bool (*readLines)(SiteArray& in, const char* Inp, int32_t* type, float window[4],
                      void* context) = readSiteLines;
    // The sites come from readLines in sweep order already (a host read and
    // sorted them): the sort is skipped.
    bool sitesSorted = false;
    // The edge writer during the sweep; nullptr keeps the output's own.
    // It finds context in Output::writerContext.
    Output::EdgeWriter writeEdge = nullptr;
    // Ends the output, as finishOutput does.
    bool (*finish)(Output& out, const char* Out, void* context) = finishOutput;
    // Called after each step is made (to time the steps).
    void (*stepDone)(RunStep step, void* context) = nullptr;
    // Handed to readLines, finish and stepDone, and to writeEdge through the
    // output.
    void* context = nullptr;
    // The run stops after this step.
    RunStep lastStep = StepFinish;
};

// Makes the steps of a run on run up to plan.lastStep; the output file,
// when the run gets as far as the sweep, must be open. False when the output
// could not be written completely.
bool runSteps(Run& run, const char* Inp, const char* Out, const RunPlan& plan = RunPlan());

// The whole call of the entry point on run: opens the output, makes the
// steps of plan, empties the output after a failure and gives back what
// the run allocated. Returns what the entry point returns.
int runFiles(Run& run, const char* Inp, const char* Out, const RunPlan& plan = RunPlan());

// Gives back everything the run allocated.
void releaseRun(Run& run);

// Writes the out-of-memory message for the run's site position to the
// standard error stream.
void reportOutOfMemory(const Run& run);

// The buffer factor that persists from run to run in a process: a header
// of boundary type 0 sets it (to its own factor), and a run of any other
// type takes it. Each exchange is made under a lock of its own, at the
// moment the run's header is taken, so a run of type 1 or 2 clips with the
// factor of the last type-0 header taken before its own, whichever thread
// took it; runs whose headers are taken at once are ordered by the lock.
// Returns the factor the run uses.
double exchangeAreaBuffer(int32_t type, double headerFactor);
// The factor a run of type 1 or 2 would take now.
double persistentAreaBuffer();

}  // namespace tpe

#endif
