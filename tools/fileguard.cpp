// Output-path checks and outputs written through a temporary name; the API is
// described in fileguard.h.
#include "fileguard.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fileguard {

namespace {

std::string systemReason(int error) { return std::strerror(error); }

// Follows symbolic links, so the answer is about the target. On failure the reason is left in
// errno, which checkInput and checkOutput read afterwards.
bool statPath(const std::string& path, struct stat* st) { return stat(path.c_str(), st) == 0; }

#if defined(_WIN32)

// Asks for no access rights, which is enough to query a file's identity and works on files that
// cannot be read. The backup flag is what lets CreateFile open a directory too.
HANDLE openForIdentity(const std::string& path) {
    return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Compares the volume and the file index, so two spellings of one file match. Both handles stay
// open until the comparison is done, because an index identifies a file reliably while it is open.
// A path that cannot be opened matches nothing.
bool sameFile(const std::string& a, const std::string& b) {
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

// The colon counts, so that in C:name the name starts after the drive.
bool isSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }
int processId() { return _getpid(); }

#else

// Device and inode together identify a file, so hard links and symbolic links to one file match as
// well. A path that does not exist matches nothing.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (!statPath(a, &sa) || !statPath(b, &sb)) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool isSeparator(char c) { return c == '/'; }
int processId() { return static_cast<int>(getpid()); }

#endif

// ---- reading a file as a site file or as a run's output

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [sign] digits, from p; the position after them, or nullptr.
const char* integerText(const char* p, const char* end) {
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const char* digits = p;
    while (p < end && isDigit(*p)) ++p;
    // A sign without digits is no integer: for "-" p has moved past the sign but still equals
    // digits.
    return p == digits ? nullptr : p;
}

// [-] digits '.' six digits, as the run prints a coordinate.
const char* coordinateText(const char* p, const char* end) {
    if (p < end && *p == '-') ++p;
    const char* digits = p;
    while (p < end && isDigit(*p)) ++p;
    if (p == digits || p == end || *p != '.') return nullptr;
    ++p;
    for (int i = 0; i < 6; ++i, ++p)
        if (p == end || !isDigit(*p)) return nullptr;
    // What follows is left to the caller: in "1.2345678" this returns the position of the 8, and
    // isOutputLine refuses the line because it wants a tab or the end there.
    return p;
}

// True for a line of a run's output: "ID<tab>X<tab>Y" or "ID", with an
// optional carriage return (Windows line ends).
bool isOutputLine(const char* p, const char* end) {
    if (end > p && end[-1] == '\r') --end;
    const char* q = integerText(p, end);
    if (q == nullptr) return false;
    // One short line holding just an integer is therefore enough for readsAsSiteFile to answer
    // false.
    if (q == end) return true;  // a hull line
    if (*q != '\t') return false;
    q = coordinateText(q + 1, end);
    if (q == nullptr || q == end || *q != '\t') return false;
    q = coordinateText(q + 1, end);
    return q == end;
}

// True when line (NUL-terminated) is a site-file header: an integer boundary
// type, then one number for type 0 or four for any other type. strtoll and
// strtod accept every form the reader accepts, and more.
bool isHeaderLine(std::string line) {
    // strtoll would stop at a UTF-8 byte order mark and find no number. The line is passed by
    // value, so the caller's copy keeps its mark.
    if (line.size() >= 3 && std::memcmp(line.data(), "\xEF\xBB\xBF", 3) == 0) line.erase(0, 3);
    const char* p = line.c_str();
    char* q = nullptr;
    errno = 0;
    long long type = std::strtoll(p, &q, 0);
    if (q == p) return false;
    // "0 25.5" passes, as type 0 needs one number; "1 0 0 10" fails, as type 1 needs four and the
    // fourth strtod call consumes nothing.
    int needed = type == 0 ? 1 : 4;
    p = q;
    for (int i = 0; i < needed; ++i) {
        std::strtod(p, &q);
        if (q == p) return false;
        p = q;
    }
    return true;
}

// ---- temporary files removed on a signal

constexpr int kSlots = 8;
constexpr size_t kPathMax = 4096;
// Fixed arrays rather than strings, because the signal handler reads them and must not depend on
// the heap or on a string that is half changed.
char slotPath[kSlots][kPathMax];
volatile std::sig_atomic_t slotUsed[kSlots];
bool handlersInstalled = false;

// Deletes the registered files, then restores the default action and raises the signal again, so
// that the process still ends by that signal and its parent sees so.
extern "C" void removeTemporaries(int sig) {
    for (int i = 0; i < kSlots; ++i)
        if (slotUsed[i]) {
#if defined(_WIN32)
            _unlink(slotPath[i]);
#else
            unlink(slotPath[i]);
#endif
            slotUsed[i] = 0;
        }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Runs when the first temporary is registered; until then the program's signal handling is left as
// it was.
void installHandlers() {
    if (handlersInstalled) return;
    handlersInstalled = true;
#if defined(_WIN32)
    const int signals[] = {SIGINT, SIGTERM};
#else
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
#endif
    for (int sig : signals) {
        // A signal the caller chose to ignore stays ignored.
        auto previous = std::signal(sig, removeTemporaries);
        if (previous == SIG_IGN) std::signal(sig, SIG_IGN);
    }
}

// Returns the slot, or -1 when the path does not fit with its terminating NUL or all eight slots
// are taken. The temporary works without a slot, but a signal then leaves it on disk.
int registerTemporary(const std::string& path) {
    if (path.size() >= kPathMax) return -1;
    installHandlers();
    for (int i = 0; i < kSlots; ++i)
        if (!slotUsed[i]) {
            // The path is copied before the flag is raised, so that a signal arriving during the
            // copy passes over the slot.
            std::memcpy(slotPath[i], path.c_str(), path.size() + 1);
            slotUsed[i] = 1;
            return i;
        }
    return -1;
}

void unregisterTemporary(int slot) {
    if (slot >= 0) slotUsed[slot] = 0;
}

int removeFile(const std::string& path) {
#if defined(_WIN32)
    return _unlink(path.c_str());
#else
    return unlink(path.c_str());
#endif
}

}  // namespace

// The folder part without its trailing separators: "a/b.txt" and "a//b.txt" give "a", "/x" gives
// "/", and a bare name gives ".".
std::string folderOf(const std::string& path) {
    size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1])) --i;
    if (i == 0) return ".";
    size_t cut = i;
    // Strip the separators before the name, but keep a root ("/", "C:\").
    while (cut > 1 && isSeparator(path[cut - 1]) && isSeparator(path[cut - 2])) --cut;
    if (cut == 1) return path.substr(0, 1);
