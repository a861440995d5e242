// The audit build's own checks must be able to fail: a search answer that
// differs from the plain walk's, and a beach line whose links, slots or
// counts disagree, or whose queued half-edges and event queue disagree, each
// end the process. In other builds there is nothing
// to test here.
#include <gtest/gtest.h>

#include "defs.h"
#include "run/run.h"
#include "sweep/audit.h"
#include "sweep/sweep.h"

namespace {

using tpe::Edge;
using tpe::Halfedge;
using tpe::Site;

#ifdef THIESSEN_AUDIT
// Builds a small beach line by hand: left sentinel, nl, nr, right sentinel, with nl also in the
// event queue, so a test can break one rule at a time.
class Audit : public ::testing::Test {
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
        lower.pos = {3, 0};
        upper.pos = {3, 2};
        // The sites (3, 0) and (3, 2) have the horizontal bisector y = 1; nl and nr are the two
        // sides of this one edge.
        Edge* e = S.bisect(&lower, &upper);
        nl = S.HEcreate(e, tpe::SideLeft);
        S.ELinsert(S.ELleftend, nl);
        nr = S.HEcreate(e, tpe::SideRight);
        S.ELinsert(nl, nr);
        S.ymin = 0;
        S.ymax = 6;
        S.deltay = 6;
        S.PQinitialize();
        vertex.pos = {3, 1};
        S.PQinsert(nl, &vertex, 2);
    }
    void TearDown() override {
        tpe::freeinit(&S.hfl, sizeof(Halfedge));
        tpe::freeinit(&S.efl, sizeof(Edge));
        S.release();
    }
    Site bottom{}, lower{}, upper{}, vertex{};
    Halfedge* nl = nullptr;
    Halfedge* nr = nullptr;
};

TEST_F(Audit, ASoundBeachLinePassesAndSearchesAgree) {
    // With the sweep line at y = 3, the breakpoints on y = 1 are at x = 3 - sqrt(3) and 3 +
    // sqrt(3), about 1.27 and 4.73; 3.5 lies between them, so the half-edge to its left is nl.
    tpe::Point p{3.5f, 3.0f};
    Halfedge* h = S.ELleftbnd(&p);  // checked against the plain walk inside
    EXPECT_EQ(h, nl);
    S.auditCheckNow();
    tpe::auditWalk(S.ELleftend, &p, nl, nl);
}

TEST_F(Audit, EndsTheProcessWhenAnAnswerDiffersFromThePlainWalk) {
    tpe::Point p{3.5f, 3.0f};
    EXPECT_DEATH(tpe::auditWalk(S.ELleftend, &p, nr, nl), "plain walk");
}

TEST_F(Audit, EndsTheProcessOnBrokenLinksSlotsOrCounts) {
    struct Case {
        const char* what;
        void (*spoil)(tpe::Sweep& S, Halfedge* nl, Halfedge* nr);
        // Matched as a regular expression against the child's standard error, so a death from some
        // other check fails the case.
        const char* message;
    };
    // A half-edge's hashRefs has to agree with the ELhash slots that point to it; the second and
    // third cases break this from either side.
    const Case cases[] = {
        {"one-sided link", [](tpe::Sweep& S, Halfedge*, Halfedge* nr) { nr->left = S.ELleftend; }, "links"},
        {"count without a slot", [](tpe::Sweep&, Halfedge* nl, Halfedge*) { nl->hashRefs = 1; }, "refer"},
        {"slot without a count", [](tpe::Sweep& S, Halfedge* nl, Halfedge*) { S.ELhash[2] = nl; },
         "hashRefs"},
        {"slot holds the right sentinel",
         [](tpe::Sweep& S, Halfedge*, Halfedge*) { S.ELhash[3] = S.ELrightend; }, "right sentinel"},
        {"deleted half-edge on the list",
         [](tpe::Sweep& S, Halfedge* nl, Halfedge*) { nl->edge = S.DeletedEdge; }, "live edge"},
        {"a vertex on a half-edge that is not queued",
         [](tpe::Sweep&, Halfedge* nl, Halfedge* nr) { nr->vertex = nl->vertex; }, "not queued"},
        {"a queued half-edge's priority changed behind the queue",
         [](tpe::Sweep&, Halfedge* nl, Halfedge*) { nl->eventY += 1; }, "priority differs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The statement runs in a child process, so the damage never reaches this one: each case
        // starts from the sound beach line, and TearDown sees it whole.
        EXPECT_DEATH(
            {
                c.spoil(S, nl, nr);
                S.auditCheckNow();
            },
            c.message);
    }
}
#else
// The Audit fixture is not compiled here, so a plain TEST can use its suite name.
TEST(Audit, OnlyInTheAuditBuild) { GTEST_SKIP() << "configure with -DTHIESSEN_AUDIT=ON"; }
#endif

}  // namespace
