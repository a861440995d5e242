// The event queue: order by priority then vertex x (the newer entry first
// on a full tie), bucket bounds, deletion, the lowest-bucket mark and the
// single-precision report of the lowest entry.
#include <gtest/gtest.h>

#include "run/run.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "input/sitefile.h"
#include "defs.h"
#include "sweep/sweep.h"

namespace {

using tpe::Halfedge;
using tpe::Site;

// sqrt_nsites 2: eight buckets over y from 0 to 8, one unit each.
class Queue : public ::testing::Test {
  protected:
    tpe::Run run;
    tpe::Sweep& S = run.sweep;
    tpe::SiteArray& I = run.input;
    tpe::Output& O = run.output;

    void SetUp() override {
        // These fields must be set before PQinitialize, which sizes the table from sqrt_nsites.
        // With this window, a priority between 0 and 8 has its whole part as its bucket, so 2.5
        // goes to bucket 2 and 7.0 to bucket 7.
        S.sqrt_nsites = 2;
        S.ymin = 0;
        S.ymax = 8;
        S.deltay = 8;
        tpe::freeinit(&S.sfl, sizeof(Site));
        S.PQminY = 5.5;  // leftovers (bucket 5) that PQinitialize must reset
        S.PQcount = 9;
        S.PQinitialize();
    }
    void TearDown() override {
        tpe::freeinit(&S.sfl, sizeof(Site));
        S.release();
        S.releasePoolBlocks();
    }

    // Queues entry i with a vertex at (x, y) and the given offset. The
    // vertex is held by one other holder, so deletion never pools it.
    Halfedge* queue(size_t i, float x, float y, float offset) {
        vertices[i].pos = {x, y};
        vertices[i].refCount = 1;
        S.PQinsert(&entries[i], &vertices[i], offset);
        return &entries[i];
    }

    // Takes every entry out as the sweep does, PQ_min first.
    std::vector<Halfedge*> drain() {
        std::vector<Halfedge*> order;
        while (!S.PQempty()) {
            // The order matters: extraction leaves the lowest-bucket mark where it is and
            // insertion can only lower it, so PQ_min has to raise it to the first filled bucket
            // before each extraction.
            S.PQ_min();
            order.push_back(S.PQextractmin());
        }
        return order;
    }

