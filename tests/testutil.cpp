/*
 * Turns site text held in memory into a run of the library, which takes file paths. The text goes
 * into a numbered input file in a folder named after the process id, the run writes a second file
 * beside it, and that file is read back as a string. Both overloads of runOn share this path and
 * differ only in whose run they use.
 */
#include "testutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "thiessen.h"
#include "run/run.h"

namespace testutil {

const std::string& scratchDir() {
    // The static initializer makes both folders once; a mkdir that finds its folder already there
    // changes nothing.
    static const std::string dir = [] {
        std::string base = THIESSEN_BINARY_DIR "/scratch";
        mkdir(base.c_str(), 0755);
        std::string d = base + "/p" + std::to_string(getpid());
        mkdir(d.c_str(), 0755);
        return d;
    }();
    return dir;
}

std::string scratchPath(const std::string& name) { return scratchDir() + "/" + name; }

std::string writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
    return path;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

namespace {

// Runs on text with run (the entry point's own when none).
std::string runWith(tpe::Run* run, const std::string& text, int* result) {
    // Shared by both overloads and atomic, so concurrent calls get different file names.
    static std::atomic<int> counter{0};
    int k = ++counter;
    std::string in = scratchPath("in" + std::to_string(k) + ".txt");
    std::string out = scratchPath("out" + std::to_string(k) + ".txt");
    writeFile(in, text);
    int r = run != nullptr ? tpe::runFiles(*run, in.c_str(), out.c_str())
                           : tpeThiessenRun(in.c_str(), out.c_str());
    if (result != nullptr) *result = r;
    std::string got = readFile(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return got;
}

}  // namespace

std::string runOn(const std::string& text, int* result) { return runWith(nullptr, text, result); }

std::string runOn(tpe::Run& run, const std::string& text, int* result) { return runWith(&run, text, result); }

std::string fixture(const std::string& name) { return std::string(THIESSEN_FIXTURES) + "/" + name; }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        // A last line without a line feed still counts, while a final line feed adds no empty
        // line: "a\n\nb" and "a\n\nb\n" both give "a", "", "b".
        if (lf == std::string::npos) lf = text.size();
        out.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return out;
}

}  // namespace testutil
