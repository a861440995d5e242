// Sites in nearly straight, nearly horizontal rows at the bottom of the
// sweep: their circles have centres far below them, where the vertex's y
// plus its distance to the site cancels in single precision. Whole runs are
// checked against the exact Voronoi diagram of the single-precision sites
// (exact_voronoi.h, computed without the library), and the priority of one
// event is checked against the top of its circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "defs.h"
#include "exact_voronoi.h"
#include "priority_reference.h"
#include "run/run.h"
#include "sweep/sweep.h"
#include "sweep_fixture.h"
#include "testutil.h"

namespace {

using tpe::Edge;
using tpe::Halfedge;
using tpe::Site;

// The five gauges of a river valley: one interior site (67340) and a false
// 38 km edge 43171 | 84827 when the events are queued by the cancelling sum.
const char* const kFiveGauges =
    "0 10 0 0 0\n"
    "7005 394.1344 0.5428\n"
    "43171 4035.1913 0.5812\n"
    "67340 2320.1108 0.7418\n"
    "84827 1892.3153 1.0000\n"
    "85004 4616.3705 10.3625\n";

// Runs the library on text and compares its output with the exact diagram;
// returns the differences as one message (empty when the output is right).
std::string differences(const std::string& text) {
    exactvd::SiteSet set;
    std::string err;
    if (!exactvd::parseSiteText(text, &set, &err)) return "site text not read: " + err;
    exactvd::Report r = exactvd::check(set, testutil::runOn(text));
    std::string msg;
    for (const std::string& e : r.errors) msg += "\n- " + e;
    return msg;
}

// Uniform double in [0, 1) from the portable 64-bit Mersenne twister.
double unit(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0); }

struct Pt {
    double x, y;
};

// Site lines with ids from 1 and four decimals, under a type-0 header.
std::string siteText(const std::vector<Pt>& pts) {
    std::string out = "0 10 0 0 0\n";
    char buf[96];
    for (size_t i = 0; i < pts.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%zu %.4f %.4f\n", i + 1, pts[i].x, pts[i].y);
        out += buf;
    }
    return out;
}

// n sites over 10 km in x, with y = y0 + a jitter of up to +-0.1 and a tilt
// of `slope` along x.
void addRow(std::mt19937_64& rng, int n, double y0, double jitter, double slope, std::vector<Pt>* pts) {
    for (int i = 0; i < n; ++i) {
        double x = unit(rng) * 1e4;
        pts->push_back({x, y0 + slope * x + (2.0 * unit(rng) - 1.0) * jitter});
    }
}

// n sites uniform in [0, 1e4) x [ylo, 1e4).
void addCloud(std::mt19937_64& rng, int n, double ylo, std::vector<Pt>* pts) {
    for (int i = 0; i < n; ++i) {
        double x = unit(rng) * 1e4;
        pts->push_back({x, ylo + unit(rng) * (1e4 - ylo)});
    }
}

TEST(BottomRows, FiveGaugesGiveTheExactDiagram) {
    std::string msg = differences(kFiveGauges);
    EXPECT_TRUE(msg.empty()) << msg;
}

// 10^5 uniform sites with four decimals: this set's sites with y < 1 make
// circles centred 10^5 below them (before the mend: 192 false edges, the
// longest 80 km, and a wrong hull).
TEST(BottomRows, UniformHundredThousandGivesTheExactDiagram) {
    std::mt19937_64 rng(15);
    std::vector<Pt> pts;
    for (int i = 0; i < 100000; ++i) {
        double x = unit(rng) * 1e4;
        pts.push_back({x, unit(rng) * 1e4});
    }
    std::string msg = differences(siteText(pts));
    EXPECT_TRUE(msg.empty()) << msg;
}

