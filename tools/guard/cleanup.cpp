// The process's one table of files and folders removed on a signal.
#include "guard/cleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#endif

namespace fileguard {

namespace {

constexpr int kSlots = 16;
constexpr size_t kPathMax = 4096;

// A slot is free, being filled, or holds a file or a folder; the path is
// written before the slot is marked, so the handler never reads half a path.
enum SlotState : int { kFree = 0, kFilling = 1, kFile = 2, kFolder = 3 };
char paths[kSlots][kPathMax];
std::atomic<int> state[kSlots];

#if defined(_WIN32)
const int kSignals[] = {SIGINT, SIGTERM};
using Previous = void (*)(int);
#else
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
using Previous = struct sigaction;
#endif
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
Previous previous[kSignalCount];
std::atomic<bool> installed{false};

void removeFile(const char* path) {
#if defined(_WIN32)
    _unlink(path);
#else
    unlink(path);
#endif
}

// Unlinks every entry of the folder (the commands put no folders in it), then
// the folder. On Linux the entries come from the getdents64 system call,
// since opendir and readdir may allocate.
void removeFolder(const char* path) {
#if defined(__linux__)
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char buf[4096];
        for (;;) {
            long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                struct Entry {
                    unsigned long long ino;
                    long long off;
                    unsigned short reclen;
                    unsigned char type;
                    char name[1];
                };
                const Entry* e = reinterpret_cast<const Entry*>(buf + off);
                if (std::strcmp(e->name, ".") != 0 && std::strcmp(e->name, "..") != 0)
                    unlinkat(fd, e->name, 0);
                off += e->reclen;
            }
        }
        close(fd);
    }
    rmdir(path);
#elif defined(_WIN32)
    _rmdir(path);
#else
    rmdir(path);
#endif
}

extern "C" void onSignal(int sig) {
    // Files first: a held file may lie in a held folder.
    for (int i = 0; i < kSlots; ++i)
        if (state[i].load() == kFile) removeFile(paths[i]);
    for (int i = 0; i < kSlots; ++i)
        if (state[i].load() == kFolder) removeFolder(paths[i]);
    for (size_t k = 0; k < kSignalCount; ++k)
        if (kSignals[k] == sig) {
#if defined(_WIN32)
            std::signal(sig, previous[k] == SIG_ERR ? SIG_DFL : previous[k]);
#else
            sigaction(sig, &previous[k], nullptr);
#endif
        }
    // Delivered to the handler restored above: on POSIX systems once this
    // handler returns (the signal is blocked while it runs).
    std::raise(sig);
}

void install() {
    if (installed.exchange(true)) return;
#if defined(_WIN32)
    for (size_t k = 0; k < kSignalCount; ++k) {
        previous[k] = std::signal(kSignals[k], onSignal);
        // A signal the process ignores stays ignored.
        if (previous[k] == SIG_IGN) std::signal(kSignals[k], SIG_IGN);
    }
#else
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (size_t k = 0; k < kSignalCount; ++k) {
        sigaction(kSignals[k], nullptr, &previous[k]);
        // A signal the process ignores stays ignored.
        if (previous[k].sa_handler == SIG_IGN) continue;
        sigaction(kSignals[k], &sa, nullptr);
    }
#endif
}

int hold(const std::string& path, SlotState kind) {
    if (path.size() >= kPathMax) return -1;
    install();
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!state[i].compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(paths[i], path.c_str(), path.size() + 1);
        state[i].store(kind);
        return i;
    }
    return -1;
}

}  // namespace

#if !defined(_WIN32)
SignalHold::SignalHold() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalHold::~SignalHold() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
#endif

int holdFile(const std::string& path) { return hold(path, kFile); }
int holdFolder(const std::string& path) { return hold(path, kFolder); }

void release(int slot) {
    if (slot >= 0 && slot < kSlots) state[slot].store(kFree);
}

#if defined(_WIN32)
SignalHold::SignalHold() {}
SignalHold::~SignalHold() {}
#endif

}  // namespace fileguard
