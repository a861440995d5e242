// The beach line: its sentinels, the slot table with lazy clearing of
// deleted half-edges, the search for the half-edge left of a point, and the
// regions on either side of a half-edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "input/sitefile.h"
#include "defs.h"
#include "run/run.h"
#include "sweep/sweep.h"

namespace {

using tpe::Edge;
using tpe::Halfedge;
using tpe::Site;

// sqrt_nsites 3: six slots over x from 0 to 6, one unit each.
class BeachLine : public ::testing::Test {
  protected:
    tpe::Run run;
    tpe::Sweep& S = run.sweep;

    void SetUp() override {
        S.sqrt_nsites = 3;
        S.xmin = 0;
        S.deltax = 6;
        tpe::freeinit(&S.efl, sizeof(Edge));
        S.bottomsite = &bottom;
        S.ELinitialize();
    }
    void TearDown() override {
        tpe::freeinit(&S.hfl, sizeof(Halfedge));
        tpe::freeinit(&S.efl, sizeof(Edge));
        S.release();
    }

    // The edge y = 1 between (3,0) and (3,2), linked as leftend, nl, nr,
    // rightend. On the line y = 3 a point is right of nl from x = 3 - sqrt 3
    // on and right of nr from x = 3 + sqrt 3 on.
    void linkOneEdge() {
        lower.pos = {3, 0};
        upper.pos = {3, 2};
        e = S.bisect(&lower, &upper);
        nl = S.HEcreate(e, tpe::SideLeft);
        S.ELinsert(S.ELleftend, nl);
        nr = S.HEcreate(e, tpe::SideRight);
        S.ELinsert(nl, nr);
    }

    Halfedge* search(float x, float y) {
        tpe::Point p{x, y};
        return S.ELleftbnd(&p);
    }

    // A half-edge linked right of nr, then deleted: a stale record.
    Halfedge* staleRecord() {
        Halfedge* h = S.HEcreate(e, tpe::SideLeft);
        S.ELinsert(nr, h);
        S.ELdelete(h);
        return h;
    }

    // Puts h into slot i as a remembered answer.
    void remember(int i, Halfedge* h) {
        S.ELhash[i] = h;
        ++h->hashRefs;
    }

