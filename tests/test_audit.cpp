// The audit build's own checks must be able to fail: a search answer that
// differs from the plain walk's, and a beach line whose links, slots or
// counts disagree, each end the process. In other builds there is nothing
// to test here.
#include <gtest/gtest.h>

#include "defs.h"
#include "sweep/audit.h"
#include "sweep/sweep.h"

namespace {

using tpe::Edge;
using tpe::Halfedge;
using tpe::Site;

#ifdef THIESSEN_AUDIT
class Audit : public ::testing::Test {
  protected:
    void SetUp() override {
        tpe::sqrt_nsites = 3;
        tpe::xmin = 0;
        tpe::deltax = 6;
        tpe::freeinit(&tpe::efl, sizeof(Edge));
        tpe::bottomsite = &bottom;
        tpe::ELinitialize();
        lower.pos = {3, 0};
        upper.pos = {3, 2};
        Edge* e = tpe::bisect(&lower, &upper);
        nl = tpe::HEcreate(e, tpe::SideLeft);
        tpe::ELinsert(tpe::ELleftend, nl);
        nr = tpe::HEcreate(e, tpe::SideRight);
        tpe::ELinsert(nl, nr);
    }
    void TearDown() override {
        tpe::freeinit(&tpe::hfl, sizeof(Halfedge));
        tpe::freeinit(&tpe::efl, sizeof(Edge));
        tpe::releaseSweepTables();
        tpe::releasePoolBlocks();
    }
    Site bottom{}, lower{}, upper{};
    Halfedge* nl = nullptr;
    Halfedge* nr = nullptr;
};

TEST_F(Audit, ASoundBeachLinePassesAndSearchesAgree) {
    tpe::Point p{3.5f, 3.0f};
    Halfedge* h = tpe::ELleftbnd(&p);  // checked against the plain walk inside
    EXPECT_EQ(h, nl);
    tpe::auditCheckNow();
    tpe::auditWalk(tpe::ELleftend, &p, nl, nl);
}

TEST_F(Audit, EndsTheProcessWhenAnAnswerDiffersFromThePlainWalk) {
    tpe::Point p{3.5f, 3.0f};
    EXPECT_DEATH(tpe::auditWalk(tpe::ELleftend, &p, nr, nl), "plain walk");
}

TEST_F(Audit, EndsTheProcessOnBrokenLinksSlotsOrCounts) {
    struct Case {
        const char* what;
        void (*spoil)(Halfedge* nl, Halfedge* nr);
        const char* message;
    };
    const Case cases[] = {
        {"one-sided link", [](Halfedge*, Halfedge* nr) { nr->left = tpe::ELleftend; }, "links"},
        {"count without a slot", [](Halfedge* nl, Halfedge*) { nl->hashRefs = 1; }, "refer"},
        {"slot without a count", [](Halfedge* nl, Halfedge*) { tpe::ELhash[2] = nl; }, "hashRefs"},
        {"slot holds the right sentinel", [](Halfedge*, Halfedge*) { tpe::ELhash[3] = tpe::ELrightend; },
         "right sentinel"},
        {"deleted half-edge on the list", [](Halfedge* nl, Halfedge*) { nl->edge = DeletedEdge; },
         "live edge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(
            {
                c.spoil(nl, nr);
                tpe::auditCheckNow();
            },
            c.message);
    }
}
#else
TEST(Audit, OnlyInTheAuditBuild) { GTEST_SKIP() << "configure with -DTHIESSEN_AUDIT=ON"; }
#endif

}  // namespace
