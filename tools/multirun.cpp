// multirun: a test host that makes several runs in one process, one for each
// pair of paths on its command line, in order, through one loaded copy of
// the library (on Windows found with LoadLibraryA and GetProcAddress). It
// shows the state that outlives a run: the buffer factor of a boundary type 0
// run scales the clip window of a later run with any other boundary type.
// With --mem first, it also prints the process's peak memory at the end.
// Built with THIESSEN_LINKED, it calls the export through the import library
// instead, as a host linked at build time does.
#include <cstdio>
#include <cstring>

#include "thiessen.h"
#include "winload.h"

#if defined(_WIN32)
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace {

const char kUsage[] = "usage: multirun [--mem] SITES OUT [SITES OUT ...]\n";

// Prints the peak memory of this process so far on the standard error
// stream: the peak working set on Windows, the peak resident set elsewhere.
void printPeakMemory() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS pmc;
    pmc.cb = sizeof pmc;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc))
        fprintf(stderr, "multirun: peak working set %.1f MiB\n",
                static_cast<double>(pmc.PeakWorkingSetSize) / (1024.0 * 1024.0));
#else
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) == 0)
        fprintf(stderr, "multirun: peak resident set %.1f MiB\n", static_cast<double>(ru.ru_maxrss) / 1024.0);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool mem = argc > 1 && strcmp(argv[1], "--mem") == 0;
    if (mem) ++first;
    int paths = argc - first;
    if (paths < 2 || paths % 2 != 0) {
        fputs(kUsage, stderr);
        return 2;
    }
#if defined(_WIN32) && !defined(THIESSEN_LINKED)
    winload::RunFn run = winload::loadRun("multirun");
    if (run == nullptr) return 1;
#else
    auto run = tpeThiessenRun;
#endif
    int status = 0;
    for (int i = first; i + 1 < argc; i += 2) {
        int result = run(argv[i], argv[i + 1]);
        fprintf(stderr, "multirun: run %d: %s -> %s: result %d\n", (i - first) / 2 + 1, argv[i], argv[i + 1],
                result);
        if (result != 0) status = 1;
    }
    if (mem) printPeakMemory();
    return status;
}