// Rows as gauges along a river or a road: alone, stacked, under a cloud of
// sites, as thin strips and tilted.
TEST(BottomRows, RowsGiveTheExactDiagram) {
    struct Case {
        const char* name;
        int files;
        void (*make)(std::mt19937_64& rng, std::vector<Pt>* pts);
    };
    const Case cases[] = {
        {"transect of 30 sites, y +-0.1", 12,
         [](std::mt19937_64& r, std::vector<Pt>* p) { addRow(r, 30, 0, 0.1, 0, p); }},
        {"five transects 2 km apart", 6,
         [](std::mt19937_64& r, std::vector<Pt>* p) {
             for (int k = 0; k < 5; ++k) addRow(r, 30, 2000.0 * k, 0.1, 0, p);
         }},
        {"strip of 1000 sites, y in [0, 0.01)", 4,
         [](std::mt19937_64& r, std::vector<Pt>* p) { addRow(r, 1000, 0.005, 0.005, 0, p); }},
        {"transect under 10^4 sites", 3,
         [](std::mt19937_64& r, std::vector<Pt>* p) {
             addRow(r, 30, 0, 0.1, 0, p);
             addCloud(r, 10000, 1.0, p);
         }},
        {"row tilted by 1e-3 under 10^4 sites", 3,
         [](std::mt19937_64& r, std::vector<Pt>* p) {
             addRow(r, 30, 0, 0, 1e-3, p);
             addCloud(r, 10000, 11.0, p);
         }},
        {"row tilted by 1e-4, y +-0.1, under 10^4 sites", 6,
         [](std::mt19937_64& r, std::vector<Pt>* p) {
             addRow(r, 30, 0, 0.1, 1e-4, p);
             addCloud(r, 10000, 2.1, p);
         }},
    };
    for (const Case& c : cases) {
        for (int k = 0; k < c.files; ++k) {
            std::mt19937_64 rng(1000u * static_cast<unsigned>(&c - cases) + static_cast<unsigned>(k));
            std::vector<Pt> pts;
            c.make(rng, &pts);
            std::string text = siteText(pts);
            std::string msg = differences(text);
            if (msg.empty()) continue;
            std::string path = testutil::writeFile(
                testutil::scratchPath("row_" + std::to_string(&c - cases) + "_" + std::to_string(k) + ".txt"),
                text);
            ADD_FAILURE() << c.name << ", file " << k << " (kept at " << path << "):" << msg;
        }
    }
}

// The check itself finds each kind of fault: the right output of the five
// gauges with one thing broken.
TEST(BottomRows, TheExactCheckFindsEachKindOfFault) {
    exactvd::SiteSet set;
    std::string err;
    ASSERT_TRUE(exactvd::parseSiteText(kFiveGauges, &set, &err)) << err;
    std::vector<std::string> right = testutil::lines(testutil::runOn(kFiveGauges));
    ASSERT_TRUE(exactvd::check(set, testutil::runOn(kFiveGauges)).right());
    auto join = [](const std::vector<std::string>& ls) {
        std::string t;
        for (const std::string& l : ls) t += l + "\n";
        return t;
    };
    // The edge lines of group g (0-based), line k of it.
    auto groupLine = [](size_t g, size_t k) { return 4 * g + k; };
    struct Fault {
        const char* name;
        void (*breakIt)(std::vector<std::string>* ls, size_t (*line)(size_t, size_t));
        int exactvd::Report::*count;
        bool hull;
    };
    const Fault faults[] = {
        {"a group dropped",
         [](std::vector<std::string>* ls, size_t (*line)(size_t, size_t)) {
             ls->erase(ls->begin() + static_cast<long>(line(1, 0)),
                       ls->begin() + static_cast<long>(line(1, 4)));
         },
         &exactvd::Report::lostEdges, false},
        {"a group repeated",
         [](std::vector<std::string>* ls, size_t (*line)(size_t, size_t)) {
             ls->insert(ls->begin(), ls->begin() + static_cast<long>(line(2, 0)),
                        ls->begin() + static_cast<long>(line(2, 4)));
         },
         &exactvd::Report::repeatedEdges, false},
        {"an end moved by 1",
         [](std::vector<std::string>* ls, size_t (*line)(size_t, size_t)) {
             for (size_t k = 0; k < 2; ++k) {
                 std::string& l = (*ls)[line(0, k)];
                 size_t tab = l.rfind('\t');
                 l = l.substr(0, tab + 1) + std::to_string(std::stod(l.substr(tab + 1)) + 1.0);
             }
         },
         &exactvd::Report::misplacedEdges, false},
        {"a group between sites that are no neighbours",
         [](std::vector<std::string>* ls, size_t (*line)(size_t, size_t)) {
             // 67340 lies between 43171 and 84827: the one pair of the five
             // sites whose cells do not touch.
             for (size_t k = 0; k < 4; ++k) {
                 std::string l = (*ls)[line(0, k)];
                 ls->push_back(std::string(k % 2 ? "84827" : "43171") + l.substr(l.find('\t')));
             }
             std::rotate(ls->begin(), ls->end() - 4, ls->end());
         },
         &exactvd::Report::falseEdges, false},
        {"two hull ids swapped",
         [](std::vector<std::string>* ls, size_t (*)(size_t, size_t)) {
             std::swap((*ls)[ls->size() - 1], (*ls)[ls->size() - 2]);
         },
         nullptr, true},
    };
    for (const Fault& f : faults) {
        std::vector<std::string> broken = right;
        f.breakIt(&broken, groupLine);
        exactvd::Report r = exactvd::check(set, join(broken));
        EXPECT_FALSE(r.right()) << f.name;
        if (f.count != nullptr) {
            EXPECT_GT(r.*f.count, 0) << f.name;
        }
        EXPECT_EQ(r.hullWrong, f.hull) << f.name;
    }
}

