// Same-file test and the lock of the persistent buffer factor, for POSIX systems and for Windows.
#include "run/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>

#include <mutex>
#endif

namespace tpe {

#if defined(_WIN32)

namespace {

// Opens path for its identity only (no read or write access asked).
HANDLE openForIdentity(const char* path) {
    return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

SRWLOCK areaBufferLock = SRWLOCK_INIT;

}  // namespace

bool sameFile(const char* a, const char* b) {
    HANDLE ha = openForIdentity(a);
    if (ha == INVALID_HANDLE_VALUE) return false;
    HANDLE hb = openForIdentity(b);
    if (hb == INVALID_HANDLE_VALUE) {
        CloseHandle(ha);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION ia, ib;
    bool same = GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib) &&
                ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
                ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    CloseHandle(ha);
    CloseHandle(hb);
    return same;
}

void lockAreaBuffer() { AcquireSRWLockExclusive(&areaBufferLock); }
void unlockAreaBuffer() { ReleaseSRWLockExclusive(&areaBufferLock); }

#else

namespace {
std::mutex areaBufferLock;
}  // namespace

bool sameFile(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void lockAreaBuffer() { areaBufferLock.lock(); }
void unlockAreaBuffer() { areaBufferLock.unlock(); }

#endif

}  // namespace tpe
