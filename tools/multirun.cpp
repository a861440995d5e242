// multirun: a test host that makes several runs in one process, one for each
// pair of paths on its command line, in order, through one loaded copy of
// the library (on Windows found with LoadLibraryA and GetProcAddress). It
// shows the state that outlives a run: the buffer factor of a boundary type 0
// run scales the clip window of a later run with any other boundary type.
#include <cstdio>

#include "thiessen.h"
#include "winload.h"

namespace {

const char kUsage[] = "usage: multirun SITES OUT [SITES OUT ...]\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (argc - 1) % 2 != 0) {
        fputs(kUsage, stderr);
        return 2;
    }
#if defined(_WIN32)
    winload::RunFn run = winload::loadRun("multirun");
    if (run == nullptr) return 1;
#else
    auto run = tpeThiessenRun;
#endif
    int status = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        int result = run(argv[i], argv[i + 1]);
        fprintf(stderr, "multirun: run %d: %s -> %s: result %d\n", (i + 1) / 2, argv[i], argv[i + 1], result);
        if (result != 0) status = 1;
    }
    return status;
}
