// Module start-up and shut-down of the Windows DLL. The library keeps no
// per-thread state, so it asks not to be told of thread starts and ends; it
// touches none of its own state here.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
    return TRUE;
}
