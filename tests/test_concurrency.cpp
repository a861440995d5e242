// Concurrent callers: eight threads run at once on different site files of
// boundary type 0, round after round; every output must be byte-identical
// to a single-threaded run of the same file. (A run of boundary type 1
// depends on the buffer factor of the run before it, so its output would
// depend on the order in which the threads got the lock.)
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
