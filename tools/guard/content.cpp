// Reading a file as a site file or as a run's output, for the output checks.
#include "guard/content.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fileguard {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [sign] digits, from p; the position after them, or nullptr.
const char* integerText(const char* p, const char* end) {
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const char* digits = p;
    while (p < end && isDigit(*p)) ++p;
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
    return p;
}

// True for a line of a run's output: "ID<tab>X<tab>Y" or "ID", with an
// optional carriage return (Windows line ends).
bool isOutputLine(const char* p, const char* end) {
    if (end > p && end[-1] == '\r') --end;
    const char* q = integerText(p, end);
    if (q == nullptr) return false;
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
    if (line.size() >= 3 && std::memcmp(line.data(), "\xEF\xBB\xBF", 3) == 0) line.erase(0, 3);
    const char* p = line.c_str();
    char* q = nullptr;
    errno = 0;
    long long type = std::strtoll(p, &q, 0);
    if (q == p) return false;
    int needed = type == 0 ? 1 : 4;
    p = q;
    for (int i = 0; i < needed; ++i) {
        std::strtod(p, &q);
        if (q == p) return false;
        p = q;
    }
    return true;
}

}  // namespace

bool readsAsSiteFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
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
        if (line.size() <= kOutputLineMax && isOutputLine(line.data(), line.data() + line.size()))
            outputLine = true;
        line.clear();
    };
    while (!outputLine && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        for (size_t i = 0; i < n && !outputLine; ++i) {
            char c = buf[i];
            if (c == '\n') {
                endLine();
                if (!headerOk) break;
                continue;
            }
            if (first && header.size() < kHeaderMax) header.push_back(c);
            if (line.size() <= kOutputLineMax) line.push_back(c);
        }
        if (!first && !headerOk) break;
    }
    if (!outputLine && (first || !line.empty())) endLine();
    std::fclose(f);
    return headerOk && !outputLine;
}

}  // namespace fileguard
