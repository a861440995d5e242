// Bisectors, intersections, the side test, distances and edge ends, each
// checked against values worked out by hand from the rules of the sweep.
#include <gtest/gtest.h>

#include "run/run.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "output/output.h"
#include "defs.h"
#include "sweep/sweep.h"
#include "testutil.h"

namespace {

using tpe::Edge;
using tpe::Halfedge;
using tpe::Site;

// An input site at (x, y) with the given id and no holders.
Site site(float x, float y, int32_t id = 0) {
    Site s{};
    s.pos = {x, y};
    s.id = id;
    return s;
}

// A half-edge that stands for one side of e (only edge and side are read).
Halfedge side(Edge* e, int pm) {
    Halfedge h{};
    h.edge = e;
    h.side = static_cast<int8_t>(pm);
    return h;
}

// Empty pools that grow by three records, no observer, numbering from 0.
class Geometry : public ::testing::Test {
  protected:
    tpe::Run run;
    tpe::Sweep& S = run.sweep;
    tpe::SiteArray& I = run.input;
    tpe::Output& O = run.output;

    void SetUp() override {
        S.sqrt_nsites = 3;
        tpe::freeinit(&S.sfl, sizeof(Site));
        tpe::freeinit(&S.efl, sizeof(Edge));
        tpe::freeinit(&S.hfl, sizeof(Halfedge));
        S.nedges = 0;
        O.out_ep_observer = nullptr;
    }
    void TearDown() override {
        O.out_ep_observer = nullptr;
        // The pools may hold records of this test's stack; forget them.
        tpe::freeinit(&S.sfl, sizeof(Site));
        tpe::freeinit(&S.efl, sizeof(Edge));
        tpe::freeinit(&S.hfl, sizeof(Halfedge));
        S.releasePoolBlocks();
    }
};

TEST_F(Geometry, BisectGivesBothNormalForms) {
    struct Case {
        float x1, y1, x2, y2;
        double a, b, c;
    };
    const Case cases[] = {
        {0, 0, 4, 2, 1.0, 0.5, 2.5},    // |dx| > |dy|: a = 1
        {0, 0, 2, 4, 0.5, 1.0, 2.5},    // |dx| < |dy|: b = 1
        {0, 0, 2, 0, 1.0, 0.0, 1.0},    // the line x = 1
        {0, 0, 0, 2, 0.0, 1.0, 1.0},    // the line y = 1
        {1, 1, 3, 3, 1.0, 1.0, 4.0},    // |dx| = |dy| takes the second form
        {0, 0, 4, -2, 1.0, -0.5, 2.5},  // negative slope keeps its sign in b
    };
    for (const Case& k : cases) {
        Site s1 = site(k.x1, k.y1, 11), s2 = site(k.x2, k.y2, 22);
        Edge* e = S.bisect(&s1, &s2);
        SCOPED_TRACE("(" + std::to_string(k.x1) + "," + std::to_string(k.y1) + ")-(" + std::to_string(k.x2) +
                     "," + std::to_string(k.y2) + ")");
        EXPECT_EQ(e->a, k.a);
        EXPECT_EQ(e->b, k.b);
        EXPECT_EQ(e->c, k.c);
        EXPECT_EQ(e->regions[0], &s1);
        EXPECT_EQ(e->regions[1], &s2);
        EXPECT_EQ(e->regionIds[0], 11);
        EXPECT_EQ(e->regionIds[1], 22);
        EXPECT_EQ(e->ends[0], nullptr);
        EXPECT_EQ(e->ends[1], nullptr);
        EXPECT_EQ(s1.refCount, 1);
        EXPECT_EQ(s2.refCount, 1);
    }
}

TEST_F(Geometry, BisectFormsTheConstantInTheDefinedGrouping) {
    // c = (s1.x*dx + s1.y*dy) + (dx*dx + dy*dy)*0.5, then / dy. The usual
    // shortcut (|s2|^2 - |s1|^2)/2 rounds to 0x1.333332d000000p+0 here.
    Site s1 = site(0.1f, 0.1f), s2 = site(0.1f, 2.3f);
    Edge* e = S.bisect(&s1, &s2);
    EXPECT_EQ(e->a, 0.0);
    EXPECT_EQ(e->b, 1.0);
    EXPECT_EQ(e->c, 0x1.333332d000001p+0);
}

TEST_F(Geometry, BisectNumbersEdgesAndDropsNoRecordOnSwap) {
    Site p = site(0, 0, 1), q = site(4, 2, 2);
    Edge* first = S.bisect(&p, &q);
    Edge* second = S.bisect(&q, &p);
    EXPECT_EQ(first->number, 0);
    EXPECT_EQ(second->number, 1);
    EXPECT_EQ(S.nedges, 2);
    EXPECT_EQ(p.refCount, 2);
    EXPECT_EQ(q.refCount, 2);
    // Swapping the sites gives the same line with the regions swapped.
    EXPECT_EQ(second->a, 1.0);
    EXPECT_EQ(second->b, 0.5);
    EXPECT_EQ(second->c, 2.5);
    EXPECT_EQ(second->regionIds[0], 2);
    EXPECT_EQ(second->regionIds[1], 1);
}

TEST_F(Geometry, IntersectWithASentinelOrSharedTopSiteGivesNone) {
    Site a = site(0, 0), r = site(4, 0), b = site(2, 4);
    Edge* e1 = S.bisect(&a, &r);
    Edge* e2 = S.bisect(&b, &r);  // shares regions[1] with e1
    Halfedge sentinel = side(nullptr, tpe::SideLeft);
    Halfedge h1 = side(e1, tpe::SideLeft), h2 = side(e2, tpe::SideLeft);
    EXPECT_EQ(S.intersect(&sentinel, &h1), nullptr);
    EXPECT_EQ(S.intersect(&h1, &sentinel), nullptr);
    // The two lines do cross, at (2, 1.5), but they bound the same site.
    EXPECT_EQ(S.intersect(&h1, &h2), nullptr);
    h1.side = tpe::SideRight;
    EXPECT_EQ(S.intersect(&h1, &h2), nullptr);
    EXPECT_EQ(S.sfl.head, nullptr) << "no vertex record may be taken";
}

TEST_F(Geometry, IntersectOfParallelBisectorsGivesNone) {
    Site a = site(0, 0), b = site(2, 0), c = site(4, 0);
    Edge* e1 = S.bisect(&a, &b);
    Edge* e2 = S.bisect(&b, &c);
    for (int s1 : {tpe::SideLeft, tpe::SideRight})
        for (int s2 : {tpe::SideLeft, tpe::SideRight}) {
            Halfedge h1 = side(e1, s1), h2 = side(e2, s2);
            EXPECT_EQ(S.intersect(&h1, &h2), nullptr);
        }
}

TEST_F(Geometry, IntersectAcceptsTheToleranceItselfAndRejectsInside) {
    // e1: x = 2; e2: d_ * y = 3 * d_. Their d is exactly d_.
    struct Case {
        double d;
        bool vertex;
    };
    const Case cases[] = {
        {1.0e-17, true},
        {-1.0e-17, true},
        {std::nextafter(1.0e-17, 0.0), false},
        {std::nextafter(-1.0e-17, 0.0), false},
        {0.0, false},
    };
    for (const Case& k : cases) {
        Site low = site(5, -10), high = site(0, 10), other = site(-1, -1);
        Edge e1{}, e2{};
        e1.a = 1.0;
        e1.b = 0.0;
        e1.c = 2.0;
        e1.regions[0] = &other;
        e1.regions[1] = &low;  // lower: el1 decides; xint 2 < 5 suits SideLeft
        e2.a = 0.0;
        e2.b = k.d;
        e2.c = 3.0 * k.d;
        e2.regions[0] = &other;
        e2.regions[1] = &high;
        Halfedge h1 = side(&e1, tpe::SideLeft), h2 = side(&e2, tpe::SideRight);
        Site* v = S.intersect(&h1, &h2);
        SCOPED_TRACE(k.d);
        if (!k.vertex) {
            EXPECT_EQ(v, nullptr);
            continue;
        }
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->pos.x, 2.0f);
        EXPECT_EQ(v->pos.y, 3.0f);
    }
}