    Site bottom{}, lower{}, upper{};
    Edge* e = nullptr;
    Halfedge* nl = nullptr;
    Halfedge* nr = nullptr;
};

TEST_F(BeachLine, StartsWithTwoSentinelsInTheEndSlots) {
    ASSERT_EQ(S.ELhashsize, 6);
    Halfedge* l = S.ELleftend;
    Halfedge* r = S.ELrightend;
    EXPECT_EQ(S.ELhash[0], l);
    EXPECT_EQ(S.ELhash[5], r);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(S.ELhash[i], nullptr) << i;
    EXPECT_EQ(l->left, nullptr);
    EXPECT_EQ(l->right, r);
    EXPECT_EQ(r->left, l);
    EXPECT_EQ(r->right, nullptr);
    for (Halfedge* s : {l, r}) {
        EXPECT_EQ(s->edge, nullptr);
        EXPECT_EQ(s->side, tpe::SideLeft);
        EXPECT_EQ(s->hashRefs, 0);
        EXPECT_EQ(s->vertex, nullptr);
        EXPECT_EQ(s->nextInQueue, nullptr);
    }
    // Taken from the half-edge pool in this order.
    EXPECT_EQ(reinterpret_cast<char*>(r), reinterpret_cast<char*>(l) - sizeof(Halfedge));
}

TEST_F(BeachLine, HEcreateSetsEveryFieldItOwnsOnAReusedRecord) {
    Halfedge dirty;
    std::memset(&dirty, 0xA5, sizeof dirty);
    S.makefree(reinterpret_cast<tpe::Freenode*>(&dirty), &S.hfl);
    Edge edge{};
    Halfedge* h = S.HEcreate(&edge, tpe::SideRight);
    ASSERT_EQ(h, &dirty);
    EXPECT_EQ(h->edge, &edge);
    EXPECT_EQ(h->side, tpe::SideRight);
    EXPECT_EQ(h->hashRefs, 0);
    EXPECT_EQ(h->vertex, nullptr);
    EXPECT_EQ(h->nextInQueue, nullptr);
}

TEST_F(BeachLine, OnlySentinelsGiveLeftendAndCountTheInteriorSlots) {
    Halfedge* l = S.ELleftend;
    EXPECT_EQ(search(2.5f, 1), l);
    EXPECT_EQ(S.ELhash[2], l);
    EXPECT_EQ(l->hashRefs, 1);
    EXPECT_EQ(search(3.5f, 1), l);
    EXPECT_EQ(S.ELhash[3], l);
    EXPECT_EQ(l->hashRefs, 2);
    EXPECT_EQ(search(2.2f, 1), l) << "a slot that holds the answer keeps it";
    EXPECT_EQ(l->hashRefs, 2);
    // End slots, inside or outside the window, change nothing.
    for (float x : {-5.0f, 0.5f, 5.5f, 100.0f}) EXPECT_EQ(search(x, 1), l) << x;
    EXPECT_EQ(l->hashRefs, 2);
    EXPECT_EQ(S.ELhash[0], l);
    EXPECT_EQ(S.ELhash[5], S.ELrightend);
    EXPECT_EQ(S.ELrightend->hashRefs, 0);
    EXPECT_EQ(S.ELhash[1], nullptr);
    EXPECT_EQ(S.ELhash[4], nullptr);
}

TEST_F(BeachLine, SearchFindsTheHalfEdgeLeftOfThePoint) {
    linkOneEdge();
    struct Case {
        float x;
        Halfedge* want;
    };
    const Case cases[] = {
        {-10, S.ELleftend},  // left of the window: slot 0
        {0.5f, S.ELleftend}, {1.25f, S.ELleftend}, {1.3f, nl}, {2.5f, nl}, {4.7f, nl},
        {4.75f, nr},         {5.5f, nr},           {100, nr},  // right of the window: the last slot
    };
    for (const Case& k : cases) EXPECT_EQ(search(k.x, 3), k.want) << k.x;
}

TEST_F(BeachLine, SearchRemembersItsAnswerOnlyInItsOwnInteriorSlot) {
    linkOneEdge();
    // Slot 2 is empty: the probe finds leftend in slot 0; slot 2 remembers.
    EXPECT_EQ(search(2.5f, 3), nl);
    EXPECT_EQ(S.ELhash[2], nl);
    EXPECT_EQ(S.ELhash[1], nullptr);
    EXPECT_EQ(S.ELleftend->hashRefs, 0);
    EXPECT_EQ(nl->hashRefs, 1);
    // Slot 4 starts from rightend (found by the probe) and walks left to nl.
    EXPECT_EQ(search(4.5f, 3), nl);
    EXPECT_EQ(S.ELhash[4], nl);
    EXPECT_EQ(S.ELhash[3], nullptr);
    EXPECT_EQ(nl->hashRefs, 2);
    // The last slot keeps rightend although the answer is nr.
    EXPECT_EQ(search(5.5f, 3), nr);
    EXPECT_EQ(S.ELhash[5], S.ELrightend);
    EXPECT_EQ(nr->hashRefs, 0);
}

TEST_F(BeachLine, ReplacingARememberedHalfEdgeNeverPoolsIt) {
    linkOneEdge();
    remember(4, nr);
    tpe::Freenode* headBefore = S.hfl.head;
    EXPECT_EQ(search(4.5f, 3), nl);
    EXPECT_EQ(S.ELhash[4], nl);
    EXPECT_EQ(nr->hashRefs, 0);
    EXPECT_EQ(nl->hashRefs, 1);
    EXPECT_EQ(S.hfl.head, headBefore);
}

TEST_F(BeachLine, AStaleEntryIsClearedAndItsRecordReused) {
    linkOneEdge();
    Halfedge* h = staleRecord();
    remember(3, h);
    EXPECT_EQ(S.ELgethash(3), nullptr);
    EXPECT_EQ(S.ELhash[3], nullptr);
    EXPECT_EQ(h->hashRefs, 0);
    EXPECT_EQ(S.HEcreate(e, tpe::SideLeft), h);
}

TEST_F(BeachLine, AStaleRecordWaitsForItsLastSlot) {
    linkOneEdge();
    Halfedge* h = staleRecord();
    remember(2, h);
    remember(3, h);
    EXPECT_EQ(S.ELgethash(3), nullptr);
    EXPECT_EQ(h->hashRefs, 1);
    EXPECT_NE(S.hfl.head, reinterpret_cast<tpe::Freenode*>(h));
    EXPECT_EQ(S.ELhash[2], h);
    EXPECT_EQ(S.ELgethash(2), nullptr);
    EXPECT_EQ(h->hashRefs, 0);
    EXPECT_EQ(S.HEcreate(e, tpe::SideLeft), h);
}

TEST_F(BeachLine, ProbesGoLeftBeforeRightAndClearWhatTheyMeet) {
    linkOneEdge();
    // Slot 1 live, slot 3 stale: the probe to the left finds nl first and
    // never looks at slot 3.
    Halfedge* h = staleRecord();
    remember(1, nl);
    remember(3, h);
    EXPECT_EQ(search(2.5f, 3), nl);
    EXPECT_EQ(S.ELhash[3], h);
    EXPECT_EQ(h->hashRefs, 1);

    // Slot 1 stale, slot 3 live: the first probe clears slot 1 and pools its
    // record, the second finds nl in slot 3.
    S.ELhash[3] = nullptr;
    h->hashRefs = 0;
    S.ELhash[1] = nullptr;
    nl->hashRefs = 0;
    S.ELhash[2] = nullptr;
    remember(1, h);
    remember(3, nl);
    EXPECT_EQ(search(2.5f, 3), nl);
    EXPECT_EQ(S.ELhash[1], nullptr);
    EXPECT_EQ(h->hashRefs, 0);
    EXPECT_EQ(S.ELhash[2], nl);
    EXPECT_EQ(nl->hashRefs, 2);
    EXPECT_EQ(S.HEcreate(e, tpe::SideLeft), h);
}

TEST_F(BeachLine, GethashOutsideTheTableGivesNone) {
    EXPECT_EQ(S.ELgethash(-1), nullptr);
    EXPECT_EQ(S.ELgethash(6), nullptr);
    EXPECT_EQ(S.ELgethash(0), S.ELleftend);
    EXPECT_EQ(S.ELgethash(5), S.ELrightend);
}

TEST_F(BeachLine, SlotOfXIsClampedToTheTable) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double xmin, deltax, x;
        int32_t slot;
    };
    const Case cases[] = {
        {0, 6, -1, 0},    {0, 6, 0, 0},      {0, 6, 0.999, 0},   {0, 6, 1, 1},        {0, 6, 2.5, 2},
        {0, 6, 5.999, 5}, {0, 6, 6, 5},      {0, 6, 7, 5},       {0, 6, 1e300, 5},    {0, 6, -1e300, 0},
        {0, 6, inf, 5},   {0, 6, -inf, 0},   {0, 6, nan, 0},     {3, 0, 3, 0},        {3, 0, 4, 5},
        {3, 0, 2, 0},     {0, 1e-300, 1, 5}, {0, 1e-300, -1, 0}, {0, 4.9e-324, 1, 5}, {-22, 102.4, 5, 1},
    };
    for (const Case& k : cases) {
        S.xmin = k.xmin;
        S.deltax = k.deltax;
        EXPECT_EQ(S.ELslot(k.x), k.slot) << "xmin " << k.xmin << " deltax " << k.deltax << " x " << k.x;
    }
}