// Sites on one line: every edge is a whole line, written once for each of
// its two half-edges, so the check wants each group exactly twice.
TEST(BottomRows, TheExactCheckWantsEachWholeLineEdgeTwice) {
    const char* const kLine = "0 10 0 0 0\n1 0 0\n2 10 5\n3 30 15\n";
    exactvd::SiteSet set;
    std::string err;
    ASSERT_TRUE(exactvd::parseSiteText(kLine, &set, &err)) << err;
    std::string out = testutil::runOn(kLine);
    exactvd::Report right = exactvd::check(set, out);
    EXPECT_TRUE(right.right()) << (right.errors.empty() ? "" : right.errors[0]);
    std::vector<std::string> lines = testutil::lines(out);
    // Groups 0 and 3 are the edge 1 | 2, groups 1 and 2 the edge 2 | 3.
    ASSERT_EQ(lines.size(), 16u + 3u);
    ASSERT_EQ(lines[0], lines[12]);
    auto group = [&](size_t g) {
        return std::vector<std::string>(lines.begin() + 4 * g, lines.begin() + 4 * g + 4);
    };
    struct Fault {
        const char* name;
        std::vector<size_t> groups;  // the groups written, in this order
    };
    const Fault faults[] = {
        {"each edge once", {0, 1}},
        {"edge 1 | 2 once", {1, 2, 3}},
        {"edge 2 | 3 once", {0, 1, 3}},
        {"edge 1 | 2 three times", {0, 1, 2, 3, 0}},
    };
    for (const Fault& f : faults) {
        std::string text;
        for (size_t g : f.groups)
            for (const std::string& l : group(g)) text += l + "\n";
        for (size_t k = 16; k < lines.size(); ++k) text += lines[k] + "\n";
        exactvd::Report r = exactvd::check(set, text);
        EXPECT_GT(r.repeatedEdges, 0) << f.name;
        EXPECT_FALSE(r.right()) << f.name;
    }
}

// Empty pools for the records that bisect and intersect take.
class EventPriority : public SweepRecordsTest {};

