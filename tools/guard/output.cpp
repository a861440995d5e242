// Outputs written through a temporary name; the API is described in
// guard/output.h.
#include "guard/output.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include "guard/cleanup.h"
#include "guard/paths.h"
#include "guard/system.h"
#include "guard/targets.h"

namespace fileguard {

// Lets a command write its output under a temporary name and move it over the final file only once
// it is complete. begin picks the file to replace and has a Temporary create an empty file beside
// it; where a rename would be wrong it makes none, and path() then gives the final name itself.
// After the writing, commit closes and renames, while abandon drops the temporary file.
// writeFailureReason stands apart: it writes to a file again to learn the system's error.
bool Temporary::create(const std::string& besidePath, std::string* error) {
    remove();
    size_t nameAt = besidePath.size();
    while (nameAt > 0 && !sys::isSeparator(besidePath[nameAt - 1])) --nameAt;
    // For "out/a.csv" nameAt ends at 4, giving "out/.a.csv.tmp-PID-". Staying in the same folder
    // matters because a rename cannot cross file systems.
    std::string stem = besidePath.substr(0, nameAt) + "." + besidePath.substr(nameAt) + ".tmp-" +
                       std::to_string(sys::processId()) + "-";
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = stem + std::to_string(counter++);
#if defined(_WIN32)
        int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
        if (fd < 0) {
            // The exclusive open fails on a taken name, so an existing file is never reused; only
            // that error moves on to the next number.
            if (errno == EEXIST) continue;
            if (error != nullptr)
                *error =
                    "cannot create a file in the folder " + folderOf(besidePath) + ": " + sys::reason(errno);
            return false;
        }
#if defined(_WIN32)
        _close(fd);
#else
        ::close(fd);
#endif
        path_ = name;
        slot_ = holdFile(path_);
        return true;
    }
    if (error != nullptr) *error = "cannot find a free temporary name in the folder " + folderOf(besidePath);
    return false;
}

void Temporary::remove() {
    if (path_.empty()) return;
    // Deleted before the slot is released, so a signal between the two steps still finds the file
    // in the table.
    sys::removeFile(path_.c_str());
    keep();
}

void Temporary::keep() {
    release(slot_);
    slot_ = -1;
    // The empty path is what makes exists() false and a later remove() or the destructor do
    // nothing.
    path_.clear();
}

bool Output::begin(const std::string& finalPath, std::string* error) {
    abandon();
    final_ = finalPath;
    replaced_ = finalPath;
    mode_ = -1;
    struct stat st;
#if defined(_WIN32)
    bool exists = stat(finalPath.c_str(), &st) == 0;
    bool inPlace = exists && !S_ISREG(st.st_mode);
#else
    bool exists = lstat(finalPath.c_str(), &st) == 0;
    // lstat sees the link, not its target, so a link counts as in place until the check below
    // finds a lone regular file behind it.
    bool inPlace = exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1);
    if (exists && S_ISLNK(st.st_mode)) {
        std::string target = resolvedPath(finalPath);
        // This stat overwrites st, so the mode saved below is the target's and not the link's. A
        // dangling link fails here and stays in place.
        if (!target.empty() && stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
            replaced_ = target;
            inPlace = false;
        }
    }
#endif
    if (inPlace) return true;
    // The mask drops the file type and keeps the permission bits. For a new file mode_ stays -1
    // and commit changes no permissions.
    if (exists) mode_ = static_cast<int>(st.st_mode & 07777);
    std::string why;
    if (!temp_.create(replaced_, &why)) {
        if (error != nullptr) *error = "cannot write the output " + finalPath + ": " + why;
        return false;
    }
    return true;
}

FILE* Output::open(const char* mode, std::string* error) {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    stream_ = std::fopen(path().c_str(), mode);
    if (stream_ == nullptr && error != nullptr)
        *error = "cannot write the output " + final_ + ": " + sys::reason(errno);
    return stream_;
}

bool Output::commit(std::string* error) {
    if (stream_ != nullptr) {
        bool failed = std::ferror(stream_) != 0;
        int err = errno;
        // Buffered bytes may reach the system only at the close, so a full disk can first show
        // here; renaming before this check could replace a good file with a cut one.
        if (std::fclose(stream_) != 0) {
            failed = true;
            err = errno;
        }
        stream_ = nullptr;
        if (failed) {
            if (error != nullptr) *error = "cannot write the output " + final_ + ": " + sys::reason(err);
            abandon();
            return false;
        }
    }
    // An output written in place has nothing to rename, so closing its stream was the whole
    // commit.
    if (!temp_.exists()) return true;
#if defined(_WIN32)
    bool moved = MoveFileExA(temp_.path().c_str(), replaced_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!moved && error != nullptr)
        *error = "cannot rename the finished output to " + final_ + " (Windows error " +
                 std::to_string(GetLastError()) + ")";
#else
    // The replacement keeps the permissions of the file it replaces.
    if (mode_ >= 0) (void)chmod(temp_.path().c_str(), static_cast<mode_t>(mode_));
    bool moved = std::rename(temp_.path().c_str(), replaced_.c_str()) == 0;
    if (!moved && error != nullptr)
        *error = "cannot rename the finished output to " + final_ + ": " + sys::reason(errno);
#endif
    if (!moved) {
        abandon();
        return false;
    }
    // The temporary name is gone after the rename; forgetting it keeps the destructor from trying
    // to delete it.
    temp_.keep();
    return true;
}

void Output::abandon() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    // For an output written in place this does nothing, and whatever was already written stays.
    temp_.remove();
}

std::string writeFailureReason(const std::string& path) {
    const unsigned long long kChunk = 1 << 16, kCap = 256ull << 20;
    unsigned long long probe = kChunk;
#if defined(_WIN32)
    ULARGE_INTEGER avail;
    if (GetDiskFreeSpaceExA(folderOf(path).c_str(), &avail, nullptr, nullptr) && avail.QuadPart <= kCap &&
        avail.QuadPart + kChunk > probe)
        probe = avail.QuadPart + kChunk;
#else
    struct statvfs vs;
    if (statvfs(folderOf(path).c_str(), &vs) == 0) {
        unsigned long long avail = static_cast<unsigned long long>(vs.f_bavail) * vs.f_frsize;
        // With 1 MiB free the probe is 1048576 + 65536 = 1114112 bytes, or 17 blocks, enough to
        // run past the free space. Above the cap it stays at one block.
        if (avail <= kCap && avail + kChunk > probe) probe = avail + kChunk;
    }
    struct rlimit rl;
    if (getrlimit(RLIMIT_FSIZE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur <= kCap &&
        rl.rlim_cur + kChunk > probe)
        probe = rl.rlim_cur + kChunk;
#endif
    FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr) return sys::reason(errno);
    std::string why;
    static char block[1 << 16];
    // Flushing each block brings the error out at the block that causes it, while errno still
    // holds its reason.
    for (unsigned long long written = 0; written < probe && why.empty(); written += kChunk)
        if (std::fwrite(block, 1, sizeof block, f) != sizeof block || std::fflush(f) != 0)
            why = sys::reason(errno);
    std::fclose(f);
    f = std::fopen(path.c_str(), "wb");  // the probe's bytes go again
    if (f != nullptr) std::fclose(f);
    return why;
}

}  // namespace fileguard