TEST_F(BeachLine, ZeroWidthWindowStartsEverySearchAtSlotZero) {
    // All sites on x = 3 and a window of width 0: 0/0 gives slot 0.
    S.xmin = 3;
    S.deltax = 0;
    linkOneEdge();
    EXPECT_EQ(search(3, 4), nl);
    EXPECT_EQ(search(3, 1.5f), S.ELleftend);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(S.ELhash[i], nullptr) << i;
    EXPECT_EQ(nl->hashRefs, 0);
    EXPECT_EQ(S.ELleftend->hashRefs, 0);
}

TEST_F(BeachLine, RegionsOnEitherSide) {
    linkOneEdge();
    EXPECT_EQ(S.leftreg(nl), &lower);
    EXPECT_EQ(S.rightreg(nl), &upper);
    EXPECT_EQ(S.leftreg(nr), &upper);
    EXPECT_EQ(S.rightreg(nr), &lower);
    EXPECT_EQ(S.leftreg(S.ELleftend), &bottom);
    EXPECT_EQ(S.rightreg(S.ELleftend), &bottom);
    EXPECT_EQ(S.leftreg(S.ELrightend), &bottom);
    EXPECT_EQ(S.rightreg(S.ELrightend), &bottom);
}

TEST_F(BeachLine, DeleteUnlinksAndMarks) {
    linkOneEdge();
    S.ELdelete(nl);
    EXPECT_EQ(nl->edge, S.DeletedEdge);
    EXPECT_EQ(S.ELleftend->right, nr);
    EXPECT_EQ(nr->left, S.ELleftend);
    EXPECT_EQ(search(2.5f, 3), S.ELleftend);
}

}  // namespace
