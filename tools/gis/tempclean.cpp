// Removing the GIS commands' temporary folders on a signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "gis/tempclean.h"

namespace gis {

namespace {

constexpr int kSlots = 4;
constexpr size_t kPathMax = 4096;

char folders[kSlots][kPathMax];
std::atomic<bool> used[kSlots];

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];
bool installed = false;

// Unlinks every entry of the folder (the commands put no folders in it), then
// the folder. Reads the entries with the getdents64 system call, since
// opendir and readdir may allocate.
void removeFolder(const char* path) {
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
}

void onSignal(int sig) {
    for (int i = 0; i < kSlots; ++i)
        if (used[i].load()) removeFolder(folders[i]);
    for (size_t k = 0; k < sizeof kSignals / sizeof kSignals[0]; ++k)
        if (kSignals[k] == sig) sigaction(sig, &previous[k], nullptr);
    // Delivered once this handler returns, to the handler restored above.
    raise(sig);
}

void install() {
    if (installed) return;
    installed = true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (size_t k = 0; k < sizeof kSignals / sizeof kSignals[0]; ++k) {
        sigaction(kSignals[k], nullptr, &previous[k]);
        // A signal the process ignores stays ignored.
        if (previous[k].sa_handler == SIG_IGN) continue;
        sigaction(kSignals[k], &sa, nullptr);
    }
}

}  // namespace

int holdFolder(const std::string& folder) {
    if (folder.size() >= kPathMax) return -1;
    install();
    for (int i = 0; i < kSlots; ++i) {
        if (used[i].load()) continue;
        std::memcpy(folders[i], folder.c_str(), folder.size() + 1);
        used[i].store(true);
        return i;
    }
    return -1;
}

void releaseFolder(int slot) {
    if (slot >= 0 && slot < kSlots) used[slot].store(false);
}

}  // namespace gis
