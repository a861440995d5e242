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
#endif

#include "guard/cleanup.h"
#include "guard/paths.h"
#include "guard/system.h"

namespace fileguard {

bool Temporary::create(const std::string& besidePath, std::string* error) {
    remove();
    size_t nameAt = besidePath.size();
    while (nameAt > 0 && !sys::isSeparator(besidePath[nameAt - 1])) --nameAt;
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
    sys::removeFile(path_.c_str());
    keep();
}

void Temporary::keep() {
    release(slot_);
    slot_ = -1;
    path_.clear();
}

bool Output::begin(const std::string& finalPath, std::string* error) {
    abandon();
    final_ = finalPath;
    mode_ = -1;
    struct stat st;
#if defined(_WIN32)
    bool exists = stat(finalPath.c_str(), &st) == 0;
    bool inPlace = exists && !S_ISREG(st.st_mode);
#else
    bool exists = lstat(finalPath.c_str(), &st) == 0;
    bool inPlace = exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1);
#endif
    if (inPlace) return true;
    if (exists) mode_ = static_cast<int>(st.st_mode & 07777);
    std::string why;
    if (!temp_.create(finalPath, &why)) {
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
    if (!temp_.exists()) return true;
#if defined(_WIN32)
    bool moved = MoveFileExA(temp_.path().c_str(), final_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!moved && error != nullptr)
        *error = "cannot rename the finished output to " + final_ + " (Windows error " +
                 std::to_string(GetLastError()) + ")";
#else
    // The replacement keeps the permissions of the file it replaces.
    if (mode_ >= 0) (void)chmod(temp_.path().c_str(), static_cast<mode_t>(mode_));
    bool moved = std::rename(temp_.path().c_str(), final_.c_str()) == 0;
    if (!moved && error != nullptr)
        *error = "cannot rename the finished output to " + final_ + ": " + sys::reason(errno);
#endif
    if (!moved) {
        abandon();
        return false;
    }
    temp_.keep();
    return true;
}

void Output::abandon() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    temp_.remove();
}

}  // namespace fileguard
