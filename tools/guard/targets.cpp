// The output guard; the rules are described in guard/targets.h.
#include "guard/targets.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "guard/system.h"
#include "run/hostread.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace fileguard {

namespace {

const char* const kCompanionExtensions[] = {".shp", ".shx", ".dbf", ".prj",  ".cpg",    ".qix",
                                            ".sbn", ".sbx", ".qpj", ".csvt", ".aux.xml"};

// It follows links, so a link that leads nowhere counts as absent, as does a path that stat cannot
// reach.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool isRegular(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char may hold for bytes above 127.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The last component of path.
std::string nameOf(const std::string& path) {
    size_t i = path.size();
    while (i > 0 && !sys::isSeparator(path[i - 1])) --i;
    return path.substr(i);
}

// Whether a and b name one file: the same existing file, or (for a file not
// yet there, "m.csv" and "./m.csv") the same name in the same folder.
bool same(const std::string& a, const std::string& b) {
    if (a == b || tpe::sameFile(a.c_str(), b.c_str())) return true;
    // Reached when identity gave no match, as for a file not yet there. A path ending in a
    // separator has an empty name and matches nothing here.
    std::string na = nameOf(a);
    if (na.empty() || na != nameOf(b)) return false;
    std::string fa = folderOf(a), fb = folderOf(b);
    return fa == fb || tpe::sameFile(fa.c_str(), fb.c_str());
}

}  // namespace

std::string stemOf(const std::string& path) {
    size_t nameAt = path.size();
    while (nameAt > 0 && !sys::isSeparator(path[nameAt - 1])) --nameAt;
    // A dot at or before the start of the name is no extension: "a.b/c" and "d/.prj" come back
    // whole, while "d/g.aux.xml" gives "d/g.aux".
    size_t dot = path.find_last_of('.');
    return dot == std::string::npos || dot <= nameAt ? path : path.substr(0, dot);
}

std::vector<std::string> companionsOf(const std::string& path) {
    std::vector<std::string> found;
    std::string stem = stemOf(path);
    for (const char* ext : kCompanionExtensions)
        for (const std::string& e : {std::string(ext), upper(ext)}) {
            std::string c = stem + e;
            // The same() test keeps path itself out of its companions where "g.SHP" and "g.shp"
            // open one file.
            if (c != path && isRegular(c) && !same(c, path)) found.push_back(c);
        }
    return found;
}

std::string localFileOf(const std::string& path) {
    // An existing path wins over any reading of it as a prefix.
    if (exists(path)) return path;
    std::string p = path;
    const char* const prefixes[] = {"/vsizip/", "/vsigzip/", "/vsitar/", "/vsi7z/", "/vsirar/", "CSV:"};
    bool prefixed = false;
    for (const char* pre : prefixes) {
        std::string s(pre);
        // One prefix at most is removed: "/vsizip/a.zip/x.shp" becomes "a.zip/x.shp", and a
        // doubled slash after the prefix leaves an absolute path.
        if (p.compare(0, s.size(), s) == 0) {
            p = p.substr(s.size());
            prefixed = true;
            break;
        }
    }
    if (!prefixed) return "";
    if (p.compare(0, 1, "{") == 0) {  // /vsizip/{a.zip}/x.shp
        size_t close = p.find('}');
        if (close == std::string::npos) return "";
        p = p.substr(1, close - 1);
    }
    // The longest leading part that is a file: the archive.
    for (size_t cut = p.size(); cut > 0; cut = p.find_last_of('/', cut - 1)) {
        std::string head = p.substr(0, cut);
        if (isRegular(head)) return head;
        // When no slash is left, cut is npos, which still passes the loop condition. Without this
        // break the search would start again from the end and never finish.
        if (cut == std::string::npos || cut == 0) break;
    }
    return "";
}

std::string resolvedPath(const std::string& path) {
#if defined(_WIN32)
    return path;
#else
    struct stat st;
    // lstat looks at the link itself, where stat would report the file behind it. A missing path
    // is returned unchanged, so an empty result is left to mean a broken link.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* r = realpath(path.c_str(), nullptr);
    if (r == nullptr) return "";
    std::string resolved = r;
    // Given a null buffer, realpath allocates the result, so it must be freed here.
    std::free(r);
    return resolved;
#endif
}

// Call this for the files read before target() or extra(), which compare only with what is
// recorded by then.
void WritePlan::input(const std::string& path, const std::string& role) {
    std::string local = localFileOf(path);
    if (local.empty()) return;
    protected_.push_back({local, role});
    for (const std::string& c : companionsOf(local))
        protected_.push_back({c, "companion file", role + " " + local});
}

