// Fuzz target: whole runs of tpeThiessenRun on arbitrary site-file bytes.
// Each input is written to a scratch site file and run twice; both outputs
// must be byte-identical (nothing of one run may leak into the next) and
// structurally valid. A violation aborts, which the fuzzer reports.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "thiessen.h"
#include "validate_output.h"

namespace {

// Scratch paths of this process, in TMPDIR or /tmp.
const std::string& scratch(bool output) {
    static const std::string base = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/thiessen-fuzz-" +
               std::to_string(getpid());
    }();
    static const std::string in = base + "-sites.txt", out = base + "-out.txt";
    return output ? out : in;
}

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Reports a violation and aborts.
[[noreturn]] void violation(const std::string& why) {
    std::fprintf(stderr, "fuzz_run: %s\n", why.c_str());
    std::abort();
}

// One run on the scratch site file; returns the output file's bytes.
std::string runOnce() {
    std::remove(scratch(true).c_str());
    int result = tpeThiessenRun(scratch(false).c_str(), scratch(true).c_str());
    if (result != 0) violation("result " + std::to_string(result) + " on a writable output");
    return readAll(scratch(true));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream f(scratch(false), std::ios::binary | std::ios::trunc);
        f << bytes;
        if (!f) violation("cannot write the scratch site file");
    }
    std::string first = runOnce();
    std::string second = runOnce();
    if (first != second) violation("two runs of one site file wrote different outputs");
    validate::Report r = validate::checkOutput(first, validate::inputFacts(bytes));
    if (!r.ok) violation("invalid output: " + r.why);
    return 0;
}
