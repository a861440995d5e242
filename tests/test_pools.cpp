// Record pools: the order in which a block is handed out, last-in-first-out
// reuse, emptying, reference counts and vertex numbering.
#include <gtest/gtest.h>

#include "run/run.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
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

// Memory given to the pools: blocks are carved from it, in turn and
// 16-byte aligned, until a block no longer fits; then they come from the
// system. The given memory is freed with the pools (the sanitizer build
// sees a leak or a double free).
TEST_F(Pools, GivenMemoryIsCarvedIntoBlocksBeforeTheSystemIsAsked) {
    const size_t siteBlock = (3 * sizeof(Site) + 15) / 16 * 16;
    const size_t edgeBlock = (3 * sizeof(Edge) + 15) / 16 * 16;
    const size_t size = 2 * siteBlock + edgeBlock + 8;  // 8 bytes to spare: no fourth block
    char* given = static_cast<char*>(malloc(size));
    ASSERT_NE(given, nullptr);
    S.givePoolMemory(given, size);
    auto inGiven = [&](void* p) { return bytes(p) >= given && bytes(p) < given + size; };

    void* s1 = S.getfree(&S.sfl);
    EXPECT_EQ(bytes(s1), given + 2 * sizeof(Site)) << "the first block, from its last record";
    S.getfree(&S.sfl);
    S.getfree(&S.sfl);
    void* e1 = S.getfree(&S.efl);
    EXPECT_EQ(bytes(e1), given + siteBlock + 2 * sizeof(Edge)) << "the next block follows the first";
    void* s4 = S.getfree(&S.sfl);
    EXPECT_EQ(bytes(s4), given + siteBlock + edgeBlock + 2 * sizeof(Site));
    S.getfree(&S.efl);
    S.getfree(&S.efl);
    S.getfree(&S.sfl);
    S.getfree(&S.sfl);
    void* e4 = S.getfree(&S.efl);
    EXPECT_FALSE(inGiven(e4)) << "an edge block no longer fits in the 8 bytes left";
    void* s7 = S.getfree(&S.sfl);
    EXPECT_FALSE(inGiven(s7)) << "nor a site block";

    // Memory given once carving has begun is freed at once; the first
    // stays until the pools are released.
    S.givePoolMemory(malloc(64), 64);
    void* s8 = S.getfree(&S.sfl);
    EXPECT_FALSE(inGiven(s8));
}

// The sort leaves its scratch memory to the site array, which frees it with
// the sites; a run hands it on to the sweep's pools before the sweep.
TEST_F(Pools, TheSortsScratchGoesToThePools) {
    std::vector<Site> sites(200);
    for (int i = 0; i < 200; ++i) {
        sites[i].pos = tpe::Point{static_cast<float>((i * 37) % 101), static_cast<float>((i * 53) % 97)};
        sites[i].number = i;
        sites[i].id = i;
    }
    I.sites = static_cast<Site*>(malloc(sites.size() * sizeof(Site)));
    ASSERT_NE(I.sites, nullptr);
    memcpy(I.sites, sites.data(), sites.size() * sizeof(Site));
    I.nsites = 200;
    I.sortSites();
    ASSERT_NE(I.spare, nullptr);
    EXPECT_EQ(I.spareBytes, 200 * sizeof(Site));
    I.releaseSites();
    EXPECT_EQ(I.spare, nullptr) << "released with the array";

    std::string text = "0 10\n";
    for (int i = 0; i < 200; ++i)
        text += std::to_string(i + 1) + " " + std::to_string((i * 37) % 101) + " " + std::to_string((i * 53) % 97) + "\n";
    std::string inp = testutil::writeFile(testutil::scratchPath("pools_spare.txt"), text);
    std::string out = testutil::scratchPath("pools_spare.out");
    tpe::RunPlan plan;
    plan.lastStep = tpe::StepSort;
    ASSERT_TRUE(tpe::runSteps(run, inp.c_str(), out.c_str(), plan));
    EXPECT_EQ(I.nsites, 200);
    EXPECT_EQ(I.spare, nullptr) << "handed on to the sweep, which frees it with its pools";
    EXPECT_EQ(I.spareBytes, 0u);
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