    Halfedge entries[8]{};
    Site vertices[8]{};
};

TEST_F(Queue, InitialisesEmptyWithFourBucketsPerUnit) {
    // Four buckets for each unit of sqrt_nsites give 4 * 2 = 8. The other checks show that the
    // stale count of 9 and the stale mark in bucket 5 are gone.
    EXPECT_EQ(S.PQhashsize, 8);
    EXPECT_EQ(S.PQcount, 0);
    EXPECT_EQ(S.PQmin(), 0);
    EXPECT_EQ(S.PQempty(), 1);
}

TEST_F(Queue, EntriesComeOutByPriorityThenVertexX) {
    Halfedge* p20x5 = queue(0, 5, 1, 1);        // priority 2.0, bucket 2
    Halfedge* p25x0 = queue(1, 0, 2, 0.5f);     // 2.5, bucket 2
    Halfedge* p70 = queue(2, 1, 6, 1);          // 7.0, bucket 7
    Halfedge* p20x3 = queue(3, 3, 1.5f, 0.5f);  // 2.0 with a smaller x
    Halfedge* p15 = queue(4, 9, 0.5f, 1);       // 1.5, bucket 1
    Halfedge* p30 = queue(5, 1, 3, 0);          // 3.0, bucket 3
    EXPECT_EQ(S.PQcount, 6);
    EXPECT_EQ(p20x5->eventY, 2.0);
    EXPECT_EQ(p20x5->vertex, &vertices[0]);
    EXPECT_EQ(vertices[0].refCount, 2) << "the queue holds its vertex";
    // Bucket 2 holds three entries. The two with priority 2.0 are ordered by x, 3 before 5, while
    // the entry at 2.5 follows them although its x is 0: x counts only between equal priorities.
    std::vector<Halfedge*> want = {p15, p20x3, p20x5, p25x0, p30, p70};
    EXPECT_EQ(drain(), want);
}

TEST_F(Queue, AFullTieTakesTheNewerEntryFirst) {
    Halfedge* a = queue(0, 3, 1, 1);
    Halfedge* b = queue(1, 3, 1, 1);
    Halfedge* c = queue(2, 3, 1, 1);
    Halfedge* smallerX = queue(3, 2, 1, 1);
    Halfedge* newerTie = queue(4, 2, 1, 1);
    // All five priorities are 2.0, so x decides first and puts the two entries at x 2 ahead.
    // Within each x the last one queued comes out first.
    std::vector<Halfedge*> want = {newerTie, smallerX, c, b, a};
    EXPECT_EQ(drain(), want);
}

TEST_F(Queue, OrderUsesDoublePrioritiesWhileTheReportIsRoundedToFloat) {
    // 2 + 2^-23 rounds to 2.0f (a tie to even), but sorts after 2.0 even
    // with the smaller x.
    Halfedge* later = queue(0, 0, std::ldexp(1.0f, -23), 2);
    Halfedge* first = queue(1, 9, 1, 1);
    EXPECT_EQ(later->eventY, 2.0 + std::ldexp(1.0, -23));
    tpe::Point m = S.PQ_min();
    // Both reports have y 2.0f, so the x of 9 is what shows that the entry with the smaller double
    // priority was reported first.
    EXPECT_EQ(m.x, 9.0f);
    EXPECT_EQ(m.y, 2.0f);
    EXPECT_EQ(S.PQextractmin(), first);
    m = S.PQ_min();
    EXPECT_EQ(m.x, 0.0f);
    EXPECT_EQ(m.y, 2.0f);
    EXPECT_EQ(S.PQextractmin(), later);
}

TEST_F(Queue, PriorityIsTheVertexYPlusTheOffsetInDouble) {
    // Single precision has steps of 2^-23 just above 1, so a float sum would lose this offset and
    // give exactly 1. The next check therefore passes only for a sum formed in double.
    Halfedge* h = queue(0, 4, 1, std::ldexp(1.0f, -30));
    EXPECT_EQ(h->eventY, 1.0 + std::ldexp(1.0, -30));
    EXPECT_EQ(S.PQ_min().y, 1.0f);
}

TEST_F(Queue, BucketsAreClampedToTheTable) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double ymin, ymax, deltay, eventY;
        int32_t bucket;
    };
    // Below the window the bucket is 0 and at or beyond its top it is 7, also when deltay is 0 or
    // so small that the quotient overflows. The last case is a plain one: (10 + 22) / 102.4 * 8 =
    // 2.5, hence bucket 2.
    const Case cases[] = {
        {0, 8, 8, -5, 0},     {0, 8, 8, -1e300, 0},   {0, 8, 8, 0, 0},           {0, 8, 8, 0.999, 0},
        {0, 8, 8, 1, 1},      {0, 8, 8, 7.5, 7},      {0, 8, 8, 8, 7},           {0, 8, 8, 1e300, 7},
        {0, 8, 8, inf, 7},    {3, 3, 0, 2.9, 0},      {3, 3, 0, 3, 7},           {3, 3, 0, 3.1, 7},
        {0, 8, 1e-300, 4, 7}, {0, 8, 4.9e-324, 4, 7}, {-22, 80.4, 102.4, 10, 2},
    };
    for (const Case& k : cases) {
        S.ymin = k.ymin;
        S.ymax = k.ymax;
        S.deltay = k.deltay;
        // PQbucket also lowers the mark. Starting each case from infinity lets that show;
        // otherwise a low mark from an earlier case would hide it.
        S.PQminY = std::numeric_limits<double>::infinity();
        Halfedge h{};
        h.eventY = k.eventY;
        EXPECT_EQ(S.PQbucket(&h), k.bucket)
            << "window " << k.ymin << ".." << k.ymax << " eventY " << k.eventY;
        EXPECT_EQ(S.PQmin(), k.bucket) << "lowered to the bucket";
    }
}

TEST_F(Queue, APriorityThatIsNotANumberHoldsPQminAtTheFirstBucket) {
    Halfedge h{};
    h.eventY = 6.5;
    EXPECT_EQ(S.PQbucket(&h), 6);
    S.PQminY = 6.5;
    h.eventY = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(S.PQbucket(&h), 0);
    EXPECT_EQ(S.PQmin(), 0);
    // On their own, 3.5 and 7.5 belong to buckets 3 and 7. The mark must stay at 0 all the same,
    // because the entry without a comparable priority went to bucket 0 and a higher mark would
    // pass over it.
    for (double y : {3.5, -1.0, 7.5}) {
        h.eventY = y;
        S.PQbucket(&h);
        EXPECT_EQ(S.PQmin(), 0) << "after " << y;
    }
}

