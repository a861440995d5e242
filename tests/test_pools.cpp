// Record pools: the order in which a block is handed out, last-in-first-out
// reuse, emptying, reference counts and vertex numbering.
#include <gtest/gtest.h>

#include "run/run.h"

#include <cstdint>
#include <string>

#include "output/output.h"
#include "input/sitefile.h"
#include "defs.h"
#include "sweep/sweep.h"
#include "testutil.h"

namespace {

using tpe::Edge;
using tpe::Freenode;
using tpe::Site;

// The address of a record as bytes.
char* bytes(void* p) { return static_cast<char*>(p); }

// True when p lies in the n records of size sz that end at last + sz.
bool inBlock(void* p, void* last, size_t sz, int n) {
    char* hi = bytes(last) + sz;
    char* lo = hi - sz * static_cast<size_t>(n);
    return bytes(p) >= lo && bytes(p) < hi;
}

// A record seen as a free-list link.
Freenode* node(void* p) { return static_cast<Freenode*>(p); }

class Pools : public ::testing::Test {
  protected:
    tpe::Run run;
    tpe::Sweep& S = run.sweep;
    tpe::SiteArray& I = run.input;
    tpe::Output& O = run.output;

    void SetUp() override {
        S.sqrt_nsites = 3;
        tpe::freeinit(&S.sfl, sizeof(Site));
        tpe::freeinit(&S.efl, sizeof(Edge));
        O.out_ep_observer = nullptr;
    }
    void TearDown() override {
        tpe::freeinit(&S.sfl, sizeof(Site));
        tpe::freeinit(&S.efl, sizeof(Edge));
        S.releasePoolBlocks();
    }
};

TEST_F(Pools, ABlockIsHandedOutFromItsLastRecordToItsFirst) {
    const size_t sz = sizeof(Edge);
    EXPECT_EQ(S.efl.nodeSize, static_cast<int32_t>(sz));
    void* r1 = S.getfree(&S.efl);
    void* r2 = S.getfree(&S.efl);
    void* r3 = S.getfree(&S.efl);
    EXPECT_EQ(bytes(r2), bytes(r1) - sz);
    EXPECT_EQ(bytes(r3), bytes(r2) - sz);
    EXPECT_EQ(S.efl.head, nullptr) << "three records, all in use";
    void* r4 = S.getfree(&S.efl);
    EXPECT_FALSE(inBlock(r4, r1, sz, 3)) << "the fourth record comes from a new block";

    // The block size is read when the pool grows.
    S.getfree(&S.efl);
    S.getfree(&S.efl);
    S.sqrt_nsites = 2;
    void* r7 = S.getfree(&S.efl);
    void* r8 = S.getfree(&S.efl);
    EXPECT_EQ(bytes(r8), bytes(r7) - sz);
    EXPECT_EQ(S.efl.head, nullptr) << "a block of two";
}

TEST_F(Pools, RecordsGivenBackComeOutLastInFirstOut) {
    void* r1 = S.getfree(&S.efl);
    void* r2 = S.getfree(&S.efl);
    void* r3 = S.getfree(&S.efl);
    S.makefree(node(r2), &S.efl);
    S.makefree(node(r1), &S.efl);
    S.makefree(node(r3), &S.efl);
    EXPECT_EQ(S.getfree(&S.efl), r3);
    EXPECT_EQ(S.getfree(&S.efl), r1);
    EXPECT_EQ(S.getfree(&S.efl), r2);
    EXPECT_FALSE(inBlock(S.getfree(&S.efl), r1, sizeof(Edge), 3));
}

TEST_F(Pools, EmptyingAPoolForgetsItsFreeRecords) {
    void* r1 = S.getfree(&S.efl);  // two more stay free in the block
    S.makefree(node(r1), &S.efl);
    tpe::freeinit(&S.efl, sizeof(Edge));
    EXPECT_EQ(S.efl.head, nullptr);
    void* fresh = S.getfree(&S.efl);
    EXPECT_FALSE(inBlock(fresh, r1, sizeof(Edge), 3));
}

TEST_F(Pools, ReferenceCountsGiveARecordBackOnlyAtZero) {
    Site held{}, fresh{};
    held.refCount = 1;
    tpe::ref(&held);
    EXPECT_EQ(held.refCount, 2);
    S.deref(&held);
    EXPECT_EQ(held.refCount, 1);
    EXPECT_EQ(S.sfl.head, nullptr) << "a count of 1 keeps the record";

    // A vertex just made has count 0; a ref/deref pair gives it back.
    tpe::ref(&fresh);
    S.deref(&fresh);
    EXPECT_EQ(fresh.refCount, 0);
    EXPECT_EQ(S.sfl.head, node(&fresh));
    EXPECT_EQ(S.getfree(&S.sfl), &fresh);

    Site twice{};
    twice.refCount = 2;
    S.deref(&twice);
    EXPECT_EQ(twice.refCount, 1);
    EXPECT_EQ(S.sfl.head, nullptr);
    S.deref(&twice);
    EXPECT_EQ(S.getfree(&S.sfl), &twice);
}

// Finishes an edge between a and b (both ends set) while out_ep writes to
// a scratch file.
void finishEdge(tpe::Run& run, Site* a, Site* b) {
    tpe::Sweep& S = run.sweep;
    tpe::Output& O = run.output;
    O.pxmin = O.pymin = -100;
    O.pxmax = O.pymax = 100;
    std::string path = testutil::scratchPath("pools.txt");
    ASSERT_TRUE(O.outOpen(path.c_str(), "wb"));
    Site v1{}, v2{};
    v1.pos = {1, -1};
    v2.pos = {1, 1};
    Edge* e = S.bisect(a, b);
    S.endpoint(e, tpe::SideRight, &v2);
    S.endpoint(e, tpe::SideLeft, &v1);
    ASSERT_TRUE(O.outClose());
    EXPECT_EQ(testutil::lines(testutil::readFile(path)).size(), 4u);
}

TEST_F(Pools, AFinishedEdgeReleasesRegions0ThenRegions1) {
    Site a{}, b{};
    a.pos = {0, 0};
    b.pos = {2, 0};
    finishEdge(run, &a, &b);
    EXPECT_EQ(a.refCount, 0);
    EXPECT_EQ(b.refCount, 0);
    EXPECT_EQ(S.getfree(&S.sfl), &b);
    EXPECT_EQ(S.getfree(&S.sfl), &a);
}

TEST_F(Pools, AFinishedEdgeKeepsARegionThatOtherEdgesHold) {
    Site a{}, b{};
    a.pos = {0, 0};
    b.pos = {2, 0};
    a.refCount = 1;  // held by another edge
    finishEdge(run, &a, &b);
    EXPECT_EQ(a.refCount, 1);
    EXPECT_EQ(S.getfree(&S.sfl), &b);
    EXPECT_EQ(S.sfl.head, nullptr);
}

TEST_F(Pools, VerticesAreNumberedInOrderAndEachRunStartsAtZero) {
    S.nvertices = 0;
    Site v[3]{};
    for (Site& s : v) S.makevertex(&s);
    EXPECT_EQ(v[0].number, 0);
    EXPECT_EQ(v[1].number, 1);
    EXPECT_EQ(v[2].number, 2);
    EXPECT_EQ(S.nvertices, 3);

    // The next run's geominit numbers vertices and edges from 0 again and
    // forgets the free Edge records.
    S.getfree(&S.efl);
    S.nedges = 9;
    S.geominit(5, tpe::Window{0, 1, 0, 1});
    EXPECT_EQ(S.nvertices, 0);
    EXPECT_EQ(S.nedges, 0);
    EXPECT_EQ(S.efl.head, nullptr);
    Site w{};
    S.makevertex(&w);
    EXPECT_EQ(w.number, 0);
}

}  // namespace
