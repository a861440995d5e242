// The writer threads: a run that clips, formats and writes its edges on
// threads of its own (one to three formatting threads taking the ring in
// blocks, or one thread taking the records one by one for an edge writer of
// its own) writes the same bytes as a run that does it all on the caller's
// thread, whatever the size of the ring between them (a ring of two records
// makes the sweep wait for room at almost every edge, and blocks of one
// record); and memory exhaustion or a write failure on a writer ends the run
// as it would on the caller's thread: result 1, an empty file, the same
// message.
#include <gtest/gtest.h>

#include "run/run.h"
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "thiessen.h"
#include "defs.h"
#include "output/output.h"
#include "testutil.h"

namespace {

using testutil::readFile;
using testutil::scratchPath;
using testutil::writeFile;

// Each test makes its runs on a run of its own, with its thread settings
// and edge writer.
class WriterThread : public ::testing::Test {
  protected:
    tpe::Run run;
    tpe::Output& O = run.output;
};

std::string uniformSites(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1000.0f);
    std::string s = "0 10 0 0 0\n";
    for (int i = 0; i < n; ++i)
        s += std::to_string(i + 1) + " " + std::to_string(u(rng)) + " " + std::to_string(u(rng)) + "\n";
    return s;
}

// Integer grid: many equal priorities and four sites on one circle.
std::string gridSites(int side) {
    std::string s = "1 -5 -5 100 100\n";
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            s += std::to_string(y * side + x) + " " + std::to_string(x) + " " + std::to_string(y) + "\n";
    return s;
}

// Sites on one line: only whole-line edges, written by the final pass.
std::string lineSites(int n) {
    std::string s = "0 10 0 0 0\n";
    for (int i = 0; i < n; ++i) s += std::to_string(i) + " " + std::to_string(3 * i) + " 7\n";
    return s;
}

struct Result {
    int code;
    std::string out;
    std::string err;
};

// One run with the given thread policy; stderr is caught in a file.
Result runWith(tpe::Run& run, const std::string& sites, int policy, uint32_t ring = 1u << 16,
               const char* outPath = nullptr, int formatThreads = 0) {
    static int count = 0;
    std::string tag = std::to_string(++count);
    std::string in = writeFile(scratchPath("wt" + tag + ".txt"), sites);
    std::string out = outPath != nullptr ? outPath : scratchPath("wt" + tag + ".out");
    std::string err = scratchPath("wt" + tag + ".err");
    run.output.outThreadPolicy = policy;
    run.output.outRingRecords = ring;
    run.output.outFormatThreads = formatThreads;
    fflush(stderr);
    int saved = dup(2);
    FILE* e = fopen(err.c_str(), "w");
    dup2(fileno(e), 2);
    int code = tpe::runFiles(run, in.c_str(), out.c_str());
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(e);
    Result r{code, outPath != nullptr ? std::string() : readFile(out), readFile(err)};
    return r;
}

TEST_F(WriterThread, WritesTheSameBytesAsOneThread) {
    struct Case {
        const char* name;
        std::string sites;
    };
    const std::vector<Case> cases = {
        {"uniform 3000", uniformSites(3000, 7)},
        {"uniform 30000", uniformSites(30000, 11)},
        {"grid 60x60", gridSites(60)},
        {"one line of 500", lineSites(500)},
        {"three sites", "0 10\n1 0 0\n2 10 0\n3 5 10\n"},
        {"no sites", "0 10\n"},
    };
    for (const Case& c : cases) {
        Result one = runWith(run, c.sites, -1);
        ASSERT_EQ(one.code, 0) << c.name;
        for (int threads : {1, 2, 3}) {
            for (uint32_t ring : {2u, 256u, 1u << 14, 1u << 16}) {
                Result two = runWith(run, c.sites, 1, ring, nullptr, threads);
                EXPECT_EQ(two.code, 0) << c.name << ", ring " << ring << ", " << threads << " threads";
                EXPECT_TRUE(two.out == one.out)
                    << c.name << ", ring " << ring << ", " << threads << " threads: the outputs differ";
                EXPECT_EQ(two.err, "") << c.name;
            }
        }
    }
}

// An edge writer that runs out of memory at its failAt-th edge.
int edgesSeen;
int failAt;
void failingWriter(tpe::Output& out, tpe::Edge* e) {
    if (++edgesSeen == failAt) throw tpe::OutOfMemory{};
    out.clip_line(e);
}

