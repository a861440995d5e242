// Degenerate geometry: grids, collinear and cocircular sites, duplicates,
// extreme magnitudes, and windows that miss, invert or flatten. Every run
// must end within a time bound, return 0 and write a structurally valid
// file; where the geometry fixes the hull sites, those are checked too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testutil.h"
#include "thiessen.h"
#include "validate_output.h"

namespace {

constexpr double kSecondsPerRun = 20.0;

struct Pt {
    float x, y;
};

// A site file: the header line, then one line per site with ids from 1,
// each coordinate printed so that it reads back as the same float.
std::string siteFile(const std::string& header, const std::vector<Pt>& pts) {
    std::string text = header + "\n";
    char line[96];
    for (size_t i = 0; i < pts.size(); ++i) {
        std::snprintf(line, sizeof line, "%zu %.9g %.9g\n", i + 1, pts[i].x, pts[i].y);
        text += line;
    }
    return text;
}

// An n-by-n square grid scaled by s, row by row from the bottom.
std::vector<Pt> squareGrid(int n, float s) {
    std::vector<Pt> pts;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) pts.push_back({i * s, j * s});
    return pts;
}

// Ids of the outer ring of squareGrid(n, ...), in the order the hull list
// runs: up the left side from the bottom-left corner, along the top, down
// the right side and back along the bottom.
std::vector<int32_t> gridRing(int n) {
    auto id = [n](int i, int j) { return static_cast<int32_t>(j * n + i + 1); };
    std::vector<int32_t> ring;
    for (int j = 0; j < n; ++j) ring.push_back(id(0, j));
    for (int i = 1; i < n; ++i) ring.push_back(id(i, n - 1));
    for (int j = n - 2; j >= 0; --j) ring.push_back(id(n - 1, j));
    for (int i = n - 2; i >= 1; --i) ring.push_back(id(i, 0));
    return ring;
}

std::vector<int32_t> allIds(size_t n) {
    std::vector<int32_t> ids;
    for (size_t i = 1; i <= n; ++i) ids.push_back(static_cast<int32_t>(i));
    return ids;
}

// Rows of sites, every other row shifted by half a step, rows sqrt(3)/2 apart.
std::vector<Pt> triangularGrid(int n, float s) {
    std::vector<Pt> pts;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) pts.push_back({(i + 0.5f * (j % 2)) * s, j * 0.8660254f * s});
    return pts;
}

std::vector<Pt> line(int n, float x0, float y0, float dx, float dy) {
    std::vector<Pt> pts;
    for (int k = 0; k < n; ++k) pts.push_back({x0 + k * dx, y0 + k * dy});
    return pts;
}

// The twelve integer points at distance 5 from the origin, and the origin.
std::vector<Pt> exactCircle() {
    return {{5, 0},   {4, 3},   {3, 4},  {0, 5},  {-3, 4}, {-4, 3}, {-5, 0},
            {-4, -3}, {-3, -4}, {0, -5}, {3, -4}, {4, -3}, {0, 0}};
}

std::vector<Pt> roundCircle(int n, double r) {
    std::vector<Pt> pts;
    for (int k = 0; k < n; ++k) {
        double t = 2 * 3.14159265358979323846 * k / n;
        pts.push_back({static_cast<float>(r * std::cos(t)), static_cast<float>(r * std::sin(t))});
    }
    return pts;
}

// 600 lines over three positions, cycling through them: the first three
// lines are the first at each position.
std::vector<Pt> manyDuplicates() {
    const Pt at[3] = {{0, 0}, {4, 1}, {1, 3}};
    std::vector<Pt> pts;
    for (int k = 0; k < 600; ++k) pts.push_back(at[k % 3]);
    return pts;
}

