// What both fuzz targets do with a site file: run it twice through
// tpeThiessenRun and abort when the outputs differ (nothing of one run may
// leak into the next), when a run does not return 0, or when the output is
// not structurally valid.
#ifndef THIESSEN_FUZZ_COMMON_H
#define THIESSEN_FUZZ_COMMON_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "thiessen.h"
#include "validate_output.h"

namespace fuzz {

// Scratch paths of this process, in TMPDIR or /tmp.
inline const std::string& scratch(bool output) {
    static const std::string base = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/thiessen-fuzz-" +
               std::to_string(getpid());
    }();
    static const std::string in = base + "-sites.txt", out = base + "-out.txt";
    return output ? out : in;
}

inline std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Reports a violation and aborts, which the fuzzer reports as a crash.
[[noreturn]] inline void violation(const std::string& why) {
    std::fprintf(stderr, "fuzz: %s\n", why.c_str());
    std::abort();
}

// One run on the scratch site file; returns the output file's bytes.
inline std::string runOnce() {
    std::remove(scratch(true).c_str());
    int result = tpeThiessenRun(scratch(false).c_str(), scratch(true).c_str());
    if (result != 0) violation("result " + std::to_string(result) + " on a writable output");
    return readAll(scratch(true));
}

inline void runAndCheck(const std::string& siteFile) {
    {
        std::ofstream f(scratch(false), std::ios::binary | std::ios::trunc);
        f << siteFile;
        if (!f) violation("cannot write the scratch site file");
    }
    std::string first = runOnce();
    std::string second = runOnce();
    if (first != second) violation("two runs of one site file wrote different outputs");
    validate::Report r = validate::checkOutput(first, validate::inputFacts(siteFile));
    if (!r.ok) violation("invalid output: " + r.why);
}

}  // namespace fuzz

#endif