TEST_F(Queue, PQminFallsOnInsertAndRisesOnlyInPQ_min) {
    Halfedge* h5 = queue(0, 0, 5.5f, 0);
    EXPECT_EQ(S.PQmin(), 0);
    S.PQ_min();
    EXPECT_EQ(S.PQmin(), 5);
    queue(1, 0, 6.5f, 0);
    EXPECT_EQ(S.PQmin(), 5);
    Halfedge* h2 = queue(2, 0, 2.5f, 0);
    EXPECT_EQ(S.PQmin(), 2);
    EXPECT_EQ(S.PQ_min().y, 2.5f);
    EXPECT_EQ(S.PQextractmin(), h2);
    EXPECT_EQ(S.PQmin(), 2) << "extraction leaves the mark";
    // This empties bucket 6 while the mark is at 2, where no entry is left. The mark is only a
    // lower bound, and PQ_min then walks up from it to bucket 5.
    S.PQdelete(&entries[1]);
    EXPECT_EQ(S.PQmin(), 2) << "deletion leaves the mark";
    EXPECT_EQ(S.PQ_min().y, 5.5f);
    EXPECT_EQ(S.PQmin(), 5);
    EXPECT_EQ(S.PQextractmin(), h5);
}

TEST_F(Queue, DeletingAnUnqueuedHalfEdgeChangesNothing) {
    Halfedge* a = queue(0, 1, 2, 0);
    Halfedge* b = queue(1, 2, 2, 0);
    // The link and the priority are those of an entry in bucket 2, but the vertex is null.
    // Deletion has to go by the vertex, or it would disturb a and b.
    Halfedge lone{};
    lone.nextInQueue = a;
    lone.eventY = 2;
    S.PQdelete(&lone);
    EXPECT_EQ(S.PQcount, 2);
    EXPECT_EQ(lone.nextInQueue, a);
    std::vector<Halfedge*> want = {a, b};
    EXPECT_EQ(drain(), want);
}

TEST_F(Queue, DeletingFromTheMiddleOfABucketKeepsTheRest) {
    Halfedge* a = queue(0, 1, 2, 0);
    Halfedge* b = queue(1, 2, 2, 0);
    Halfedge* c = queue(2, 0, 2.5f, 0);
    S.PQdelete(b);
    EXPECT_EQ(S.PQcount, 2);
    EXPECT_EQ(b->vertex, nullptr);
    EXPECT_EQ(vertices[1].refCount, 1) << "another holder keeps the vertex";
    EXPECT_EQ(S.sfl.head, nullptr);
    std::vector<Halfedge*> want = {a, c};
    EXPECT_EQ(drain(), want);
}

TEST_F(Queue, DeletingTheLastHoldGivesTheVertexBack) {
    Site v{};
    v.pos = {1, 1};
    Halfedge h{};
    S.PQinsert(&h, &v, 1);  // a vertex just made: count 0, then 1
    EXPECT_EQ(v.refCount, 1);
    S.PQdelete(&h);
    EXPECT_EQ(v.refCount, 0);
    // Taking v back from the pool proves it was returned, and also leaves the list without a
    // pointer to this local variable.
    EXPECT_EQ(S.getfree(&S.sfl), &v);
    EXPECT_EQ(S.PQempty(), 1);
}

TEST_F(Queue, ExtractionPassesTheVertexHoldToTheCaller) {
    Halfedge* h = queue(0, 1, 2, 0.5f);
    S.PQ_min();
    EXPECT_EQ(S.PQextractmin(), h);
    EXPECT_EQ(h->vertex, &vertices[0]);
    EXPECT_EQ(h->eventY, 2.5);
    // Still 2: unlike PQdelete, extraction neither clears the vertex nor drops the count, so the
    // hold is now the caller's to release.
    EXPECT_EQ(vertices[0].refCount, 2);
    EXPECT_EQ(S.PQcount, 0);
    EXPECT_EQ(S.PQempty(), 1);
}

}  // namespace