TEST_F(WriterThread, MemoryExhaustionOnTheWriterEndsTheRunAsOnOneThread) {
    const std::string sites = uniformSites(20000, 3);
    edgesSeen = 0;
    failAt = 0;
    O.out_ep_writer = failingWriter;
    ASSERT_EQ(runWith(run, sites, -1).code, 0);
    const int total = edgesSeen;
    // Early, in the middle (edges still in the ring behind it) and in the
    // final pass over the beach line.
    for (int at : {1, 700, total / 2, total - 3}) {
        std::vector<Result> results;
        for (int policy : {-1, 1}) {
            edgesSeen = 0;
            failAt = at;
            O.out_ep_writer = failingWriter;
            results.push_back(runWith(run, sites, policy));
            O.out_ep_writer = nullptr;
            ASSERT_GE(edgesSeen, at) << "the run has fewer edges than " << at;
        }
        const Result& one = results[0];
        const Result& two = results[1];
        EXPECT_EQ(one.code, 1) << at;
        EXPECT_EQ(one.out, "") << at;
        EXPECT_EQ(one.err.rfind("Insufficient memory processing site ", 0), 0u) << one.err;
        EXPECT_EQ(two.code, one.code) << at;
        EXPECT_EQ(two.out, one.out) << at;
        EXPECT_EQ(two.err, one.err) << at;
    }
    // A later run in the same process is whole again.
    Result again = runWith(run, sites, 1);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.out, runWith(run, sites, -1).out);
}

// Edges at which a formatting thread runs out of memory (numbered from 0).
std::vector<uint64_t> faultAt;
void formatFault(uint64_t edge) {
    for (uint64_t at : faultAt)
        if (edge == at) throw tpe::OutOfMemory{};
}

TEST_F(WriterThread, MemoryExhaustionOnAFormattingThreadEndsTheRunAsOnOneThread) {
    const std::string sites = uniformSites(20000, 3);
    edgesSeen = 0;
    failAt = 0;
    O.out_ep_writer = failingWriter;
    ASSERT_EQ(runWith(run, sites, -1).code, 0);
    O.out_ep_writer = nullptr;
    const uint64_t total = static_cast<uint64_t>(edgesSeen);
    // One failure early, in the middle and in the final pass; and two: the
    // last edge of the third block and the second edge of the fourth. The
    // fourth block is always handed over before the sweep stops (the sweep
    // looks for a failure only where it publishes, and the third block's
    // failure comes after the third block is whole), and with two threads
    // it may be formatted first; the run names the site of the earlier
    // failure, as the caller's thread would. Blocks are an eighth of the
    // ring, 8192 records at most.
    for (uint32_t ring : {256u, 1u << 16}) {
        const uint64_t block = std::min<uint64_t>(ring / 8, 8192);
        const std::vector<std::vector<uint64_t>> failures = {
            {0}, {700}, {total / 2}, {total - 3}, {3 * block + 1, 3 * block - 1}};
        for (const std::vector<uint64_t>& at : failures) {
            const uint64_t first = *std::min_element(at.begin(), at.end());
            edgesSeen = 0;
            failAt = static_cast<int>(first) + 1;
            O.out_ep_writer = failingWriter;
            const Result one = runWith(run, sites, -1);
            O.out_ep_writer = nullptr;
            ASSERT_EQ(one.code, 1) << first;
            ASSERT_EQ(one.err.rfind("Insufficient memory processing site ", 0), 0u) << one.err;
            for (int threads : {1, 2, 3}) {
                faultAt = at;
                O.formatFault = formatFault;
                const Result two = runWith(run, sites, 1, ring, nullptr, threads);
                O.formatFault = nullptr;
                EXPECT_EQ(two.code, 1) << first << ", " << threads << " threads, ring " << ring;
                EXPECT_EQ(two.out, "") << first << ", " << threads << " threads, ring " << ring;
                EXPECT_EQ(two.err, one.err) << first << ", " << threads << " threads, ring " << ring;
            }
        }
    }
    // A later run in the same process is whole again.
    Result again = runWith(run, sites, 1, 1u << 16, nullptr, 3);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.out, runWith(run, sites, -1).out);
}

TEST_F(WriterThread, WriteFailureOnTheWriterGivesOne) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const std::string sites = uniformSites(30000, 5);
    for (int threads : {1, 2, 3}) {
        Result r = runWith(run, sites, 1, 256, "/dev/full", threads);
        EXPECT_EQ(r.code, 1) << threads << " threads";
        EXPECT_EQ(r.err, "") << threads << " threads";
    }
    O.out_ep_writer = [](tpe::Output& out, tpe::Edge* e) { out.clip_line(e); };
    Result single = runWith(run, sites, 1, 256, "/dev/full");
    O.out_ep_writer = nullptr;
    EXPECT_EQ(single.code, 1) << "one writer thread";
    EXPECT_EQ(single.err, "") << "one writer thread";
}

}  // namespace
