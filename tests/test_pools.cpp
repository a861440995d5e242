// Record pools: the order in which a block is handed out, last-in-first-out
// reuse, emptying, reference counts and vertex numbering.
#include <gtest/gtest.h>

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
    void SetUp() override {
        tpe::sqrt_nsites = 3;
        tpe::freeinit(&tpe::sfl, sizeof(Site));
        tpe::freeinit(&tpe::efl, sizeof(Edge));
        tpe::out_ep_observer = nullptr;
    }
    void TearDown() override {
        tpe::freeinit(&tpe::sfl, sizeof(Site));
        tpe::freeinit(&tpe::efl, sizeof(Edge));
        tpe::releasePoolBlocks();
    }
};

TEST_F(Pools, ABlockIsHandedOutFromItsLastRecordToItsFirst) {
    const size_t sz = sizeof(Edge);
    EXPECT_EQ(tpe::efl.nodeSize, static_cast<int32_t>(sz));
    void* r1 = tpe::getfree(&tpe::efl);
    void* r2 = tpe::getfree(&tpe::efl);
    void* r3 = tpe::getfree(&tpe::efl);
    EXPECT_EQ(bytes(r2), bytes(r1) - sz);
    EXPECT_EQ(bytes(r3), bytes(r2) - sz);
    EXPECT_EQ(tpe::efl.head, nullptr) << "three records, all in use";
    void* r4 = tpe::getfree(&tpe::efl);
    EXPECT_FALSE(inBlock(r4, r1, sz, 3)) << "the fourth record comes from a new block";

    // The block size is read when the pool grows.
    tpe::getfree(&tpe::efl);
    tpe::getfree(&tpe::efl);
    tpe::sqrt_nsites = 2;
    void* r7 = tpe::getfree(&tpe::efl);
    void* r8 = tpe::getfree(&tpe::efl);
    EXPECT_EQ(bytes(r8), bytes(r7) - sz);
    EXPECT_EQ(tpe::efl.head, nullptr) << "a block of two";
}

TEST_F(Pools, RecordsGivenBackComeOutLastInFirstOut) {
    void* r1 = tpe::getfree(&tpe::efl);
    void* r2 = tpe::getfree(&tpe::efl);
    void* r3 = tpe::getfree(&tpe::efl);
    tpe::makefree(node(r2), &tpe::efl);
    tpe::makefree(node(r1), &tpe::efl);
    tpe::makefree(node(r3), &tpe::efl);
    EXPECT_EQ(tpe::getfree(&tpe::efl), r3);
    EXPECT_EQ(tpe::getfree(&tpe::efl), r1);
    EXPECT_EQ(tpe::getfree(&tpe::efl), r2);
    EXPECT_FALSE(inBlock(tpe::getfree(&tpe::efl), r1, sizeof(Edge), 3));
}

TEST_F(Pools, EmptyingAPoolForgetsItsFreeRecords) {
    void* r1 = tpe::getfree(&tpe::efl);  // two more stay free in the block
    tpe::makefree(node(r1), &tpe::efl);
    tpe::freeinit(&tpe::efl, sizeof(Edge));
    EXPECT_EQ(tpe::efl.head, nullptr);
    void* fresh = tpe::getfree(&tpe::efl);
    EXPECT_FALSE(inBlock(fresh, r1, sizeof(Edge), 3));
}

TEST_F(Pools, ReferenceCountsGiveARecordBackOnlyAtZero) {
    Site held{}, fresh{};
    held.refCount = 1;
    tpe::ref(&held);
    EXPECT_EQ(held.refCount, 2);
    tpe::deref(&held);
    EXPECT_EQ(held.refCount, 1);
    EXPECT_EQ(tpe::sfl.head, nullptr) << "a count of 1 keeps the record";

    // A vertex just made has count 0; a ref/deref pair gives it back.
    tpe::ref(&fresh);
    tpe::deref(&fresh);
    EXPECT_EQ(fresh.refCount, 0);
    EXPECT_EQ(tpe::sfl.head, node(&fresh));
    EXPECT_EQ(tpe::getfree(&tpe::sfl), &fresh);

    Site twice{};
    twice.refCount = 2;
    tpe::deref(&twice);
    EXPECT_EQ(twice.refCount, 1);
    EXPECT_EQ(tpe::sfl.head, nullptr);
    tpe::deref(&twice);
    EXPECT_EQ(tpe::getfree(&tpe::sfl), &twice);
}

// Finishes an edge between a and b (both ends set) while out_ep writes to
// a scratch file.
void finishEdge(Site* a, Site* b) {
    tpe::pxmin = tpe::pymin = -100;
    tpe::pxmax = tpe::pymax = 100;
    std::string path = testutil::scratchPath("pools.txt");
    ASSERT_TRUE(tpe::outOpen(path.c_str(), "wb"));
    Site v1{}, v2{};
    v1.pos = {1, -1};
    v2.pos = {1, 1};
    Edge* e = tpe::bisect(a, b);
    tpe::endpoint(e, tpe::SideRight, &v2);
    tpe::endpoint(e, tpe::SideLeft, &v1);
    ASSERT_TRUE(tpe::outClose());
    EXPECT_EQ(testutil::lines(testutil::readFile(path)).size(), 4u);
}

TEST_F(Pools, AFinishedEdgeReleasesRegions0ThenRegions1) {
    Site a{}, b{};
    a.pos = {0, 0};
    b.pos = {2, 0};
    finishEdge(&a, &b);
    EXPECT_EQ(a.refCount, 0);
    EXPECT_EQ(b.refCount, 0);
    EXPECT_EQ(tpe::getfree(&tpe::sfl), &b);
    EXPECT_EQ(tpe::getfree(&tpe::sfl), &a);
}

TEST_F(Pools, AFinishedEdgeKeepsARegionThatOtherEdgesHold) {
    Site a{}, b{};
    a.pos = {0, 0};
    b.pos = {2, 0};
    a.refCount = 1;  // held by another edge
    finishEdge(&a, &b);
    EXPECT_EQ(a.refCount, 1);
    EXPECT_EQ(tpe::getfree(&tpe::sfl), &b);
    EXPECT_EQ(tpe::sfl.head, nullptr);
}

TEST_F(Pools, VerticesAreNumberedInOrderAndEachRunStartsAtZero) {
    tpe::nvertices = 0;
    Site v[3]{};
    for (Site& s : v) tpe::makevertex(&s);
    EXPECT_EQ(v[0].number, 0);
    EXPECT_EQ(v[1].number, 1);
    EXPECT_EQ(v[2].number, 2);
    EXPECT_EQ(tpe::nvertices, 3);

    // The next run's geominit numbers vertices and edges from 0 again and
    // forgets the free Edge records.
    tpe::getfree(&tpe::efl);
    tpe::nedges = 9;
    tpe::nsites = 5;
    tpe::xmin = tpe::ymin = 0;
    tpe::xmax = tpe::ymax = 1;
    tpe::geominit();
    EXPECT_EQ(tpe::nvertices, 0);
    EXPECT_EQ(tpe::nedges, 0);
    EXPECT_EQ(tpe::efl.head, nullptr);
    Site w{};
    tpe::makevertex(&w);
    EXPECT_EQ(w.number, 0);
}

}  // namespace