TEST_F(Geometry, IntersectLetsTheLowerTopSiteDecide) {
    // e1: x = 2 between (0,0) and (4,0); e2: y = 0.5 + 0.5x between (4,0)
    // and (2,4). They meet at (2, 1.5); e1's top site (4,0) is the lower, so
    // el1's side alone decides.
    Site a = site(0, 0), r = site(4, 0), b = site(2, 4);
    Edge* e1 = S.bisect(&a, &r);
    Edge* e2 = S.bisect(&r, &b);
    ASSERT_EQ(e2->a, -0.5);
    ASSERT_EQ(e2->c, 0.5);
    for (int s2 : {tpe::SideLeft, tpe::SideRight}) {
        Halfedge h1 = side(e1, tpe::SideLeft), h2 = side(e2, s2);
        Site spare{};
        S.makefree(reinterpret_cast<tpe::Freenode*>(&spare), &S.sfl);
        spare.refCount = 7;
        Site* v = S.intersect(&h1, &h2);
        ASSERT_EQ(v, &spare) << "the vertex comes from the Site pool";
        EXPECT_EQ(v->pos.x, 2.0f);
        EXPECT_EQ(v->pos.y, 1.5f);
        EXPECT_EQ(v->refCount, 0);
        h1.side = tpe::SideRight;
        EXPECT_EQ(S.intersect(&h1, &h2), nullptr);
        tpe::freeinit(&S.sfl, sizeof(Site));
    }
}