// Three sites a, b, c: the vertex where the edges a|b and b|c meet and its
// priority on the circle through c, as the sweep queues it.
// Checked against the top of the circle worked out in long double: kept bit
// for bit where the defined sum is right, the cancellation-free top where the
// sum is off.
TEST_F(EventPriority, KeepsTheDefinedSumUnlessItCancels) {
    struct Case {
        const char* name;
        Site a, b, c;
        bool cancels;
    };
    auto site = [](float x, float y) {
        Site s{};
        s.pos = {x, y};
        return s;
    };
    const Case cases[] = {
        {"right angle at the bottom", site(0, 0), site(4, 0), site(2, 4), false},
        {"wide triangle", site(0, 0), site(10, 2), site(20, 0), false},
        {"centre above the sites", site(0, 5), site(3, 0), site(6, 5), false},
        {"row of gauges, centre 19 km below", site(394.1344f, 0.5428f), site(1892.3153f, 1.0f),
         site(2320.1108f, 0.7418f), true},
        {"row near x = 10^4, centre 10^5 below", site(9000.1234f, 0.25f), site(9500.5678f, 0.7f),
         site(9999.9f, 0.3f), true},
    };
    for (const Case& cs : cases) {
        Site a = cs.a, b = cs.b, c = cs.c;
        // The vertex of the circle through the three.
        Edge* e1 = S.bisect(&a, &b);
        Edge* e2 = S.bisect(&b, &c);
        Halfedge h1{}, h2{};
        h1.edge = e1;
        h2.edge = e2;
        tpe::Crossing x{};
        Site* v = nullptr;
        for (int s1 = 0; s1 < 2 && v == nullptr; ++s1)
            for (int s2 = 0; s2 < 2 && v == nullptr; ++s2) {
                h1.side = static_cast<int8_t>(s1);
                h2.side = static_cast<int8_t>(s2);
                v = S.intersect(&h1, &h2, &x);
            }
        ASSERT_NE(v, nullptr) << cs.name;
        double defined = static_cast<double>(v->pos.y) + static_cast<double>(tpe::dist(v, &c));
        double got = tpe::eventPriority(v, x, &c);
        // The top of the circle, in long double from the three sites.
        long double ax = a.pos.x, ay = a.pos.y, bx = b.pos.x - ax, by = b.pos.y - ay;
        long double cx = c.pos.x - ax, cy = c.pos.y - ay;
        long double d = 2 * (bx * cy - by * cx);
        long double B = bx * bx + by * by, C = cx * cx + cy * cy;
        long double ux = (cy * B - by * C) / d, uy = (bx * C - cx * B) / d;
        long double top = ay + uy + std::sqrt(ux * ux + uy * uy);
        double step = std::ldexp(std::fabs(static_cast<double>(top)) + 1.0, -23);
        if (!cs.cancels) {
            EXPECT_EQ(got, defined) << cs.name;
            EXPECT_NEAR(got, static_cast<double>(top), 4 * step) << cs.name;
        } else {
            EXPECT_GT(std::fabs(defined - static_cast<double>(top)), 100 * step)
                << cs.name << ": the sum cancels";
            EXPECT_NEAR(got, static_cast<double>(top), step) << cs.name;
        }
    }
}

}  // namespace

namespace {

using testref::priorityInFull;

}  // namespace

// The priority keeps most defined sums without computing the whole unit;
// its choice must be the full decision's, bit for bit, on centres above and
// below their sites, near and far (the far ones below cancel, so both
// answers occur), about the origin and far from it, and on huge ones.
TEST(EventPriorityShortcut, DecidesAsTheFullUnitDoes) {
    std::mt19937_64 rng(24);
    std::uniform_real_distribution<double> unit01(0.0, 1.0);
    struct Scale {
        const char* name;
        double origin, spread, below;
    };
    const Scale scales[] = {
        {"about the origin, near", 0.0, 100.0, 0.0},
        {"far from the origin, near", 1.0e4, 50.0, 0.0},
        {"centres far below (rows)", 2.0e3, 2.0e3, 1.0e5},
        {"centres very far below", 0.0, 1.0e3, 1.0e8},
        {"huge coordinates", 1.0e30, 1.0e29, 0.0},
    };
    for (const Scale& sc : scales) {
        int64_t tops = 0, sums = 0;
        for (int i = 0; i < 200000; ++i) {
            Site s{};
            s.pos = {static_cast<float>(sc.origin + sc.spread * (2 * unit01(rng) - 1)),
                     static_cast<float>(sc.origin + sc.spread * (2 * unit01(rng) - 1))};
            tpe::Crossing c{sc.origin + sc.spread * (2 * unit01(rng) - 1),
                            sc.origin + sc.spread * (2 * unit01(rng) - 1) - sc.below * unit01(rng)};
            Site v{};
            v.pos = {static_cast<float>(c.x), static_cast<float>(c.y)};
            double full = priorityInFull(&v, c, &s);
            double got = tpe::eventPriority(&v, c, &s);
            ASSERT_EQ(std::memcmp(&got, &full, sizeof got), 0)
                << sc.name << ": site " << s.pos.x << " " << s.pos.y << ", crossing " << c.x << " " << c.y;
            double defined = static_cast<double>(v.pos.y) + static_cast<double>(tpe::dist(&v, &s));
            (got == defined ? sums : tops) += 1;
        }
        if (sc.below > 0) {
            EXPECT_GT(tops, 0) << sc.name << ": no cancelling sum among the cases";
        }
        EXPECT_GT(sums, 0) << sc.name;
    }
}
