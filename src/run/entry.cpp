// The exported entry point: one call is one run, in a fixed order of steps,
// on a Run of its own. Calls on different files may run at once on
// different threads.
#include "thiessen.h"
#include "run/run.h"

extern "C" TPE_EXPORT int TPE_CALL tpeThiessenRun(const char* Inp, const char* Out) {
    if (Inp == nullptr || Out == nullptr) return 0;
    tpe::Run run;
    return tpe::runFiles(run, Inp, Out);
}
