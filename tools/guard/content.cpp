// Reading a file as a site file or as a run's output, for the output checks.
#include "guard/content.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cells/runoutput.h"
#include "input/header.h"

namespace fileguard {

namespace {

// True for a line of a run's output as the run writes it: "ID<tab>X<tab>Y"
// or "ID", with an optional carriage return (Windows line ends).
bool isOutputLine(const char* p, const char* end) {
    if (end > p && end[-1] == '\r') --end;
    return cells::scanOutputLine(p, end, cells::Layout::AsWritten).kind != cells::OutputLine::Other;
}

// True when line is a header that the reader takes (after an optional
// UTF-8 byte-order mark, as the reader skips it).
bool isHeaderLine(const std::string& line) {
    const char* p = line.data();
    const char* end = p + line.size();
    if (line.size() >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    tpe::Header h;
    return tpe::scanHeader(p, end, &h) == tpe::HeaderOk;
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