std::string WritePlan::notWritten(const std::string& path, const std::string& what) const {
    for (const std::string& w : writes_)
        if (same(w, path)) return what + " " + path + " is written by this command already (as " + w + ")";
    return "";
}

// Works on base, the file finally replaced, while messages keep the user's spelling. Files join
// writes_ only after every check has passed, so a refused target leaves the plan unchanged.
std::string WritePlan::target(const std::string& path, const std::vector<std::string>& companions) {
    std::string why = checkOutput(path, protected_);
    if (!why.empty()) return why;
    std::string base = path;
#if !defined(_WIN32)
    struct stat ls;
    if (lstat(path.c_str(), &ls) == 0) {
        if (S_ISLNK(ls.st_mode)) {
            base = resolvedPath(path);
            // A link to a pipe or a socket (/dev/stdout when standard output
            // is a pipe) has no path to resolve to; it is written in place.
            if (base.empty() && exists(path) && !isRegular(path)) base = path;
            if (base.empty() || !exists(base))
                return "the output " + path + " is a symbolic link that leads to no file";
        }
        struct stat st;
        if (stat(base.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (st.st_nlink > 1)
                return "the output " + path + " has " + std::to_string(st.st_nlink) +
                       " names (hard links); replacing it would part them, so it is not written";
            // The folder checked is the one that holds the link's target, because the rename
            // happens there and it may differ from the folder of path.
            std::string folder = folderOf(base);
            if (access(folder.c_str(), W_OK | X_OK) != 0)
                return "cannot write in the folder " + folder + " of " + base + ", which the output " + path +
                       " leads to: " + sys::reason(errno);
        }
    }
#endif
    // Comparing base rather than path catches two links that lead to one file.
    why = notWritten(base, "the output");
    if (!why.empty()) return why;
    // An existing regular file at base marks its companions as parts of an earlier output, so they
    // may be replaced without overwrite_.
    bool replacing = isRegular(base);
    std::vector<std::string> files{base};
    std::string stem = stemOf(base);
    for (const std::string& ext : companions) {
        std::string c = stem + ext;
        if (c == base) continue;
        // Both spellings are looked for on disk, "m.prj" and "m.PRJ" for a target "m.csv", but
        // only the first is planned as a write.
        for (const std::string& variant : {c, stemOf(base) + upper(ext)}) {
            if (!exists(variant)) continue;
            for (const Input& in : protected_)
                if (same(variant, in.path))
                    return "the output " + path + " would replace " + variant + ", " + named(in, variant) +
                           "; choose another name";
            struct stat st;
            if (stat(variant.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                return "the output " + path + " would replace " + variant + ", which is a directory";
            if (!replacing && !overwrite_)
                return "the output " + path + " would replace " + variant +
                       ", which belongs to no earlier output of that name; remove it, choose another name "
                       "or give --overwrite";
        }
        why = notWritten(c, "the file");
        if (!why.empty()) return why;
        files.push_back(c);
    }
    writes_.insert(writes_.end(), files.begin(), files.end());
    return "";
}

std::string WritePlan::extra(const std::string& path, const std::string& what) {
    std::string why = notWritten(path, what);
    if (!why.empty()) return why;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return what + " " + path + " is a directory";
        for (const Input& in : protected_)
            if (same(path, in.path))
                return what + " " + path + " is " + named(in, path) + "; writing it would destroy it";
        // Unlike target(), an existing file here always needs overwrite_, whatever stands beside
        // it.
        if (!overwrite_) return what + " " + path + " exists; it is replaced only with --overwrite";
#if !defined(_WIN32)
        // Renamed over, a link would become a file of its own and a file
        // with several names would part from the others: refused instead.
        struct stat ls;
        if (lstat(path.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode))
            return what + " " + path + " is a symbolic link (to " + resolvedPath(path) +
                   "); name the file itself";
        if (S_ISREG(st.st_mode) && st.st_nlink > 1)
            return what + " " + path + " has " + std::to_string(st.st_nlink) +
                   " names (hard links); replacing it would part them, so it is not written";
#endif
    }
    // The list is empty because an existing path was already compared with the protected files
    // above, with a message that uses what.
    std::vector<Input> none;
    why = checkOutput(path, none);
    // With overwrite_, the refusal of an existing site file is waived and every other one stands.
    // The test matches message text, so this phrase and the wording in checkOutput must change
    // together.
    if (!why.empty() && !(overwrite_ && why.find("reads as a site file") != std::string::npos)) return why;
    writes_.push_back(path);
    return "";
}

}  // namespace fileguard
