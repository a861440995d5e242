// The ordered run: the steps of one call of the entry point, the release of
// what a run allocated, and the out-of-memory report. The entry point and
// the benchmark both make their runs through runSteps, so the order of a run
// is written here once.
#ifndef THIESSEN_RUN_H
#define THIESSEN_RUN_H

#include <cstdint>

#include "defs.h"
#include "input/sitefile.h"

namespace tpe {

// The steps of a run after the output file is open, in their order.
enum RunStep : int {
    StepRead,    // the header and the site lines into the unsorted site array
    StepSort,    // the site array into sweep order
    StepSetup,   // the working window, the sweep's sizes and the clip window
    StepSweep,   // the sweep, each edge written as it is completed
    StepFinish,  // the edge stream closed and the hull ids appended
};

// Closes the edge stream and appends the hull ids to the file at Out;
// false when the output could not be written completely.
bool finishOutput(const char* Out);

// What a benchmark changes about a run. The defaults are the entry point's
// run.
struct RunPlan {
    // Reads the header and the site lines; false when there is no header.
    bool (*readLines)(const char* Inp, int32_t* type, float window[4]) = readSiteLines;
    // The edge writer during the sweep; nullptr keeps the output's own.
    int (*writeEdge)(Edge* e) = nullptr;
    // Ends the output, as finishOutput does.
    bool (*finish)(const char* Out) = finishOutput;
    // Called after each step is made (to time the steps).
    void (*stepDone)(RunStep step, void* context) = nullptr;
    void* context = nullptr;
    // The run stops after this step.
    RunStep lastStep = StepFinish;
};

// Makes the steps of a run up to plan.lastStep; the output file, when the
// run gets as far as the sweep, must be open. False when the output could
// not be written completely.
bool runSteps(const char* Inp, const char* Out, const RunPlan& plan = RunPlan());

// Gives back everything the run allocated.
void releaseRun();

// Writes the out-of-memory message to the standard error stream.
void reportOutOfMemory();

}  // namespace tpe

#endif
