// Soak: 10,000 runs in one process over varied small inputs, failed runs
// included. Every output must equal the first output of the same file, and
// resident memory after the last run must stay within a small bound of
// that after the first hundred, so a host that calls many times does not
// grow.
#include <gtest/gtest.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "testutil.h"
#include "thiessen.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

#if defined(SOAK_UNDER_ASAN)
// AddressSanitizer's quarantine grows resident memory by design, and its
// runs are slower: fewer runs, no bound on resident memory.
constexpr int kRuns = 4000;
constexpr bool kCheckResident = false;
#else
constexpr int kRuns = 10000;
constexpr bool kCheckResident = true;
#endif
constexpr long kResidentSlack = 2L << 20;

// Resident memory of this process in bytes.
// Resident memory after the allocator has given its free memory back to the
// system: what stays is what is still allocated. (The C library keeps freed
// memory at the top of its heap by thresholds that adapt to earlier
// allocations, which would show as growth without any leak.)
long residentBytes() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return -1;
    int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

// A fixed pseudo-random sequence in [0, 1).
struct Sequence {
    uint32_t s;
    double next() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    }
};

// Site lines with ids from 1 for the given points.
std::string siteLines(const std::vector<std::pair<double, double>>& pts) {
    std::string text;
    char line[96];
    for (size_t i = 0; i < pts.size(); ++i) {
        std::snprintf(line, sizeof line, "%zu %.7g %.7g\n", i + 1, pts[i].first, pts[i].second);
        text += line;
    }
    return text;
}

std::vector<std::pair<double, double>> randomPoints(int n, double scale, uint32_t seed) {
    Sequence q{seed};
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < n; ++i) {
        double x = q.next() * scale;
        pts.push_back({x, q.next() * scale});
    }
    return pts;
}

// The varied inputs. Every boundary-type-0 file has percentage 10, so the
// type 1 file's output does not depend on which file ran before it.
std::vector<std::string> inputs() {
    std::vector<std::pair<double, double>> grid, line, dups, circle, big;
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) grid.push_back({i, j});
    for (int i = 0; i < 30; ++i) line.push_back({i * 0.5, i * 0.25});
    for (int i = 0; i < 60; ++i) dups.push_back({i % 5, (i % 5) * (i % 5)});
    for (int k = 0; k < 150; ++k)
        circle.push_back({50 * std::cos(k * 0.0418879), 50 * std::sin(k * 0.0418879)});
    std::string junk = "0 10\n\nword\n1,2,3\n" + siteLines(randomPoints(20, 10, 5)) + "7 1\n8 1e39 2\n";
    return {
        "0 10\n" + siteLines(randomPoints(40, 100, 1)),
        "0 10\n" + siteLines(grid),
        "0 10\n" + siteLines(line),
        "1 -5 -5 105 105\n" + siteLines(randomPoints(25, 100, 2)),
        "0 10\n" + siteLines(dups),
        "0 10\n" + siteLines(circle),
        junk,
        "x 10\n" + siteLines(randomPoints(10, 1, 3)),  // rejected header
        "0 10\n" + siteLines(randomPoints(200, 1000, 4)),
        "0 10\n1 0 0\n2 1 1\n",
        "0 10\n" + siteLines(randomPoints(30, 1e30, 6)),
        "0 10\n" + siteLines(randomPoints(4500, 500, 7)),  // grows the site array
    };
}

TEST(Soak, ManyRunsNeitherChangeOutputsNorGrow) {
    std::vector<std::string> texts = inputs();
    const size_t bigInput = texts.size() - 1;
    const size_t manySites = 8;  // 200 sites: more output than one write
    std::vector<std::string> paths;
    for (size_t k = 0; k < texts.size(); ++k)
        paths.push_back(
            testutil::writeFile(testutil::scratchPath("soak" + std::to_string(k) + ".txt"), texts[k]));
    paths.push_back(testutil::scratchPath("soak-no-such-file.txt"));

    std::string out = testutil::scratchPath("soak-out.txt");
    std::vector<std::string> expected;
    for (const std::string& in : paths) {
        ASSERT_EQ(tpeThiessenRun(in.c_str(), out.c_str()), 0);
        expected.push_back(testutil::readFile(out));
    }
    ASSERT_FALSE(expected[bigInput].empty());
    const bool deviceFull = access("/dev/full", W_OK) == 0;
    std::vector<size_t> small;
    for (size_t k = 0; k < paths.size(); ++k)
        if (k != bigInput) small.push_back(k);

    long residentAt100 = 0;
    int mismatches = 0, wrongResults = 0;
    std::string firstMismatch;
    auto start = std::chrono::steady_clock::now();
    for (int run = 1; run <= kRuns; ++run) {
        // The large file now and then; a run whose output cannot be written
        // now and then (its memory must be released too); otherwise the
        // small inputs in turn.
        size_t k = run % 500 == 50 ? bigInput : small[static_cast<size_t>(run) % small.size()];
        if (deviceFull && run % 97 == 13) {
            if (tpeThiessenRun(paths[manySites].c_str(), "/dev/full") != 1) ++wrongResults;
        } else {
            // A fresh file each time: on some file systems emptying a file
            // that holds data forces it to disk on close, which is slow.
            std::remove(out.c_str());
            if (tpeThiessenRun(paths[k].c_str(), out.c_str()) != 0) ++wrongResults;
            if (testutil::readFile(out) != expected[k] && mismatches++ == 0)
                firstMismatch = "run " + std::to_string(run) + " on input " + std::to_string(k);
        }
        if (run == 100) residentAt100 = residentBytes();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long residentAtEnd = residentBytes();

    EXPECT_EQ(wrongResults, 0);
    EXPECT_EQ(mismatches, 0) << "first: " << firstMismatch;
    std::printf("soak: %d runs in %.1f s; resident %ld KiB after run 100, %ld KiB after the last\n", kRuns,
                seconds, residentAt100 >> 10, residentAtEnd >> 10);
    if (kCheckResident) {
        ASSERT_GT(residentAt100, 0);
        EXPECT_LE(residentAtEnd, residentAt100 + kResidentSlack);
    }
}

}  // namespace
