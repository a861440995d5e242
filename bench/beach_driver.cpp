// beach_driver: one run of a site file with the beach line's blocks tuned
// from the command line, and the blocks' counters after it.
//
//   beach_driver SITES OUT [--build-steps N] [--plain] [--force]
//                          [--leaf N] [--group N]
//
//   --build-steps N  build blocks when the walks of a window of searches
//                    average more than N right_of calls (the library's
//                    default otherwise)
//   --plain          never build blocks: the plain walk throughout
//   --force          blocks from the first search on, never dropped
//   --leaf N, --group N  leaf and group sizes
//
// Prints one line of key=value pairs: run (seconds, one call of
// tpeThiessenRun), rss_kb (peak resident memory after it), searches,
// calls (right_of values the walks computed: the plain walk's calls less
// those passed), scanned (of those, the values computed several at a time
// over a leaf's arrays), passed (half-edges passed inside certified
// blocks), builds, drops.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "thiessen.h"
#include "run/run.h"
#include "sweep/blocks.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: beach_driver SITES OUT [--build-steps N] [--plain] [--force] [--leaf N] [--group N]\n");
        return 2;
    }
    tpe::Run run;
    for (int i = 3; i < argc; ++i) {
        bool more = i + 1 < argc;
        if (std::strcmp(argv[i], "--plain") == 0) {
            run.sweep.beachTuning.buildSteps = 1 << 30;
        } else if (std::strcmp(argv[i], "--force") == 0) {
            run.sweep.beachTuning.forceOn = true;
        } else if (std::strcmp(argv[i], "--build-steps") == 0 && more) {
            run.sweep.beachTuning.buildSteps = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--leaf") == 0 && more) {
            run.sweep.beachTuning.leafSize = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--group") == 0 && more) {
            run.sweep.beachTuning.groupSize = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "beach_driver: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    std::remove(argv[2]);
    auto t0 = std::chrono::steady_clock::now();
    int result = tpe::runFiles(run, argv[1], argv[2]);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    const tpe::BeachBlockStats& s = run.sweep.beachStats;
    std::printf(
        "run=%.3f rss_kb=%ld searches=%lld calls=%lld scanned=%lld passed=%lld builds=%d drops=%d "
        "result=%d\n",
        seconds, ru.ru_maxrss, static_cast<long long>(s.searches), static_cast<long long>(s.rightOfCalls),
        static_cast<long long>(s.scanned), static_cast<long long>(s.passed), s.builds, s.drops, result);
    return result == 0 ? 0 : 1;
}
