// What the two benchmark hosts report about their own process: the CPU
// seconds it has used, its peak memory and the size of a file, on Windows
// (also under Wine) and on Linux alike.
#ifndef THIESSEN_BENCH_PROCSTATS_H
#define THIESSEN_BENCH_PROCSTATS_H

#include <chrono>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace procstats {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Usage {
    double user = -1;    // CPU seconds in user mode, the whole process so far
    double kernel = -1;  // CPU seconds in the kernel, likewise
    double peakKb = -1;  // peak working set (Windows) or resident set (Linux)
};

inline Usage usage() {
    Usage u;
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    auto seconds = [](const FILETIME& f) {
        ULARGE_INTEGER v;
        v.LowPart = f.dwLowDateTime;
        v.HighPart = f.dwHighDateTime;
        return static_cast<double>(v.QuadPart) * 1e-7;  // 100 ns units
    };
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        u.user = seconds(user);
        u.kernel = seconds(kernel);
    }
    PROCESS_MEMORY_COUNTERS pmc;
    pmc.cb = sizeof pmc;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc))
        u.peakKb = static_cast<double>(pmc.PeakWorkingSetSize) / 1024.0;
#else
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) == 0) {
        u.user = static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) * 1e-6;
        u.kernel = static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) * 1e-6;
    }
    // The peak of this program's own memory (VmHWM). ru_maxrss would keep
    // the peak of the process before its exec, that is of the parent that
    // forked it, when that was larger.
    if (FILE* f = fopen("/proc/self/status", "r")) {
        char line[256];
        while (fgets(line, sizeof line, f) != nullptr) {
            long kb;
            if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) u.peakKb = static_cast<double>(kb);
        }
        fclose(f);
    }
#endif
    return u;
}

// Size of the file at path in bytes; -1 when there is none. 64-bit on
// every platform, for outputs beyond 4 GiB.
inline long long fileSize(const char* path) {
#if defined(_WIN32)
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a)) return -1;
    return static_cast<long long>((static_cast<unsigned long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow);
#else
    struct stat st;
    return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
#endif
}

// The line that both hosts print: key=value pairs, seconds unless named.
inline void report(const char* mode, int result, double run, const Usage& u, long long bytes) {
    printf("mode=%s result=%d run=%.6f user=%.6f kernel=%.6f peak_kb=%.0f bytes=%lld\n", mode, result, run,
           u.user, u.kernel, u.peakKb, bytes);
    fflush(stdout);
}

}  // namespace procstats

#endif
