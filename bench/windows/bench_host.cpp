// bench_host: one call of tpeThiessenRun, timed, as a host makes it. On
// Windows the library is found at run time (LoadLibraryA, GetProcAddress),
// on Linux the host is linked with the shared library; the same code
// measures both.
//
//   bench_host SITES OUT
//
// Removes OUT first (truncating a big file costs the kernel time that is
// not the run's), makes the call and prints one line of key=value pairs:
//   mode=dll, result (the call's result), run (wall seconds of the call),
//   user, kernel (CPU seconds of the whole process, start-up included),
//   peak_kb (peak working set or resident set), bytes (size of OUT).
// Exits 0 when the call returned, whatever its result.
#include <cstdio>

#include "procstats.h"
#include "thiessen.h"
#include "winload.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_host SITES OUT\n");
        return 2;
    }
#if defined(_WIN32)
    winload::RunFn run = winload::loadRun("bench_host");
    if (run == nullptr) return 1;
#else
    auto run = tpeThiessenRun;
#endif
    remove(argv[2]);
    procstats::Clock::time_point t = procstats::Clock::now();
    int result = run(argv[1], argv[2]);
    double seconds = procstats::since(t);
    procstats::report("dll", result, seconds, procstats::usage(), procstats::fileSize(argv[2]));
    return 0;
}