// Points of a small integer lattice, chosen by a fixed sequence: many
// collinear and cocircular sets and repeated positions.
std::vector<Pt> coarseLattice(int n, int side) {
    std::vector<Pt> pts;
    uint32_t s = 12345;
    for (int k = 0; k < n; ++k) {
        s = s * 1103515245u + 12345u;
        int x = static_cast<int>((s >> 8) % static_cast<uint32_t>(side));
        s = s * 1103515245u + 12345u;
        int y = static_cast<int>((s >> 8) % static_cast<uint32_t>(side));
        pts.push_back({static_cast<float>(x), static_cast<float>(y)});
    }
    return pts;
}

std::vector<Pt> scaled(std::vector<Pt> pts, float s) {
    for (Pt& p : pts) {
        p.x *= s;
        p.y *= s;
    }
    return pts;
}

std::vector<Pt> floatLimits() {
    const float m = 3.4028235e38f;  // the largest float
    return {{-m, -m}, {m, -m}, {-m, m}, {m, m}, {0, 0}, {3e38f, 1e38f}, {-1e38f, -3e38f}, {1, 1}};
}

std::vector<Pt> mixedMagnitudes() {
    return {{1e-30f, 0}, {0, 1e-30f}, {1e30f, 1e30f}, {-1e30f, 3}, {5, 5}, {1e-38f, 1e-38f}, {-2, 1e20f}};
}

// Outcome of one run in a child process.
struct Bounded {
    bool finished = false;  // ended within the bound
    bool exited = false;    // ended by returning, not by a signal
    int result = -1;        // tpeThiessenRun's result
    double seconds = 0;
};

// Runs tpeThiessenRun(in, out) in a child process, killed after limit seconds.
Bounded runBounded(const std::string& in, const std::string& out, double limit) {
    Bounded b;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) _exit(tpeThiessenRun(in.c_str(), out.c_str()));
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        b.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (done == pid) break;
        if (b.seconds > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return b;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    b.finished = true;
    b.exited = WIFEXITED(status);
    if (b.exited) b.result = WEXITSTATUS(status);
    return b;
}

struct Case {
    const char* name;
    std::string text;
    std::vector<int32_t> hull;  // expected hull ids; empty: not checked
    bool hullInOrder;           // hull must also be in exactly this order
};

