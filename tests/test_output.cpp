// Whole output files of small runs, worked out by hand from the rules of the
// clip window, the clipping and the hull-site list; the hull sections of
// larger runs; and the runs whose files cannot be opened.
#include <gtest/gtest.h>

#include "run/run.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "output/output.h"
#include "input/sitefile.h"
#include "defs.h"
#include "sweep/sweep.h"
#include "testutil.h"
#include "thiessen.h"

namespace {

// Runs text and expects the result 0.
std::string run(const std::string& text) {
    int result = -1;
    std::string out = testutil::runOn(text, &result);
    EXPECT_EQ(result, 0);
    return out;
}

// Repeats s n times.
std::string times(int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The hull-id lines at the end of an output; fails if an edge line (one
// with tabs) follows a hull-id line.
std::vector<std::string> hullSection(const std::string& out) {
    std::vector<std::string> hull;
    for (const std::string& line : testutil::lines(out)) {
        if (line.find('\t') == std::string::npos) {
            hull.push_back(line);
        } else {
            EXPECT_TRUE(hull.empty()) << "edge line after the hull section: " << line;
        }
    }
    return hull;
}

// Site lines "id x y" for the given points, ids given alongside.
std::string siteLines(const std::vector<std::pair<int, std::pair<int, int>>>& sites) {
    std::string s;
    for (const auto& p : sites)
        s += std::to_string(p.first) + " " + std::to_string(p.second.first) + " " +
             std::to_string(p.second.second) + "\n";
    return s;
}

class Output : public ::testing::Test {
  protected:
    // The run of the tests that look at the output's state; whole runs go
    // through the entry point.
    tpe::Run r;
    tpe::Output& O = r.output;

    // Each test starts from the buffer factor it found and leaves it.
    void SetUp() override { saved = tpe::persistentAreaBuffer(); }
    void TearDown() override { tpe::exchangeAreaBuffer(0, saved); }
    double saved = 0;
};

TEST_F(Output, ThreeSiteRun) {
    EXPECT_EQ(run("0 10 0 0 0\n1 0 0\n2 10 0\n3 5 10\n"),
              "1\t-22.000000\t17.250000\n"
              "3\t-22.000000\t17.250000\n"
              "1\t5.000000\t3.750000\n"
              "3\t5.000000\t3.750000\n"
              "2\t5.000000\t3.750000\n"
              "3\t5.000000\t3.750000\n"
              "2\t80.400000\t41.450000\n"
              "3\t80.400000\t41.450000\n"
              "1\t5.000000\t-22.000000\n"
              "2\t5.000000\t-22.000000\n"
              "1\t5.000000\t3.750000\n"
              "2\t5.000000\t3.750000\n"
              "1\n"
              "3\n"
              "2\n");
    EXPECT_EQ(tpe::persistentAreaBuffer(), 1.1);
}

TEST_F(Output, TwoSitesWriteTheirWholeLineTwiceInASquareWindow) {
    // The window -1..3 by -2..2 is square: no margin, whatever areaBuffer.
    const std::string group =
        "1\t1.000000\t-2.000000\n"
        "2\t1.000000\t-2.000000\n"
        "1\t1.000000\t2.000000\n"
        "2\t1.000000\t2.000000\n";
    for (double buffer : {2.0, 7.5, -3.0}) {
        tpe::exchangeAreaBuffer(0, buffer);
        EXPECT_EQ(run("1 -1 -2 3 2\n1 0 0\n2 2 0\n"), times(2, group) + "1\n2\n") << buffer;
        EXPECT_EQ(tpe::persistentAreaBuffer(), buffer) << "a boundary type 1 leaves the buffer";
    }
}

TEST_F(Output, CollinearSitesAreWrittenInNestedOrder) {
    // Buffer 0: k = 2. Horizontal sites x 0..3 give the window x -6..21,
    // y 0..0; the margin (27 - 0) * 1 / 2.5 = 10.8 on every side.
    auto lineX = [](int id, int k, const char* y) {  // x = k + 0.5
        return std::to_string(id) + "\t" + std::to_string(k) + ".500000\t" + y + "\n";
    };
    auto groupX = [&](int k) {
        return lineX(k + 1, k, "-10.800000") + lineX(k + 2, k, "-10.800000") + lineX(k + 1, k, "10.800000") +
               lineX(k + 2, k, "10.800000");
    };
    EXPECT_EQ(run("0 0 0 0 0\n4 3 0\n2 1 0\n1 0 0\n3 2 0\n"),
              groupX(0) + groupX(1) + groupX(2) + groupX(2) + groupX(1) + groupX(0) + "1\n2\n3\n4\n");

    auto lineY = [](int id, const char* x, int k) {  // y = k + 0.5
        return std::to_string(id) + "\t" + x + "\t" + std::to_string(k) + ".500000\n";
    };
    auto groupY = [&](int k) {
        return lineY(k + 1, "-10.800000", k) + lineY(k + 2, "-10.800000", k) + lineY(k + 1, "10.800000", k) +
               lineY(k + 2, "10.800000", k);
    };
    EXPECT_EQ(run("0 0 0 0 0\n4 0 3\n2 0 1\n1 0 0\n3 0 2\n"),
              groupY(0) + groupY(1) + groupY(2) + groupY(2) + groupY(1) + groupY(0) + "1\n2\n3\n4\n");
}

TEST_F(Output, UnitSquareWritesItsZeroLengthEdgeFirst) {
    // Window -2..7 both ways (square: no margin). The diagonal 1-4 has a = 1
    // and both ends at (0.5, 0.5); the rest run from there to the window.
    EXPECT_EQ(run("0 0 0 0 0\n1 0 0\n2 1 0\n3 0 1\n4 1 1\n"),
              "1\t0.500000\t0.500000\n"
              "4\t0.500000\t0.500000\n"
              "1\t0.500000\t0.500000\n"
              "4\t0.500000\t0.500000\n"
              "1\t-2.000000\t0.500000\n"
              "3\t-2.000000\t0.500000\n"
              "1\t0.500000\t0.500000\n"
              "3\t0.500000\t0.500000\n"
              "3\t0.500000\t0.500000\n"
              "4\t0.500000\t0.500000\n"
              "3\t0.500000\t7.000000\n"
              "4\t0.500000\t7.000000\n"
              "2\t0.500000\t0.500000\n"
              "4\t0.500000\t0.500000\n"
              "2\t7.000000\t0.500000\n"
              "4\t7.000000\t0.500000\n"
              "1\t0.500000\t-2.000000\n"
              "2\t0.500000\t-2.000000\n"
              "1\t0.500000\t0.500000\n"
              "2\t0.500000\t0.500000\n"
              "1\n"
              "3\n"
              "4\n"
              "2\n");
}

TEST_F(Output, ClipWindowAndClipping) {
    struct Case {
        const char* what;
        double buffer;
        const char* input;
        const char* group;  // written twice (a whole line), then ids 1 and 2
    };
    const Case cases[] = {
        {"10 by 4 with buffer 2: margin 4.8, vertical line x = 5", 2.0, "1 0 0 10 4\n1 4 2\n2 6 2\n",
         "1\t5.000000\t-4.800000\n2\t5.000000\t-4.800000\n1\t5.000000\t8.800000\n2\t5.000000\t8.800000\n"},
        {"10 by 4 with buffer 2: margin 4.8, horizontal line y = 2", 2.0, "1 0 0 10 4\n1 5 1\n2 5 3\n",
         "1\t-4.800000\t2.000000\n2\t-4.800000\t2.000000\n1\t14.800000\t2.000000\n2\t14.800000\t2.000000\n"},
        {"a = b = 1 takes the first form; x1 = 4 clamps to 3", 2.0, "1 -1 -2 3 2\n1 0 0\n2 2 2\n",
         "1\t3.000000\t-1.000000\n2\t3.000000\t-1.000000\n1\t0.000000\t2.000000\n2\t0.000000\t2.000000\n"},
        {"second form, y1 = 6.25 clamps to 4", 2.0, "1 -4 -4 4 4\n1 0 3\n2 1 5\n",
         "1\t0.500000\t4.000000\n2\t0.500000\t4.000000\n1\t4.000000\t2.250000\n2\t4.000000\t2.250000\n"},
        {"vertical line on the right bound", 2.0, "1 -4 -4 4 4\n1 2 0\n2 6 0\n",
         "1\t4.000000\t-4.000000\n2\t4.000000\t-4.000000\n1\t4.000000\t4.000000\n2\t4.000000\t4.000000\n"},
        {"vertical line left of the window: no lines, ids all the same", 2.0,
         "1 -4 -4 4 4\n1 -10 0\n2 -8 0\n", ""},
        // x from 2 down to -2: the line x = 0.75y meets y = -4 at x = -3 and
        // y = 4 at x = 3; the last three clamps fire, in order.
        {"inverted x range: x1 clamped to pxmin; x2 to pxmax, then to pxmin", 0.0,
         "1 2 -4 -2 4\n1 2 -1.5\n2 -2 1.5\n",
         "1\t2.000000\t2.666667\n2\t2.000000\t2.666667\n1\t2.000000\t2.666667\n2\t2.000000\t2.666667\n"},
    };
    for (const Case& k : cases) {
        tpe::exchangeAreaBuffer(0, k.buffer);
        EXPECT_EQ(run(k.input), times(2, k.group) + "1\n2\n") << k.what;
    }
}

TEST_F(Output, VertexOnOrOutsideTheWindowBounds) {
    // The triangle (0,0), (16,0), (8,2) has its vertex at (8,-15), where the
    // edges 1-3 (x = 4.25 - 0.25y) and 2-3 (x = 11.75 + 0.25y) start upward
    // and 1-2 (x = 8) downward. The windows are square: no margin.
    struct Case {
        const char* what;
        const char* header;
        std::string want;
    };
    const Case cases[] = {
        {"vertex below the window: 1-3 and 2-3 start at the bottom, 1-2 is rejected", "1 -4 -4 20 20\n",
         "1\t5.250000\t-4.000000\n3\t5.250000\t-4.000000\n1\t-0.750000\t20.000000\n3\t-0.750000\t20.000000\n"
         "2\t10.750000\t-4.000000\n3\t10.750000\t-4.000000\n2\t16.750000\t20.000000\n3\t16.750000\t20."
         "000000\n"},
        {"vertex on the top bound: an S1 there passes, each upward edge is a point", "1 -10 -40 15 -15\n",
         "1\t8.000000\t-15.000000\n3\t8.000000\t-15.000000\n1\t8.000000\t-15.000000\n3\t8.000000\t-15."
         "000000\n"
         "2\t8.000000\t-15.000000\n3\t8.000000\t-15.000000\n2\t8.000000\t-15.000000\n3\t8.000000\t-15."
         "000000\n"
         "1\t8.000000\t-40.000000\n2\t8.000000\t-40.000000\n1\t8.000000\t-15.000000\n2\t8.000000\t-15."
         "000000\n"},
        {"vertex on the bottom bound: an S2 there passes, 1-2 is a point", "1 -4 -15 21 10\n",
         "1\t8.000000\t-15.000000\n3\t8.000000\t-15.000000\n1\t1.750000\t10.000000\n3\t1.750000\t10.000000\n"
         "2\t8.000000\t-15.000000\n3\t8.000000\t-15.000000\n2\t14.250000\t10.000000\n3\t14.250000\t10."
         "000000\n"
         "1\t8.000000\t-15.000000\n2\t8.000000\t-15.000000\n1\t8.000000\t-15.000000\n2\t8.000000\t-15."
         "000000\n"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(run(std::string(k.header) + "1 0 0\n2 16 0\n3 8 2\n"), k.want + "1\n3\n2\n") << k.what;

    // The same mirrored in y = x, sites (0,0), (2,8), (0,16): the vertex
    // (-15, 8) lies left of the window and every edge takes the second form.
    // 2-3 (y = 11.75 + 0.25x) and 1-2 (y = 4.25 - 0.25x) start at the left
    // bound; 1-3 (y = 8) runs left from the vertex and is rejected.
    EXPECT_EQ(
        run("1 -4 -4 20 20\n1 0 0\n2 2 8\n3 0 16\n"),
        "2\t-4.000000\t10.750000\n3\t-4.000000\t10.750000\n2\t20.000000\t16.750000\n3\t20.000000\t16.750000\n"
        "1\t-4.000000\t5.250000\n2\t-4.000000\t5.250000\n1\t20.000000\t-0.750000\n2\t20.000000\t-0.750000\n"
        "1\n3\n2\n");
}

TEST_F(Output, NegativeBufferInvertsTheWindow) {
    // Buffer -125%: areaBuffer -0.25, k = -0.5. Sites x 0..16, y 0..2 give
    // the working window x 8..12, y 1..1.5, and the margin
    // (4 - 0.5) * -0.25 / 2.5 = -0.35: y runs from 1.35 down to 1.15. Every
    // edge has a = 1 and starts its walk at y1 >= 1.35 > pymax: rejected;
    // the hull ids remain.
    EXPECT_EQ(run("0 -125 0 0 0\n1 0 0\n2 16 0\n3 8 2\n"), "1\n3\n2\n");
    EXPECT_EQ(tpe::persistentAreaBuffer(), -0.25);
}

TEST_F(Output, GridHullRunsUpTheLeftSideFirst) {
    // Ids 1 + x + 3y on the 3 by 3 grid, written in a scrambled order.
    std::string text = "0 10 0 0 0\n";
    for (int i : {4, 8, 0, 6, 2, 7, 1, 5, 3}) {
        int x = i % 3, y = i / 3;
        text += std::to_string(1 + i) + " " + std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    std::string out = run(text);
    std::vector<std::string> want = {"1", "4", "7", "8", "9", "6", "3", "2"};
    EXPECT_EQ(hullSection(out), want);
}

TEST_F(Output, CircleHullRunsClockwiseFromTheLowestSite) {
    // Integer points on the circle of radius 5, without the top (0, 5),
    // with ids that do not follow the hull.
    const std::vector<std::pair<int, std::pair<int, int>>> clockwise = {
        {10, {0, -5}}, {3, {-3, -4}}, {7, {-4, -3}}, {1, {-5, 0}}, {11, {-4, 3}}, {5, {-3, 4}},
        {2, {3, 4}},   {9, {4, 3}},   {4, {5, 0}},   {8, {4, -3}}, {6, {3, -4}}};
    std::vector<std::pair<int, std::pair<int, int>>> fileOrder;
    std::vector<std::string> want;
    for (size_t i = 0; i < clockwise.size(); ++i) {
        fileOrder.push_back(clockwise[(i * 5) % clockwise.size()]);
        want.push_back(std::to_string(clockwise[i].first));
    }
    EXPECT_EQ(hullSection(run("0 10 0 0 0\n" + siteLines(fileOrder))), want);
}

// The hull-site list's count and capacity each time an edge reaches out_ep
// of the observed output.
std::vector<std::pair<int32_t, int32_t>>* capacitySeen;
const tpe::Output* observed;
// Observer: notes the list's count and capacity.
void recordCapacity(const tpe::Edge*) {
    capacitySeen->emplace_back(observed->bufferCount, observed->bufferCapacity);
}

TEST_F(Output, HundredFiftyHullSitesGrowTheListOnceByHalf) {
    // 150 points near an ellipse, rounded to integers, ids 1000 + k counter-
    // clockwise. The lowest y, -9998, is shared by k = 112 (x -419) and
    // k = 113 (x 419): bottomsite is k = 112, then k falls.
    std::vector<std::pair<int, std::pair<int, int>>> pts;
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 150; ++k) {
        double t = 2 * pi * k / 150;
        pts.push_back({1000 + k,
                       {static_cast<int>(std::lround(20000 * std::cos(t))),
                        static_cast<int>(std::lround(10000 * std::sin(t)))}});
    }
    // Every point a strict corner of the polygon they form, in this order.
    for (int k = 0; k < 150; ++k) {
        const auto& a = pts[static_cast<size_t>((k + 149) % 150)].second;
        const auto& b = pts[static_cast<size_t>(k)].second;
        const auto& c = pts[static_cast<size_t>((k + 1) % 150)].second;
        long long cross = static_cast<long long>(b.first - a.first) * (c.second - b.second) -
                          static_cast<long long>(b.second - a.second) * (c.first - b.first);
        ASSERT_GT(cross, 0) << k;
    }
    ASSERT_EQ(pts[112].second, std::make_pair(-419, -9998));
    ASSERT_EQ(pts[113].second, std::make_pair(419, -9998));
    std::vector<std::string> want;
    for (int k = 112; k >= 0; --k) want.push_back(std::to_string(1000 + k));
    for (int k = 149; k >= 113; --k) want.push_back(std::to_string(1000 + k));

    std::vector<std::pair<int32_t, int32_t>> seen;
    capacitySeen = &seen;
    observed = &O;
    O.out_ep_observer = recordCapacity;
    std::string out = testutil::runOn(r, "0 10 0 0 0\n" + siteLines(pts));
    EXPECT_EQ(hullSection(out), want);

    bool grown = false;
    for (const auto& s : seen) {
        EXPECT_EQ(s.second, s.first <= 100 ? 100 : 150) << "count " << s.first;
        if (s.first > 100) grown = true;
    }
    EXPECT_TRUE(grown);
}

// Fills the hull-site list with room for 100 ids and the given count.
void startList(tpe::Output& O, int32_t count) {
    O.initBufferPts();
    for (int32_t i = 0; i < count; ++i) O.bufferPts[O.bufferCount++] = 5000 + i;
}

// An edge that carries only its two ids.
tpe::Edge edgeOf(int32_t id0, int32_t id1) {
    tpe::Edge e{};
    e.regionIds[0] = id0;
    e.regionIds[1] = id1;
    return e;
}

TEST_F(Output, HullListAddsEachIdOnceAndGrowsBeforeTheSecondOfTwo) {
    startList(O, 99);
    tpe::Edge e = edgeOf(7, 8);
    O.getBufferPts(&e);
    EXPECT_EQ(O.bufferCount, 101);
    EXPECT_EQ(O.bufferCapacity, 150);
    EXPECT_EQ(O.bufferPts[98], 5098);
    EXPECT_EQ(O.bufferPts[99], 7);
    EXPECT_EQ(O.bufferPts[100], 8);
    O.getBufferPts(&e);  // an edge without ends comes twice
    EXPECT_EQ(O.bufferCount, 101);
    tpe::Edge same = edgeOf(9, 9);
    O.getBufferPts(&same);
    tpe::Edge old = edgeOf(5000, 8);
    O.getBufferPts(&old);
    EXPECT_EQ(O.bufferCount, 102);
    EXPECT_EQ(O.bufferPts[101], 9);
    for (int32_t i = 0; i < 99; ++i) ASSERT_EQ(O.bufferPts[i], 5000 + i);
    O.releaseBufferPts();
}

TEST_F(Output, HullListKeepsIdsAndOrderAcrossManyEnlargements) {
    // 10^5 ids through edges that share one id with the edge before (as the
    // final beach line's edges do), some ids coming back later: every new id
    // once, in the order of first appearance, the list enlarged by half each
    // time it is full.
    constexpr int32_t n = 100000;
    auto idOf = [](int32_t k) {
        return static_cast<int32_t>((static_cast<int64_t>(k) * 7919 + 13) % 1000003);
    };
    startList(O, 0);
    std::vector<int32_t> capacities{O.bufferCapacity};
    for (int32_t k = 0; k + 1 < n; ++k) {
        tpe::Edge e = edgeOf(idOf(k), idOf(k + 1));
        O.getBufferPts(&e);
        if (k % 7 == 0) {
            tpe::Edge back = edgeOf(idOf(k / 2), idOf(k));
            O.getBufferPts(&back);
        }
        if (O.bufferCapacity != capacities.back()) capacities.push_back(O.bufferCapacity);
    }
    ASSERT_EQ(O.bufferCount, n);
    for (int32_t k = 0; k < n; ++k) ASSERT_EQ(O.bufferPts[k], idOf(k)) << k;
    for (size_t i = 1; i < capacities.size(); ++i)
        EXPECT_EQ(capacities[i], capacities[i - 1] + capacities[i - 1] / 2) << i;
    EXPECT_EQ(capacities.size(), 19u);  // 100 to 147 169 in 18 steps
    O.releaseBufferPts();
}

// A stand-in for realloc that refuses blocks above a size and logs the id
// counts asked for.
size_t hullReallocLimit;
std::vector<size_t>* hullReallocAsked;
void* limitedHullRealloc(void* p, size_t bytes) {
    hullReallocAsked->push_back(bytes / sizeof(int32_t));
    return bytes > hullReallocLimit ? nullptr : std::realloc(p, bytes);
}

TEST_F(Output, HullListFallsBackToSmallerStepsBeforeGivingUp) {
    struct Case {
        size_t limitIds;  // the largest block the stand-in grants
        bool grown;
        int32_t capacity;
        std::vector<size_t> asked;
    };
    const Case cases[] = {
        {100000, true, 150, {150}},
        {130, true, 125, {150, 125}},
        {101, true, 101, {150, 125, 112, 106, 103, 101}},
        {100, false, 100, {150, 125, 112, 106, 103, 101}},
    };
    for (const Case& c : cases) {
        startList(O, 100);
        std::vector<size_t> asked;
        hullReallocAsked = &asked;
        hullReallocLimit = c.limitIds * sizeof(int32_t);
        EXPECT_EQ(O.growBufferPts(limitedHullRealloc), c.grown) << c.limitIds;
        EXPECT_EQ(O.bufferCapacity, c.capacity) << c.limitIds;
        EXPECT_EQ(asked, c.asked) << c.limitIds;
        for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(O.bufferPts[i], 5000 + i);
        // The list still finds and keeps what it held.
        tpe::Edge e = edgeOf(5042, 5099);
        if (c.grown) O.getBufferPts(&e);
        EXPECT_EQ(O.bufferCount, 100);
        O.releaseBufferPts();
    }
}

TEST_F(Output, MissingOutputFolderCreatesNothingAndReadsNothing) {
    std::string in =
        testutil::writeFile(testutil::scratchPath("in-nofolder.txt"), "0 50 0 0 0\n1 0 0\n2 2 0\n");
    std::string out = testutil::scratchPath("no-such-folder/out.txt");
    tpe::exchangeAreaBuffer(0, 3.25);
    EXPECT_EQ(tpeThiessenRun(in.c_str(), out.c_str()), 0);
    EXPECT_FALSE(testutil::fileExists(out));
    EXPECT_EQ(tpe::persistentAreaBuffer(), 3.25) << "the site file was read";
}

TEST_F(Output, MissingInputLeavesAnEmptyOutput) {
    std::string out = testutil::writeFile(testutil::scratchPath("out-noinput.txt"), "left over\n");
    std::string in = testutil::scratchPath("no-such-input.txt");
    tpe::exchangeAreaBuffer(0, 3.25);
    EXPECT_EQ(tpeThiessenRun(in.c_str(), out.c_str()), 0);
    ASSERT_TRUE(testutil::fileExists(out));
    EXPECT_EQ(testutil::readFile(out), "");
    EXPECT_EQ(tpe::persistentAreaBuffer(), 3.25);
}

}  // namespace
