// The sweep as seen by the output: every edge that reaches out_ep, in order,
// with its number, its two ids and which ends it has; the run's size unit;
// and a large random run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "output/output.h"
#include "input/sitefile.h"
#include "defs.h"
#include "sweep/sweep.h"
#include "run/run.h"
#include "testutil.h"

namespace {

using tpe::Edge;
using tpe::Site;

// What the observer saw during one run.
struct Recorder {
    bool keepText = true;
    std::vector<std::string> edges;
    long calls = 0;
    long open = 0;  // edges that lacked an end
    int32_t sqrtNsites = -1, elHashsize = -1, pqHashsize = -1, bottomId = -1;
    bool interiorSlotsEmpty = true;
    tpe::Run run;
};
Recorder* recorder;

// One end as "(x,y)#number", or "-" when missing; a zero prints unsigned.
std::string endText(const Site* v) {
    if (v == nullptr) return "-";
    char b[80];
    std::snprintf(b, sizeof b, "(%g,%g)#%d", v->pos.x + 0.0f, v->pos.y + 0.0f, v->number);
    return b;
}

// An edge as "n<number> <id0>-<id1> <end0> <end1>".
std::string edgeText(const Edge* e) {
    return "n" + std::to_string(e->number) + " " + std::to_string(e->regionIds[0]) + "-" +
           std::to_string(e->regionIds[1]) + " " + endText(e->ends[0]) + " " + endText(e->ends[1]);
}

// Observer: notes the run's sizes at the first edge, then every edge.
void record(const Edge* e) {
    Recorder& r = *recorder;
    if (r.calls == 0) {
        r.sqrtNsites = r.run.sweep.sqrt_nsites;
        r.elHashsize = r.run.sweep.ELhashsize;
        r.pqHashsize = r.run.sweep.PQhashsize;
        r.bottomId = r.run.sweep.bottomsite->id;
    }
    ++r.calls;
    if (e->ends[0] == nullptr || e->ends[1] == nullptr) ++r.open;
    for (int i = 1; i + 1 < r.run.sweep.ELhashsize; ++i)
        if (r.run.sweep.ELhash[i] != nullptr) r.interiorSlotsEmpty = false;
    if (r.keepText) r.edges.push_back(edgeText(e));
}

// Runs the site file text with the observer on; returns the output.
std::string observe(Recorder* r, const std::string& text) {
    recorder = r;
    r->run.output.out_ep_observer = record;
    int result = -1;
    std::string out = testutil::runOn(r->run, text, &result);
    recorder = nullptr;
    EXPECT_EQ(result, 0);
    return out;
}

using Seq = std::vector<std::string>;

TEST(Sweep, ThreeSitesWriteNothingUntilTheFinalPass) {
    Recorder r;
    observe(&r, "0 10 0 0 0\n1 0 0\n2 10 0\n3 5 10\n");
    Seq want = {"n1 1-3 - (5,3.75)#0", "n2 2-3 (5,3.75)#0 -", "n0 1-2 (5,3.75)#0 -"};
    EXPECT_EQ(r.edges, want);
    EXPECT_EQ(r.sqrtNsites, 2);
    EXPECT_EQ(r.elHashsize, 4);
    EXPECT_EQ(r.pqHashsize, 8);
    EXPECT_EQ(r.bottomId, 1);
    EXPECT_EQ(r.run.sweep.nvertices, 1);
    EXPECT_EQ(r.run.sweep.nedges, 3);
}

TEST(Sweep, UnitSquareWritesAZeroLengthEdgeDuringTheSweep) {
    // Two vertex events at (0.5, 0.5) with equal priority and x: the later
    // queued (at the lower-right corner's arc) comes first. The second
    // completes the diagonal 1-4, whose ends coincide.
    Recorder r;
    observe(&r, "0 0 0 0 0\n4 1 1\n3 0 1\n2 1 0\n1 0 0\n");
    Seq want = {"n3 1-4 (0.5,0.5)#1 (0.5,0.5)#0", "n1 1-3 - (0.5,0.5)#1", "n4 3-4 - (0.5,0.5)#1",
                "n2 2-4 (0.5,0.5)#0 -", "n0 1-2 (0.5,0.5)#0 -"};
    EXPECT_EQ(r.edges, want);
    EXPECT_EQ(r.run.sweep.nvertices, 2);
}

// Expected events of n collinear sites with ids 1..n in sweep order: no
// vertex, every edge whole, nested.
Seq nested(int n) {
    Seq s;
    for (int i = 1; i < n; ++i)
        s.push_back("n" + std::to_string(i - 1) + " " + std::to_string(i) + "-" + std::to_string(i + 1) +
                    " - -");
    for (int i = n - 1; i >= 1; --i) s.push_back(s[static_cast<size_t>(i - 1)]);
    return s;
}

TEST(Sweep, CollinearSitesGiveNestedWholeLines) {
    for (int n : {2, 3, 5}) {
        for (bool vertical : {false, true}) {
            std::string text = "0 0 0 0 0\n";
            for (int i = n; i >= 1; --i) {  // file order reversed: the sort decides
                std::string c = std::to_string(2 * i);
                text += std::to_string(i) + " " + (vertical ? "7 " + c : c + " 7") + "\n";
            }
            Recorder r;
            observe(&r, text);
            SCOPED_TRACE((vertical ? "vertical, n = " : "horizontal, n = ") + std::to_string(n));
            EXPECT_EQ(r.edges, nested(n));
            EXPECT_EQ(r.run.sweep.nvertices, 0);
            // A vertical line has a window of width 0: every search starts at
            // slot 0 and the table never changes.
            if (vertical) {
                EXPECT_TRUE(r.interiorSlotsEmpty);
            }
        }
    }
}

TEST(Sweep, FewerThanTwoPositionsWriteNothing) {
    for (const char* text : {"0 10 0 0 0\n", "0 10 0 0 0\n5 1 1\n", "0 10 0 0 0\n5 1 1\n6 1 1\n7 1 1\n"}) {
        Recorder r;
        EXPECT_EQ(observe(&r, text), "");
        EXPECT_EQ(r.calls, 0) << text;
    }
}

TEST(Sweep, SeveralSitesShareTheLowestY) {
    // (0,0) is bottomsite; (2,0) and (4,0) are inserted by site events and
    // (2,2) closes two vertices, (1,1) and (3,1), of equal priority: the
    // smaller x first.
    Recorder r;
    observe(&r, "0 0 0 0 0\n4 2 2\n3 4 0\n2 2 0\n1 0 0\n");
    EXPECT_EQ(r.bottomId, 1);
    Seq want = {"n2 2-4 (1,1)#0 (3,1)#1", "n3 1-4 - (1,1)#0", "n4 3-4 (3,1)#1 -", "n1 2-3 (3,1)#1 -",
                "n0 1-2 (1,1)#0 -"};
    EXPECT_EQ(r.edges, want);
}

TEST(Sweep, ASiteAtTheLowestEventPointWaitsForTheVertexEvent) {
    // (-3,-4), (3,-4) and (-4,3) lie on the circle of radius 5 about the
    // origin: their event is (0, 5) exactly, where the fourth site lies. The
    // vertex event goes first, so its edge 2-3 is numbered before the
    // fourth site's edge 2-4.
    Recorder r;
    observe(&r, "0 0 0 0 0\n1 -3 -4\n2 3 -4\n3 -4 3\n4 0 5\n");
    Seq want = {"n2 2-3 (0,0)#0 (0,0)#1", "n1 1-3 - (0,0)#0", "n4 3-4 - (0,0)#1", "n3 2-4 (0,0)#1 -",
                "n0 1-2 (0,0)#0 -"};
    EXPECT_EQ(r.edges, want);
}

TEST(Sweep, ACellClosesWithBothEdgesOfOneVertexEvent) {
    // The centre (0,0) has the square cell -1.5..1.5 among (0,-3), (-3,0),
    // (3,0) and (0,3). Its last vertex event, at (1.5, 1.5), completes the
    // edge of H1 (centre-top) and then that of H2 (centre-right).
    Recorder r;
    std::string out = observe(&r, "0 0 0 0 0\n5 0 3\n4 3 0\n3 0 0\n2 -3 0\n1 0 -3\n");
    Seq want = {"n1 1-3 (-1.5,-1.5)#0 (1.5,-1.5)#1",
                "n3 2-3 (-1.5,1.5)#2 (-1.5,-1.5)#0",
                "n5 3-5 (-1.5,1.5)#2 (1.5,1.5)#3",
                "n4 3-4 (1.5,1.5)#3 (1.5,-1.5)#1",
                "n0 1-2 - (-1.5,-1.5)#0",
                "n6 2-5 - (-1.5,1.5)#2",
                "n7 4-5 (1.5,1.5)#3 -",
                "n2 1-4 (1.5,-1.5)#1 -"};
    EXPECT_EQ(r.edges, want);
    EXPECT_EQ(r.run.sweep.nvertices, 4);
}

TEST(Sweep, GeominitSizesTheRunFromTheSiteCount) {
    struct Case {
        int32_t nsites, sqrtNsites;
    };
    // 24999995 + 4 becomes 25000000 in single precision: root 5000, not 4999.
    const Case cases[] = {{0, 2}, {1, 2}, {5, 3}, {1000, 31}, {4000, 63}, {24999995, 5000}};
    for (const Case& k : cases) {
        tpe::Sweep S;
        S.nvertices = S.nedges = 7;
        S.geominit(k.nsites, tpe::Window{-1, 5, 2, 2.5});
        EXPECT_EQ(S.sqrt_nsites, k.sqrtNsites) << k.nsites;
        EXPECT_EQ(S.deltax, 6.0);
        EXPECT_EQ(S.deltay, 0.5);
        EXPECT_EQ(S.nvertices, 0);
        EXPECT_EQ(S.nedges, 0);
    }
}

TEST(Sweep, HundredThousandRandomSitesComplete) {
    const int n = 100000;
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int32_t> coord(0, (1 << 24) - 1);
    std::set<std::pair<int32_t, int32_t>> seen;
    std::string text = "0 10 0 0 0\n";
    while (static_cast<int>(seen.size()) < n) {
        std::pair<int32_t, int32_t> p(coord(rng), coord(rng));
        if (!seen.insert(p).second) continue;
        text += std::to_string(seen.size()) + " " + std::to_string(p.first) + " " + std::to_string(p.second) +
                "\n";
    }
    Recorder r;
    r.keepText = false;
    std::string out = observe(&r, text);

    long edgeLines = 0;
    std::set<std::string> hull;
    for (const std::string& line : testutil::lines(out)) {
        if (line.find('\t') != std::string::npos) {
            ++edgeLines;
            continue;
        }
        EXPECT_TRUE(hull.insert(line).second) << "hull id twice: " << line;
    }
    const long h = static_cast<long>(hull.size());
    EXPECT_GE(h, 3);
    EXPECT_EQ(r.open, h) << "one open edge per hull site";
    EXPECT_EQ(r.calls, n - 1 + r.run.sweep.nvertices) << "one edge per site event and per vertex event";
    EXPECT_EQ(r.run.sweep.nvertices, 2L * n - 2 - h) << "one vertex per triangle of the dual";
    // An edge whose part in the window is empty writes nothing.
    EXPECT_EQ(edgeLines % 4, 0);
    EXPECT_GT(edgeLines, 0);
    EXPECT_LE(edgeLines, 4L * r.calls);
}

}  // namespace