TEST_F(Geometry, IntersectLetsEl2DecideWhenTopSitesShareAPosition) {
    // Two records at (4,0): not the same site, so the crossing (2, 1.5) is
    // computed; with equal positions el2 decides. xint 2 < 4, so a SideLeft
    // decider gives a vertex and a SideRight one gives none.
    Site a = site(0, 0), b = site(2, 4), r1 = site(4, 0), r2 = site(4, 0);
    Edge* e1 = S.bisect(&a, &r1);
    Edge* e2 = S.bisect(&b, &r2);
    Halfedge left1 = side(e1, tpe::SideLeft), right1 = side(e1, tpe::SideRight);
    Halfedge left2 = side(e2, tpe::SideLeft), right2 = side(e2, tpe::SideRight);
    EXPECT_EQ(S.intersect(&left1, &right2), nullptr);
    Site* v = S.intersect(&right1, &left2);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->pos.x, 2.0f);
    EXPECT_EQ(v->pos.y, 1.5f);
}

TEST_F(Geometry, IntersectCountsACrossingAtTheTopSitesXAsRightOfIt) {
    // y = -2 between (2,-4) and (2,0), against x = 2 between (0,5) and
    // (4,5): they cross at (2, -2), right below e1's top site (2, 0), which
    // is the lower top site and decides.
    Site a = site(2, -4), r = site(2, 0), b = site(0, 5), c = site(4, 5);
    Edge* e1 = S.bisect(&a, &r);
    Edge* e2 = S.bisect(&b, &c);
    Halfedge left1 = side(e1, tpe::SideLeft), right1 = side(e1, tpe::SideRight);
    Halfedge h2 = side(e2, tpe::SideLeft);
    EXPECT_EQ(S.intersect(&left1, &h2), nullptr);
    Site* v = S.intersect(&right1, &h2);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->pos.x, 2.0f);
    EXPECT_EQ(v->pos.y, -2.0f);
}