#if defined(_WIN32)
    if (cut == 3 && path[1] == ':') return path.substr(0, 3);
    if (path[cut - 1] == ':') return path.substr(0, cut);
#endif
    return path.substr(0, cut - 1);
}

// True when the first line is a header and no line looks like a run's output. Reading stops as
// soon as either test settles the answer, so a large unrelated file costs little more than its
// first line.
bool readsAsSiteFile(const std::string& path) {
    struct stat st;
    if (!statPath(path, &st) || !S_ISREG(st.st_mode)) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    // The first line up to this length decides the header; lines longer
    // than kOutputLineMax are never output lines.
    const size_t kHeaderMax = size_t{1} << 20, kOutputLineMax = 256;
    std::string header, line;
    bool first = true, headerOk = false, outputLine = false;
    static char buf[1 << 16];
    size_t n;
    auto endLine = [&]() {
        if (first) {
            headerOk = isHeaderLine(header);
            first = false;
        }
        // The line buffer stops growing at 257 characters, one past the limit, so a longer line
        // shows by its size and is not judged by its beginning.
        if (line.size() <= kOutputLineMax && isOutputLine(line.data(), line.data() + line.size()))
            outputLine = true;
        line.clear();
    };
    while (!outputLine && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        for (size_t i = 0; i < n && !outputLine; ++i) {
            char c = buf[i];
            if (c == '\n') {
                endLine();
                // Leaves the loop over the buffer; the same test after that loop then ends the
                // reading.
                if (!headerOk) break;
                continue;
            }
            if (first && header.size() < kHeaderMax) header.push_back(c);
            if (line.size() <= kOutputLineMax) line.push_back(c);
        }
        if (!first && !headerOk) break;
    }
    // Handles a last line without a newline. If first is still set, no newline was met at all: the
    // whole file is the header line, and an empty file fails as one.
    if (!outputLine && (first || !line.empty())) endLine();
    std::fclose(f);
    return headerOk && !outputLine;
}

