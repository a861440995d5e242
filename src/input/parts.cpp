// Parts side by side: threads of the operating system on Windows (the
// compiler's library may have no std::thread there), std::thread elsewhere.
#include "input/parts.h"

#include <cstdlib>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <sched.h>

#include <system_error>
#include <thread>
#endif

namespace tpe {

namespace {

// At most this many parts get threads of their own; any further part runs
// on the calling thread.
constexpr int kMaxParts = 16;

struct Part {
    void (*work)(void*, int);
    void* context;
    int index;
};

#if defined(_WIN32)
unsigned __stdcall partMain(void* p) {
    const Part& part = *static_cast<const Part*>(p);
    part.work(part.context, part.index);
    return 0;
}
#endif

}  // namespace

int usableCpus() {
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
    int n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n > 0 ? n : 1;
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
#endif
}

void runInParts(int parts, void (*work)(void*, int), void* context) {
    Part part[kMaxParts];
    bool started[kMaxParts] = {};
#if defined(_WIN32)
    HANDLE thread[kMaxParts] = {};
#else
    std::thread thread[kMaxParts];
#endif
    const int threaded = parts < kMaxParts ? parts : kMaxParts;
    for (int k = 1; k < threaded; ++k) {
        part[k] = Part{work, context, k};
#if defined(_WIN32)
        uintptr_t h = _beginthreadex(nullptr, 0, partMain, &part[k], 0, nullptr);
        thread[k] = reinterpret_cast<HANDLE>(h);
        started[k] = h != 0;
#else
        try {
            thread[k] = std::thread(work, context, k);
            started[k] = true;
        } catch (const std::system_error&) {
            started[k] = false;
        }
#endif
    }
    if (parts > 0) work(context, 0);
    for (int k = threaded; k < parts; ++k) work(context, k);
    for (int k = 1; k < threaded; ++k) {
        if (!started[k]) {
            work(context, k);
            continue;
        }
#if defined(_WIN32)
        WaitForSingleObject(thread[k], INFINITE);
        CloseHandle(thread[k]);
#else
        thread[k].join();
#endif
    }
}

}  // namespace tpe
