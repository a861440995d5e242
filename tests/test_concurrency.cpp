// Concurrent callers: eight threads run at once on different site files of
// boundary type 0, round after round; every output must be byte-identical
// to a single-threaded run of the same file. Runs of boundary type 1 among
// them clip with the buffer factor of some type-0 header taken before, and
// nothing else. The host-side reader leaves the factor alone.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run/hostread.h"
#include "run/run.h"
#include "testutil.h"
#include "thiessen.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 12;

// A site file of boundary type 0 with n sites from a fixed sequence; the
// percentage differs per file, so each run sets its own buffer factor.
std::string siteFile(int n, int percent, uint32_t seed) {
    std::string text = "0 " + std::to_string(percent) + " 0 0 0\n";
    char line[80];
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        double x = (seed >> 8) % 100000 / 100.0;
        seed = seed * 1664525u + 1013904223u;
        double y = (seed >> 8) % 100000 / 100.0;
        std::snprintf(line, sizeof line, "%d %.2f %.2f\n", i + 1, x, y);
        text += line;
    }
    return text;
}

// Holds every thread at the start line until all are there.
class StartLine {
  public:
    explicit StartLine(int n) : waiting_(n) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(m_);
        if (--waiting_ == 0)
            cv_.notify_all();
        else
            cv_.wait(lock, [this] { return waiting_ == 0; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    int waiting_;
};

TEST(Concurrency, EightThreadsGetTheSingleThreadedOutputs) {
    const int sizes[kThreads] = {2, 3, 17, 60, 150, 400, 1000, 2500};
    std::vector<std::string> inputs, expected;
    for (int t = 0; t < kThreads; ++t) {
        std::string in = testutil::scratchPath("conc-in" + std::to_string(t) + ".txt");
        testutil::writeFile(in, siteFile(sizes[t], 5 * t - 10, 77u + t));
        inputs.push_back(in);
        std::string out = testutil::scratchPath("conc-ref" + std::to_string(t) + ".txt");
        ASSERT_EQ(tpeThiessenRun(in.c_str(), out.c_str()), 0);
        expected.push_back(testutil::readFile(out));
        ASSERT_FALSE(expected.back().empty());
    }

    std::atomic<int> mismatches{0}, failures{0};
    for (int round = 0; round < kRounds; ++round) {
        StartLine start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Each round pairs the threads with other files.
            int f = (t + round) % kThreads;
            threads.emplace_back([&, t, f] {
                std::string out = testutil::scratchPath("conc-out" + std::to_string(t) + ".txt");
                start.arriveAndWait();
                if (tpeThiessenRun(inputs[f].c_str(), out.c_str()) != 0) ++failures;
                if (testutil::readFile(out) != expected[f]) ++mismatches;
            });
        }
        for (std::thread& th : threads) th.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0) << "of " << kThreads * kRounds << " concurrent runs";
}

// Type-1 runs overlapping type-0 runs of two percentages: each type-1
// output is the output of one of the factors its run could have taken (the
// one held before the round, or one of the two), whole.
TEST(Concurrency, TypeOneRunsAmongTypeZeroRunsClipWithOneHeldFactor) {
    const int percents[2] = {-40, 150};
    std::string zero[2];
    for (int k = 0; k < 2; ++k)
        zero[k] = testutil::writeFile(testutil::scratchPath("mix-zero" + std::to_string(k) + ".txt"),
                                      siteFile(800, percents[k], 5u + k));
    // A window that is far from square, so the factor moves the clip.
    std::string text = "1 0 0 1000 300\n";
    char line[80];
    uint32_t seed = 99;
    for (int i = 0; i < 800; ++i) {
        seed = seed * 1664525u + 1013904223u;
        double x = (seed >> 8) % 100000 / 100.0;
        seed = seed * 1664525u + 1013904223u;
        double y = (seed >> 8) % 30000 / 100.0;
        std::snprintf(line, sizeof line, "%d %.2f %.2f\n", i + 1, x, y);
        text += line;
    }
    std::string one = testutil::writeFile(testutil::scratchPath("mix-one.txt"), text);
    // The output of the type-1 file after a run of each type-0 file.
    std::string after[2];
    for (int k = 0; k < 2; ++k) {
        std::string out = testutil::scratchPath("mix-ref.txt");
        ASSERT_EQ(tpeThiessenRun(zero[k].c_str(), out.c_str()), 0);
        ASSERT_EQ(tpeThiessenRun(one.c_str(), out.c_str()), 0);
        after[k] = testutil::readFile(out);
    }
    ASSERT_NE(after[0], after[1]) << "the factor must show in the output";

    std::atomic<int> failures{0}, strangers{0}, seen[2] = {{0}, {0}};
    for (int round = 0; round < kRounds; ++round) {
        StartLine start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::string out = testutil::scratchPath("mix-out" + std::to_string(t) + ".txt");
                const std::string& in = t % 2 == 0 ? one : zero[(t / 2 + round) % 2];
                start.arriveAndWait();
                if (tpeThiessenRun(in.c_str(), out.c_str()) != 0) ++failures;
                if (t % 2 != 0) return;
                std::string got = testutil::readFile(out);
                if (got == after[0])
                    ++seen[0];
                else if (got == after[1])
                    ++seen[1];
                else
                    ++strangers;
            });
        }
        for (std::thread& th : threads) th.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(strangers.load(), 0) << "type-1 outputs of no factor a type-0 header set";
    EXPECT_EQ(seen[0] + seen[1], kRounds * kThreads / 2);
}

// The host-side reader takes a site file of boundary type 0 without setting
// the factor that persists: a type-1 run after it in the same process writes
// what it writes in a fresh process.
TEST(Concurrency, TheHostReaderLeavesTheBufferFactorAlone) {
    std::string zero = testutil::writeFile(testutil::scratchPath("reader-zero.txt"), "0 50\n1 0 0\n2 1 1\n");
    std::string one =
        testutil::writeFile(testutil::scratchPath("reader-one.txt"), "1 0 0 10 4\n1 2 2\n2 8 2\n");
    std::string fresh = testutil::scratchPath("reader-fresh.out");
    std::string cmd = std::string("'") + THIESSEN_MULTIRUN + "' '" + one + "' '" + fresh + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // This process as it starts (earlier tests may have run type-0 files).
    tpe::exchangeAreaBuffer(0, tpe::kInitialAreaBuffer);
    const double before = tpe::persistentAreaBuffer();
    tpe::SiteFile f;
    ASSERT_TRUE(tpe::readSiteFile(zero.c_str(), &f));
    EXPECT_EQ(f.boundaryType, 0);
    EXPECT_EQ(f.nsites, 2);
    EXPECT_EQ(tpe::persistentAreaBuffer(), before);
    std::string out = testutil::scratchPath("reader-one.out");
    ASSERT_EQ(tpeThiessenRun(one.c_str(), out.c_str()), 0);
    EXPECT_EQ(testutil::readFile(out), testutil::readFile(fresh));
}

}  // namespace