std::string checkInput(const std::string& in, const char* role) {
    struct stat st;
    if (!statPath(in, &st))
        return "cannot open the " + std::string(role) + " " + in + ": " + systemReason(errno);
    if (S_ISDIR(st.st_mode)) return "the " + std::string(role) + " " + in + " is a directory";
    // Devices and pipes are accepted without a trial opening, since opening a named pipe can block
    // until a writer appears.
    if (!S_ISREG(st.st_mode)) return "";
    FILE* f = std::fopen(in.c_str(), "rb");
    if (f == nullptr) return "cannot open the " + std::string(role) + " " + in + ": " + systemReason(errno);
    std::fclose(f);
    return "";
}

// Returns the first problem found, or an empty string when the output can be written. The file
// itself is not changed.
std::string checkOutput(const std::string& out, const std::vector<Input>& inputs) {
    if (out.empty()) return "the output path is empty";
    struct stat st;
    // If this fails, errno has to survive until the else branch below, which lets a missing path
    // go on to the folder check.
    bool exists = statPath(out, &st);
    bool needFolder = true;  // the output is created, or replaced through the folder
    if (exists) {
        if (S_ISDIR(st.st_mode)) return "the output " + out + " is a directory";
        // Compared by identity, so "./a.txt" is recognised as "a.txt". The message adds the
        // input's path when it is spelt differently.
        for (const Input& in : inputs)
            if (sameFile(out, in.path))
                return "the output " + out + " is the " + in.role + (out == in.path ? "" : " " + in.path) +
                       "; writing it would destroy it";
        if (S_ISREG(st.st_mode)) {
            if (readsAsSiteFile(out))
                return "the output " + out +
                       " reads as a site file (a header line and no output lines); it is not overwritten "
                       "(are the arguments in the right order?)";
        } else {
            needFolder = false;  // a device or pipe is written in place
        }
#if !defined(_WIN32)
        // So are a symbolic link and a file with several names (Output::begin).
        struct stat ls;
        // lstat looks at the link itself, where statPath saw its target. The condition has to
        // agree with inPlace in Output::begin, or the wrong permissions are checked.
        if (lstat(out.c_str(), &ls) == 0 && (S_ISLNK(ls.st_mode) || ls.st_nlink > 1)) needFolder = false;
#endif
#if defined(_WIN32)
        if (_access(out.c_str(), 2) != 0)
            return "cannot write the output " + out + ": " + systemReason(errno);
#else
        if (access(out.c_str(), W_OK) != 0)
            return "cannot write the output " + out + ": " + systemReason(errno);
#endif
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return "cannot use the output " + out + ": " + systemReason(errno);
    }
    if (needFolder) {
        std::string folder = folderOf(out);
        struct stat fs;
        if (!statPath(folder, &fs)) {
            if (errno == ENOENT) return "the folder " + folder + " of the output " + out + " does not exist";
            return "cannot use the folder " + folder + " of the output " + out + ": " + systemReason(errno);
        }
        if (!S_ISDIR(fs.st_mode))
            return "the folder " + folder + " of the output " + out + " is not a folder";
#if !defined(_WIN32)
        // Creating the temporary and renaming it both change the folder's entries, which needs
        // write and search permission on the folder.
        if (access(folder.c_str(), W_OK | X_OK) != 0)
            return "cannot write in the folder " + folder + " of the output " + out + ": " +
                   systemReason(errno);
#endif
    }
    return "";
}

