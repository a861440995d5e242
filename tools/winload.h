// Finding the run in thiessen.dll at run time, as a Windows host does:
// LoadLibraryA, then GetProcAddress by the export's name.
#ifndef THIESSEN_TOOLS_WINLOAD_H
#define THIESSEN_TOOLS_WINLOAD_H

#if defined(_WIN32)

#include <windows.h>

#include <cstdio>

namespace winload {

// The export's type: the C calling convention, the caller removes the
// arguments.
typedef int(__cdecl* RunFn)(const char* Inp, const char* Out);

// Loads thiessen.dll (the program's own folder comes first in the search)
// and returns its tpeThiessenRun; nullptr, after a message on the standard
// error stream naming who, when either step fails. The module stays loaded
// for the rest of the process, so that runs share its state.
inline RunFn loadRun(const char* who) {
    HMODULE dll = LoadLibraryA("thiessen.dll");
    if (dll == nullptr) {
        fprintf(stderr, "%s: cannot load thiessen.dll (error %lu)\n", who, GetLastError());
        return nullptr;
    }
    FARPROC proc = GetProcAddress(dll, "tpeThiessenRun");
    if (proc == nullptr) {
        fprintf(stderr, "%s: thiessen.dll has no export tpeThiessenRun (error %lu)\n", who, GetLastError());
        return nullptr;
    }
    return reinterpret_cast<RunFn>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace winload

#endif

#endif