TEST_F(Geometry, IntersectGivesNoVertexBeyondSinglePrecision) {
    // x = 1 against the nearly vertical bisector of two sites near 2^80:
    // d = 2^-50 passes the tolerance, the lines meet near y = 2^130, which
    // rounds to an infinite float. No vertex, and no record taken.
    Site a = site(0, 0), b = site(2, 0);
    Site far1 = site(std::ldexp(1.0f, 80), 0), far2 = site(std::ldexp(1.0f, 80) + std::ldexp(1.0f, 60), 1024);
    Edge* e1 = S.bisect(&a, &b);
    Edge* e2 = S.bisect(&far1, &far2);
    ASSERT_EQ(e2->a, 1.0);
    ASSERT_EQ(e2->b, std::ldexp(1.0, -50));
    Halfedge h1 = side(e1, tpe::SideLeft), h2 = side(e2, tpe::SideLeft);
    EXPECT_EQ(S.intersect(&h1, &h2), nullptr);
    EXPECT_EQ(S.sfl.head, nullptr);

    // The same geometry 2^10 times nearer still meets at a finite float.
    Site near1 = site(std::ldexp(1.0f, 70), 0),
         near2 = site(std::ldexp(1.0f, 70) + std::ldexp(1.0f, 60), 1024);
    Edge* e3 = S.bisect(&near1, &near2);
    Halfedge h3 = side(e3, tpe::SideLeft);
    Site* v = S.intersect(&h1, &h3);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->pos.x, 1.0f);
    EXPECT_EQ(v->pos.y, std::ldexp(1.0f, 120) + std::ldexp(1.0f, 109));

    // A line with a coefficient that is not a number passes the tolerance
    // test, and its crossing is not a number either: no vertex.
    Edge broken = *e1;
    broken.a = std::numeric_limits<double>::quiet_NaN();
    Halfedge hb = side(&broken, tpe::SideLeft);
    tpe::freeinit(&S.sfl, sizeof(Site));
    EXPECT_EQ(S.intersect(&hb, &h3), nullptr);
    EXPECT_EQ(S.sfl.head, nullptr);
}

// The side test's paths: answered at once when p lies on the far side of
// the top site for the half-edge's side; otherwise, for a = 1, the slope
// test (dyp >= b*dxp) or the line test (p.x + p.y*b > c), either of which
// may hand over to the full quadratic test; for b = 1 the comparison of
// squared distances.
TEST_F(Geometry, RightOfFollowsEachPathOfTheSideTest) {
    struct Case {
        float x1, y1, x2, y2;  // the edge's regions[0] and regions[1] (top)
        int pm;
        float px, py;
        int expected;
        const char* path;
    };
    const int L = tpe::SideLeft, R = tpe::SideRight;
    const Case cases[] = {
        {0, 0, 4, 2, L, 5, 3, 1, "right of the top site, SideLeft: answered at once"},
        {0, 0, 4, 2, L, 3, 3, 1, "line test above, then the full test gives 1"},
        {0, 0, 4, 2, R, 3, 3, 0, "left of the top site, SideRight: answered at once"},
        {0, 0, 4, 2, R, 5, 3, 0, "slope test above, negated for SideRight"},
        {0, 0, 4, 2, R, 5, 2, 1, "slope test not above, full test false, negated"},
        {0, 0, 4, 2, L, 1, 0, 0, "line test not above"},
        {0, 0, 4, 2, L, 3, 2.125f, 0, "line test above, then the full test gives 0"},
        {0, 0, 4, -2, L, 3, -3, 1, "b < 0: slope test not above, full test negated"},
        {0, 0, 4, -2, L, 3, 0, 1, "b < 0: slope test above"},
        {0, 0, 4, -2, R, 5, 0, 1, "b < 0: line test negated to false"},
        {0, 0, 4, -2, R, 5, 10, 1, "b < 0: line test negated to true, full test negated"},
        {0, 0, 0, 2, L, -1, 5, 1, "second form: distance comparison"},
        {0, 0, 0, 2, R, -1, 5, 0, "second form, SideRight: answered at once"},
        {0, 0, 0, 2, L, 0, 1.5f, 0, "x equal to the top's is not right of it"},
        {0, 0, 0, 2, R, 0, 1.5f, 0, "x equal to the top's, SideRight: answered at once"},
    };
    for (const Case& k : cases) {
        Site s1 = site(k.x1, k.y1), s2 = site(k.x2, k.y2);
        Edge* e = S.bisect(&s1, &s2);
        Halfedge h = side(e, k.pm);
        tpe::Point p{k.px, k.py};
        EXPECT_EQ(tpe::right_of(&h, &p), k.expected) << k.path;
    }
}

