// The side test's scan over a block's arrays against right_of on the
// records, for every way of scanning this build and processor have: the
// same stop, the same count of values, from every start, in both
// directions, over edges of both forms with coefficients and sites chosen
// to reach every branch (signed zeros, ties with the top site, huge, tiny,
// infinite and undefined values among them), with the room past the last
// entry filled with other entries that must not count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "defs.h"
#include "sweep/sidetest.h"

namespace {

using tpe::Edge;
using tpe::Halfedge;
using tpe::Point;
using tpe::Site;

constexpr int32_t kRoom = 48;  // a multiple of the lanes

// A strip of half-edges with their records, and the arrays of a block.
struct Strip {
    std::vector<Site> sites = std::vector<Site>(2 * kRoom);
    std::vector<Edge> edges = std::vector<Edge>(kRoom);
    std::vector<Halfedge> halves = std::vector<Halfedge>(kRoom);
    std::vector<double> coef = std::vector<double>(kRoom), c = std::vector<double>(kRoom);
    std::vector<float> topX = std::vector<float>(kRoom), topY = std::vector<float>(kRoom),
                       otherX = std::vector<float>(kRoom);
    std::vector<uint8_t> flags = std::vector<uint8_t>(kRoom);
    tpe::SideTestArrays arrays() {
        return {coef.data(), c.data(), topX.data(), topY.data(), otherX.data(), flags.data()};
    }
};

class Values {
  public:
    explicit Values(uint64_t seed) : rng(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    // A coordinate: mostly ordinary, sometimes a value that ties, or one at
    // the ends of single precision.
    float coordinate() {
        switch (pick(10)) {
            case 0: return 0.0f;
            case 1: return -0.0f;
            case 2: return std::numeric_limits<float>::denorm_min();
            case 3: return static_cast<float>(uniform(-1e30, 1e30));
            default: return static_cast<float>(uniform(-10, 10));
        }
    }
    // A coefficient of a line.
    double coefficient() {
        switch (pick(14)) {
            case 0: return 0.0;
            case 1: return -0.0;
            case 2: return 1.0;
            case 3: return std::numeric_limits<double>::infinity();
            case 4: return -std::numeric_limits<double>::infinity();
            case 5: return std::numeric_limits<double>::quiet_NaN();
            case 6: return std::numeric_limits<double>::denorm_min();
            case 7: return uniform(-1e300, 1e300);
            default: return uniform(-4, 4);
        }
    }
    std::mt19937_64 rng;
};

// Fills entry i with a half-edge of either side on an edge of either form.
void makeEntry(Strip& r, Values& v, int32_t i) {
    Site& lo = r.sites[2 * i];
    Site& top = r.sites[2 * i + 1];
    lo = Site{};
    top = Site{};
    lo.pos = {v.coordinate(), v.coordinate()};
    top.pos = {v.pick(4) == 0 ? lo.pos.x : v.coordinate(), v.coordinate()};
    Edge& e = r.edges[i];
    e = Edge{};
    if (v.pick(2) == 0) {
        e.a = 1.0;
        e.b = v.coefficient();
    } else {
        e.a = v.coefficient();
        e.b = v.pick(3) == 0 ? v.coefficient() : 1.0;
    }
    e.c = v.pick(5) == 0 ? v.coefficient() : v.uniform(-20, 20);
    e.regions[0] = &lo;
    e.regions[1] = &top;
    Halfedge& h = r.halves[i];
    h = Halfedge{};
    h.edge = &e;
    h.side = static_cast<int8_t>(v.pick(2) == 0 ? tpe::SideLeft : tpe::SideRight);
    tpe::setSideTestEntry(r.arrays(), i, &h);
}

// A query: ordinary, or on the x or at the position of an entry's top site.
Point query(Strip& r, Values& v, int32_t count) {
    const Site& top = r.sites[2 * v.pick(count) + 1];
    switch (v.pick(4)) {
        case 0: return top.pos;
        case 1: return {top.pos.x, v.coordinate()};
        default: return {v.coordinate(), v.coordinate()};
    }
}

// What the plain walk does over entries [0, count) from `from`: the first
// entry whose right_of is not the walk's value, or -1, and the calls.
int32_t plainStop(Strip& r, int32_t count, int32_t from, bool walkRight, const Point& p, int32_t* calls) {
    const int goOn = walkRight ? 1 : 0;
    *calls = 0;
    for (int32_t i = from; i >= 0 && i < count; i += walkRight ? 1 : -1) {
        ++*calls;
        if (tpe::right_of(&r.halves[i], &p) != goOn) return i;
    }
    return -1;
}

TEST(SideTestScan, EveryScannerStopsWhereRightOfDoes) {
    tpe::SideTestScanner scanners[tpe::kMaxSideTestScanners];
    const int32_t nScanners = tpe::sideTestScanners(scanners);
    ASSERT_GE(nScanners, 1);
    Values v(20261226);
    Strip r;
    int64_t stops = 0, runsThrough = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t count = 1 + v.pick(kRoom);
        // The whole room holds entries; those past count must not matter.
        for (int32_t i = 0; i < kRoom; ++i) makeEntry(r, v, i);
        for (int q = 0; q < 12; ++q) {
            const Point p = query(r, v, count);
            for (bool walkRight : {true, false}) {
                for (int32_t from = 0; from < count; ++from) {
                    int32_t calls = 0;
                    const int32_t expected = plainStop(r, count, from, walkRight, p, &calls);
                    (expected >= 0 ? stops : runsThrough) += 1;
                    for (int32_t k = 0; k < nScanners; ++k) {
                        int32_t evaluated = -1;
                        const int32_t got =
                            scanners[k].scan(r.arrays(), count, from, walkRight, &p, &evaluated);
                        ASSERT_EQ(got, expected)
                            << scanners[k].name << " trial " << trial << " from " << from
                            << (walkRight ? " right" : " left") << " p " << p.x << " " << p.y;
                        ASSERT_EQ(evaluated, calls) << scanners[k].name << " trial " << trial;
                    }
                }
            }
        }
    }
    // Both outcomes occurred often, so neither was compared vacuously.
    EXPECT_GT(stops, 10000);
    EXPECT_GT(runsThrough, 1000);
}

// Each lane's value on its own: entry i alone, scanned from i to the right,
// stops exactly when right_of(entry i) is 0, for the paths of the side
// test worked out by hand (the first test in both directions, the slope,
// line and full tests of the vertical-bisector form with both signs of b,
// the distance comparison of the other form), put in every lane.
TEST(SideTestScan, EachLaneGivesRightOfOnTheHandWorkedPaths) {
    struct Case {
        float x1, y1, x2, y2;  // regions[0] and the top site
        double a, b, c;
        int pm;
        float px, py;
        int expected;
    };
    const int L = tpe::SideLeft, R = tpe::SideRight;
    // The lines are the bisectors of the two sites (a*x + b*y = c).
    const Case cases[] = {
        {0, 0, 4, 2, 1.0, 0.5, 2.5, L, 5, 3, 1},       // right of the top site, SideLeft
        {0, 0, 4, 2, 1.0, 0.5, 2.5, L, 3, 3, 1},       // line test above, full test 1
        {0, 0, 4, 2, 1.0, 0.5, 2.5, R, 3, 3, 0},       // left of the top site, SideRight
        {0, 0, 4, 2, 1.0, 0.5, 2.5, R, 5, 3, 0},       // slope test above
        {0, 0, 4, 2, 1.0, 0.5, 2.5, R, 5, 2, 1},       // slope test not above, full test false
        {0, 0, 4, 2, 1.0, 0.5, 2.5, L, 1, 0, 0},       // line test not above
        {0, 0, 4, 2, 1.0, 0.5, 2.5, L, 3, 2.125f, 0},  // line test above, full test 0
        {0, 0, 4, -2, 1.0, -0.5, 2.5, L, 3, -3, 1},    // b < 0: full test negated
        {0, 0, 4, -2, 1.0, -0.5, 2.5, L, 3, 0, 1},     // b < 0: slope test above
        {0, 0, 4, -2, 1.0, -0.5, 2.5, R, 5, 0, 1},     // b < 0: line test negated to false
        {0, 0, 4, -2, 1.0, -0.5, 2.5, R, 5, 10, 1},    // b < 0: line test true, full test negated
        {0, 0, 0, 2, 0.0, 1.0, 1.0, L, -1, 5, 1},      // other form: distances
        {0, 0, 0, 2, 0.0, 1.0, 1.0, R, -1, 5, 0},      // other form, SideRight, at once
        {0, 0, 0, 2, 0.0, 1.0, 1.0, L, 0, 1.5f, 0},    // x equal to the top's
    };
    tpe::SideTestScanner scanners[tpe::kMaxSideTestScanners];
    const int32_t nScanners = tpe::sideTestScanners(scanners);
    Strip r;
    for (const Case& k : cases) {
        for (int32_t lane = 0; lane < tpe::kSideTestLanes + 3; ++lane) {
            for (int32_t i = 0; i < kRoom; ++i) {
                r.sites[2 * i].pos = {k.x1, k.y1};
                r.sites[2 * i + 1].pos = {k.x2, k.y2};
                r.edges[i] = Edge{};
                r.edges[i].a = k.a;
                r.edges[i].b = k.b;
                r.edges[i].c = k.c;
                r.edges[i].regions[0] = &r.sites[2 * i];
                r.edges[i].regions[1] = &r.sites[2 * i + 1];
                r.halves[i] = Halfedge{};
                r.halves[i].edge = &r.edges[i];
                // The other lanes hold the other side, so that a wrong lane
                // would give the other answer.
                r.halves[i].side = static_cast<int8_t>(i == lane ? k.pm : 1 - k.pm);
                tpe::setSideTestEntry(r.arrays(), i, &r.halves[i]);
            }
            const Point p{k.px, k.py};
            ASSERT_EQ(tpe::right_of(&r.halves[lane], &p), k.expected) << "case at " << k.px << " " << k.py;
            for (int32_t s = 0; s < nScanners; ++s) {
                int32_t evaluated = 0;
                int32_t got = scanners[s].scan(r.arrays(), lane + 1, lane, true, &p, &evaluated);
                EXPECT_EQ(got, k.expected == 1 ? -1 : lane) << scanners[s].name << " lane " << lane;
                got = scanners[s].scan(r.arrays(), lane + 1, lane, false, &p, &evaluated);
                EXPECT_EQ(got == lane, k.expected == 1) << scanners[s].name << " lane " << lane;
            }
        }
    }
}

}  // namespace