std::vector<Case> cases() {
    // Powers of two keep the grid exact. Beyond about 2^60 the squared
    // distances of the event priorities (single precision) overflow, and
    // the diagram is no longer that of a grid; such scales are checked for
    // structure only, below.
    const float p50 = std::ldexp(1.0f, 50), m50 = std::ldexp(1.0f, -50);
    std::vector<Case> c;
    c.push_back({"square grid", siteFile("0 10", squareGrid(12, 1)), gridRing(12), true});
    c.push_back({"square grid times 2^50", siteFile("0 10", squareGrid(12, p50)), gridRing(12), true});
    c.push_back({"square grid times 2^-50", siteFile("0 10", squareGrid(12, m50)), gridRing(12), true});
    c.push_back({"square grid at 1e30", siteFile("0 10", squareGrid(12, 1e30f)), {}, false});
    c.push_back({"square grid at 1e-30", siteFile("0 10", squareGrid(12, 1e-30f)), {}, false});
    c.push_back({"triangular grid", siteFile("0 10", triangularGrid(12, 1)), {}, false});
    c.push_back({"triangular grid at 1e30", siteFile("0 10", triangularGrid(8, 1e30f)), {}, false});
    c.push_back({"collinear horizontal", siteFile("0 10", line(40, -3, 5, 1, 0)), allIds(40), false});
    c.push_back({"collinear vertical", siteFile("0 10", line(40, 2, -7, 0, 1)), allIds(40), false});
    c.push_back({"collinear diagonal", siteFile("0 10", line(40, 0, 0, 1, 1)), allIds(40), false});
    c.push_back({"collinear antidiagonal", siteFile("0 10", line(40, 0, 0, 1, -1)), allIds(40), false});
    c.push_back({"collinear steep", siteFile("0 10", line(40, 1, 2, 1, 3)), allIds(40), false});
    c.push_back({"cocircular exact", siteFile("0 10", exactCircle()), allIds(12), false});
    c.push_back({"cocircular rounded", siteFile("0 10", roundCircle(150, 1000)), allIds(150), false});
    c.push_back({"many duplicates", siteFile("0 10", manyDuplicates()), {1, 2, 3}, false});
    c.push_back({"all at one position", siteFile("0 10", std::vector<Pt>(50, Pt{3, -3})), {}, false});
    c.push_back({"coarse lattice", siteFile("0 10", coarseLattice(400, 12)), {}, false});
    c.push_back({"huge magnitudes", siteFile("0 10", scaled(coarseLattice(60, 9), 1e30f)), {}, false});
    c.push_back({"tiny magnitudes", siteFile("0 10", scaled(coarseLattice(60, 9), 1e-30f)), {}, false});
    c.push_back({"float32 limits", siteFile("0 10", floatLimits()), {}, false});
    c.push_back({"float32 limits, window given",
                 siteFile("1 -3.4e38 -3.4e38 3.4e38 3.4e38", floatLimits()),
                 {},
                 false});
    c.push_back({"mixed magnitudes", siteFile("0 10", mixedMagnitudes()), {}, false});
    c.push_back({"window misses every site", siteFile("1 1000 1000 2000 2000", squareGrid(4, 1)), gridRing(4),
                 false});
    c.push_back({"window misses, below left", siteFile("1 -9e30 -9e30 -8e30 -8e30", squareGrid(4, 1)),
                 gridRing(4), false});
    c.push_back({"inverted window", siteFile("1 10 10 -10 -10", squareGrid(5, 1)), gridRing(5), false});
    c.push_back({"inverted in x only", siteFile("1 10 -10 -10 10", squareGrid(5, 1)), gridRing(5), false});
    c.push_back({"inverted by negative buffer", siteFile("0 -250", squareGrid(5, 1)), gridRing(5), false});
    c.push_back({"window of width 0", siteFile("1 2 -10 2 10", squareGrid(5, 1)), gridRing(5), false});
    c.push_back({"window of height 0", siteFile("1 -10 2 10 2", squareGrid(5, 1)), gridRing(5), false});
    c.push_back({"window of one point", siteFile("1 0 0 0 0", squareGrid(5, 1)), gridRing(5), false});
    c.push_back({"width 0 from the sites", siteFile("0 -100", line(10, 4, 0, 0, 2)), allIds(10), false});
    c.push_back({"two sites sharing an id", "0 10\n7 0 0\n7 1 0\n", {7}, false});
    return c;
}

TEST(Degenerate, EveryRunEndsAndWritesAValidFile) {
    std::string in = testutil::scratchPath("degenerate-sites.txt");
    std::string out = testutil::scratchPath("degenerate-out.txt");
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        testutil::writeFile(in, c.text);
        std::remove(out.c_str());
        Bounded b = runBounded(in, out, kSecondsPerRun);
        ASSERT_TRUE(b.finished) << "still running after " << kSecondsPerRun << " s";
        ASSERT_TRUE(b.exited) << "the run ended by a signal";
        EXPECT_EQ(b.result, 0);

        validate::InputFacts facts = validate::inputFacts(c.text);
        std::string got = testutil::readFile(out);
        validate::Report r = validate::checkOutput(got, facts);
        EXPECT_TRUE(r.ok) << r.why;
        // The header is valid in every case, so two or more distinct sites
        // always leave open edges and hull ids.
        if (facts.distinct >= 2)
            EXPECT_FALSE(r.hullIds.empty());
        else
            EXPECT_EQ(got, "");

        if (c.hull.empty()) continue;
        std::vector<int32_t> hull = r.hullIds;
        std::vector<int32_t> want = c.hull;
        if (!c.hullInOrder) {
            std::sort(hull.begin(), hull.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(hull, want);
    }
}

}  // namespace