TEST_F(Geometry, DistRoundsEachStepToSinglePrecision) {
    Site o = site(0, 0), t = site(3, 4);
    EXPECT_EQ(tpe::dist(&o, &t), 5.0f);
    // dx = dy = 2^24 + 1 round to 2^24, so the root is that of 2^49,
    // 23726566.49... -> 23726566. Without the roundings: 23726568.
    Site far = site(16777216.0f, 16777216.0f), m = site(-1, -1);
    EXPECT_EQ(tpe::dist(&far, &m), 23726566.0f);
    EXPECT_EQ(tpe::dist(&m, &far), 23726566.0f);
}

// What out_ep saw, for the endpoint test.
struct EndpointSeen {
    int calls = 0;
    bool bothEnds = false;
    int32_t regionCounts[2] = {-1, -1};
};
EndpointSeen* endpointSeen;

// Observer: notes each call and the edge as out_ep sees it.
void recordEndpoint(const Edge* e) {
    ++endpointSeen->calls;
    endpointSeen->bothEnds = e->ends[0] != nullptr && e->ends[1] != nullptr;
    endpointSeen->regionCounts[0] = e->regions[0]->refCount;
    endpointSeen->regionCounts[1] = e->regions[1]->refCount;
}

TEST_F(Geometry, EndpointWritesTheEdgeOnceItsSecondEndArrives) {
    O.pxmin = -10;
    O.pxmax = 10;
    O.pymin = -10;
    O.pymax = 10;
    std::string path = testutil::scratchPath("endpoint.txt");
    ASSERT_TRUE(O.outOpen(path.c_str(), "wb"));
    EndpointSeen seen;
    endpointSeen = &seen;
    O.out_ep_observer = recordEndpoint;

    Site s1 = site(0, 0, 1), s2 = site(2, 0, 2);
    Site low = site(1, -1), high = site(1, 1);
    Edge* e = S.bisect(&s1, &s2);  // x = 1

    S.endpoint(e, tpe::SideLeft, &low);
    EXPECT_EQ(e->ends[tpe::SideLeft], &low);
    EXPECT_EQ(low.refCount, 1);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(s1.refCount, 1);

    S.endpoint(e, tpe::SideRight, &high);
    EXPECT_EQ(high.refCount, 1);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.bothEnds);
    EXPECT_EQ(seen.regionCounts[0], 1) << "written before the regions are released";
    EXPECT_EQ(seen.regionCounts[1], 1);
    EXPECT_EQ(s1.refCount, 0);
    EXPECT_EQ(s2.refCount, 0);
    // Released regions[0] first, then regions[1]; then the edge went back.
    EXPECT_EQ(S.getfree(&S.sfl), &s2);
    EXPECT_EQ(S.getfree(&S.sfl), &s1);
    EXPECT_EQ(S.getfree(&S.efl), e);

    ASSERT_TRUE(O.outClose());
    // a = 1, b = 0: walked from ends[1] (y = 1) to ends[0] (y = -1).
    EXPECT_EQ(testutil::readFile(path),
              "1\t1.000000\t1.000000\n"
              "2\t1.000000\t1.000000\n"
              "1\t1.000000\t-1.000000\n"
              "2\t1.000000\t-1.000000\n");
}

}  // namespace
