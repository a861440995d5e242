// Checks of input and output paths; the file identity is the library's own
// (the run uses it to refuse an output that is its input).
#include "guard/paths.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>

#include "guard/content.h"
#include "guard/system.h"
#include "run/hostread.h"

namespace fileguard {

namespace {

// Checks the paths of a command before it runs and returns a message for the user, or an empty
// string when the path will do. checkInput looks at one input; checkOutput compares the output
// with the inputs, looks at what it already holds and then at the folder it would be created in.
// Both read errno straight after the failing call, so no other call may come between.
bool statPath(const std::string& path, struct stat* st) { return stat(path.c_str(), st) == 0; }

bool sameFile(const std::string& a, const std::string& b) { return tpe::sameFile(a.c_str(), b.c_str()); }

}  // namespace

// Adds the input's own path only when it is spelt differently from the one the message already
// shows, as when a link leads to the input.
std::string named(const Input& in, const std::string& path) {
    std::string spelt = path == in.path ? "" : " " + in.path;
    if (in.of.empty()) return "the " + in.role + spelt;
    return "the " + in.role + spelt + " of the " + in.of;
}

std::string folderOf(const std::string& path) {
    size_t i = path.size();
    while (i > 0 && !sys::isSeparator(path[i - 1])) --i;
    if (i == 0) return ".";
    // "out//a" starts with cut at 5, drops to 4 here and yields "out"; "/a" has cut at 1 and
    // yields "/".
    size_t cut = i;
    // Strip the separators before the name, but keep a root ("/", "C:\").
    while (cut > 1 && sys::isSeparator(path[cut - 1]) && sys::isSeparator(path[cut - 2])) --cut;
    if (cut == 1) return path.substr(0, 1);
#if defined(_WIN32)
    if (cut == 3 && path[1] == ':') return path.substr(0, 3);
    // In "C:a" the colon must stay, since "C:" means the current folder of that drive.
    if (path[cut - 1] == ':') return path.substr(0, cut);
#endif
    return path.substr(0, cut - 1);
}

std::string checkInput(const std::string& in, const char* role) {
    struct stat st;
    if (!statPath(in, &st))
        return "cannot open the " + std::string(role) + " " + in + ": " + sys::reason(errno);
    if (S_ISDIR(st.st_mode)) return "the " + std::string(role) + " " + in + " is a directory";
    // Pipes and devices pass without a trial open, which could block on a pipe until a writer
    // appears.
    if (!S_ISREG(st.st_mode)) return "";
    // Opening is the real test of read permission, which the stat above does not need.
    FILE* f = std::fopen(in.c_str(), "rb");
    if (f == nullptr) return "cannot open the " + std::string(role) + " " + in + ": " + sys::reason(errno);
    std::fclose(f);
    return "";
}

std::string checkOutput(const std::string& out, const std::vector<Input>& inputs) {
    if (out.empty()) return "the output path is empty";
    struct stat st;
    bool exists = statPath(out, &st);
    bool needFolder = true;  // the output is created, or replaced through the folder
    if (exists) {
        if (S_ISDIR(st.st_mode)) return "the output " + out + " is a directory";
        // Compares the files rather than the spellings, so "./a" and "a" count as one. This comes
        // before the content check so that the message can name the input.
        for (const Input& in : inputs)
            if (sameFile(out, in.path))
                return "the output " + out + " is " + named(in, out) + "; writing it would destroy it";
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
        if (lstat(out.c_str(), &ls) == 0 && (S_ISLNK(ls.st_mode) || ls.st_nlink > 1)) needFolder = false;
#endif
#if defined(_WIN32)
        if (_access(out.c_str(), 2) != 0) return "cannot write the output " + out + ": " + sys::reason(errno);
#else
        // A rename needs write permission only on the folder, so without this test a read-only
        // output would be replaced.
        if (access(out.c_str(), W_OK) != 0)
            return "cannot write the output " + out + ": " + sys::reason(errno);
#endif
    } else if (errno != ENOENT && errno != ENOTDIR) {
        // The two errors let through mean that nothing is there yet; the folder check below then
        // decides, and names the folder if that is what is missing.
        return "cannot use the output " + out + ": " + sys::reason(errno);
    }
    if (needFolder) {
        std::string folder = folderOf(out);
        struct stat fs;
        if (!statPath(folder, &fs)) {
            if (errno == ENOENT) return "the folder " + folder + " of the output " + out + " does not exist";
            return "cannot use the folder " + folder + " of the output " + out + ": " + sys::reason(errno);
        }
        if (!S_ISDIR(fs.st_mode))
            return "the folder " + folder + " of the output " + out + " is not a folder";
#if !defined(_WIN32)
        // Creating or renaming an entry needs both write and search permission on the folder.
        if (access(folder.c_str(), W_OK | X_OK) != 0)
            return "cannot write in the folder " + folder + " of the output " + out + ": " +
                   sys::reason(errno);
#endif
    }
    return "";
}

}  // namespace fileguard