// For "dir/out.txt" and process 123 the first name is "dir/.out.txt.tmp-123-0". Staying in the
// same folder keeps the later rename within one file system.
bool Temporary::create(const std::string& besidePath, std::string* error) {
    remove();
    size_t nameAt = besidePath.size();
    while (nameAt > 0 && !isSeparator(besidePath[nameAt - 1])) --nameAt;
    std::string stem = besidePath.substr(0, nameAt) + "." + besidePath.substr(nameAt) + ".tmp-" +
                       std::to_string(processId()) + "-";
    // Shared by all calls, so several temporaries of one process get different names.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = stem + std::to_string(counter++);
#if defined(_WIN32)
        int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        // O_EXCL makes the call fail when the name exists, so a file already there is never taken
        // over; the loop then tries the next number.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
        if (fd < 0) {
            if (errno == EEXIST) continue;
            if (error != nullptr)
                *error =
                    "cannot create a file in the folder " + folderOf(besidePath) + ": " + systemReason(errno);
            return false;
        }
#if defined(_WIN32)
        _close(fd);
#else
        ::close(fd);
#endif
        path_ = name;
        slot_ = registerTemporary(path_);
        return true;
    }
    if (error != nullptr) *error = "cannot find a free temporary name in the folder " + folderOf(besidePath);
    return false;
}

void Temporary::remove() {
    if (path_.empty()) return;
    // Deleted before the slot is freed, so that a signal in between still finds it registered; a
    // second unlink merely fails.
    removeFile(path_);
    keep();
}

// Forgets the file without deleting it, as commit needs once the rename has made it the output.
void Temporary::keep() {
    unregisterTemporary(slot_);
    slot_ = -1;
    path_.clear();
}

bool Output::begin(const std::string& finalPath, std::string* error) {
    abandon();
    final_ = finalPath;
    mode_ = -1;
    struct stat st;
#if defined(_WIN32)
    bool exists = statPath(finalPath, &st);
    bool inPlace = exists && !S_ISREG(st.st_mode);
#else
    // A symbolic link or a file with several names is written in place: a rename would replace the
    // link by a plain file, or part this name from the others.
    bool exists = lstat(finalPath.c_str(), &st) == 0;
    bool inPlace = exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1);
#endif
    if (inPlace) return true;
    // Permission bits without the file type, for chmod in commit; -1 means there is no mode to
    // carry over.
    if (exists) mode_ = static_cast<int>(st.st_mode & 07777);
    std::string why;
    if (!temp_.create(finalPath, &why)) {
        if (error != nullptr) *error = "cannot write the output " + finalPath + ": " + why;
        return false;
    }
    return true;
}

// The stream belongs to this object: commit and abandon close it, so the caller must not. Opening
// again closes the earlier stream first.
FILE* Output::open(const char* mode, std::string* error) {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    stream_ = std::fopen(path().c_str(), mode);
    if (stream_ == nullptr && error != nullptr)
        *error = "cannot write the output " + final_ + ": " + systemReason(errno);
    return stream_;
}

bool Output::commit(std::string* error) {
    if (stream_ != nullptr) {
        bool failed = std::ferror(stream_) != 0;
        int err = errno;
        // fclose writes out what is still buffered, so a full disk may show here for the first
        // time. A failure stops the commit before the rename, and an existing output that was to
        // be replaced stays as it was.
        if (std::fclose(stream_) != 0) {
            failed = true;
            err = errno;
        }
        stream_ = nullptr;
        if (failed) {
            if (error != nullptr) *error = "cannot write the output " + final_ + ": " + systemReason(err);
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
    // On POSIX the rename replaces the old file in one step: others see either the old content or
    // the complete new one.
    bool moved = std::rename(temp_.path().c_str(), final_.c_str()) == 0;
    if (!moved && error != nullptr)
        *error = "cannot rename the finished output to " + final_ + ": " + systemReason(errno);
#endif
    if (!moved) {
        abandon();
        return false;
    }
    temp_.keep();
    return true;
}

// The stream is closed before the file is deleted, because Windows does not delete a file that is
// open this way. With nothing open and no temporary, this does nothing.
void Output::abandon() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    temp_.remove();
}

}  // namespace fileguard
