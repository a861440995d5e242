// The sweep of one run: its pools, the beach line, the event queue and the
// driver, with their state in one object. The records are in defs.h, the
// blocks over the beach line in blocks.h.
#ifndef THIESSEN_SWEEP_H
#define THIESSEN_SWEEP_H

#include <cstddef>
#include <cstdint>

#include "defs.h"
#include "sweep/blocks.h"
#include "sweep/sidetest.h"

namespace tpe {

struct Output;
struct QueueItem;  // heap.cpp
struct QueueNode;  // heap.cpp
struct PoolBlock;  // memory.cpp

// A fresh, empty pool of records of size bytes.
void freeinit(Freelist* fl, int32_t size);
// Reference counts of sites and vertices.
inline void ref(Site* v) { ++v->refCount; }
// Geometry that reads nothing of the run (geometry.cpp; right_of in
// sidetest.h).
float dist(const Site* s, const Site* t);
// Where two edges' lines cross, in double precision, before the vertex is
// rounded to single precision.
struct Crossing {
    double x, y;
};
// The priority at which vertex v (crossing c, on the circle through site s)
// is queued: v's y plus dist(v, s), unless that sum cancels.
constexpr double kPriorityUnits = 16.0;
double eventPriority(const Site* v, const Crossing& c, const Site* s);
inline Halfedge* ELright(Halfedge* he) { return he->right; }
inline Halfedge* ELleft(Halfedge* he) { return he->left; }

struct Sweep {
    Sweep() = default;
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;
    ~Sweep() { release(); }

    // Where the sweep hands each finished edge (out_ep, output/out_ep.h).
    Output* out = nullptr;

    // Sizes and the working window (voronoi.cpp).
    int32_t sqrt_nsites = 0;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    double deltax = 0, deltay = 0;
    // The lowest and the highest y of the run's sites, when the caller
    // knows them (geominit sets the working window's): the event queue
    // spreads its bands over them.
    double siteYmin = 0, siteYmax = 0;
    Site* bottomsite = nullptr;
    // Takes the sizes of a sweep over nsites sites in the working window.
    void geominit(int32_t nsites, const Window& working);
    // The sweep over the sites that nextsite(source) delivers in sweep
    // order, each at a position of its own.
    void voronoi(Site* (*nextsite)(void* source), void* source);
    // Gives back everything the sweep allocated.
    void release();

    // Pools and vertex numbering (memory.cpp).
    // The marker that a half-edge's edge takes when it leaves the beach line.
    Edge deletedEdgeMarker{};
    Edge* const DeletedEdge = &deletedEdgeMarker;
    Freelist sfl{}, efl{}, hfl{};
    int32_t nvertices = 0;
    void* getfree(Freelist* fl);
    void makefree(Freenode* curr, Freelist* fl);
    void deref(Site* v);
    void makevertex(Site* v);
    // Releases every pool block taken since the last release, and the
    // memory given to the pools.
    void releasePoolBlocks();
    // Gives the pools memory of bytes at block (malloc's): their blocks are
    // carved from it, in turn, before they are asked of the system, and it
    // is freed with them. Memory that the process has written already costs
    // no first touch of its pages on the sweep's thread.
    void givePoolMemory(void* block, size_t bytes);

    // Geometry (geometry.cpp).
    int32_t nedges = 0;
    Edge* bisect(Site* s1, Site* s2);
    // The vertex where el1's and el2's edges meet, or none; when there is
    // one and crossing is given, the unrounded crossing goes there.
    Site* intersect(Halfedge* el1, Halfedge* el2, Crossing* crossing = nullptr);
    void endpoint(Edge* e, int lr, Site* s);

    // The beach line (edgelist.cpp): a doubly linked list of half-edges
    // between two sentinels, with a table of slots over x.
    int32_t ELhashsize = 0;
    Halfedge** ELhash = nullptr;
    Halfedge* ELleftend = nullptr;
    Halfedge* ELrightend = nullptr;
    void ELinitialize();
    Halfedge* HEcreate(Edge* e, int pm);
    void ELinsert(Halfedge* lb, Halfedge* newEdge);
    void ELdelete(Halfedge* he);
    Halfedge* ELgethash(int32_t b);
    Halfedge* ELleftbnd(const Point* p);
    Site* leftreg(Halfedge* he);
    Site* rightreg(Halfedge* he);
    // Slot of x in the beach line's table, clamped to the table.
    int32_t ELslot(double x);
    // The plain walk of a search from its start he: what ELleftbnd's answer
    // is by definition. It changes nothing but *calls, which (when given)
    // grows by the number of right_of calls it made.
    Halfedge* ELwalkPlain(Halfedge* he, const Point* p, int64_t* calls = nullptr);

    // The event queue (heap.cpp).
    int32_t PQhashsize = 0;
    // The lowest bucket that may hold entries: the bucket of PQminY, the
    // lowest priority queued since PQ_min last looked (or the one it found
    // then). Kept as the priority and turned into its bucket only when asked,
    // since a bucket costs a division and no step of the queue reads it;
    // buckets rise with the priority, so the bucket of the lowest priority
    // is the lowest of their buckets.
    double PQminY = 0;
    int32_t PQmin() const { return bucketOf(PQminY); }
    int32_t PQcount = 0;
    void PQinitialize();
    void PQinsert(Halfedge* he, Site* v, float offset);
    // Queues he with vertex v at priority eventY.
    void PQinsertAt(Halfedge* he, Site* v, double eventY);
    void PQdelete(Halfedge* he);
    // The bucket of he's priority; lowers PQmin to it.
    int32_t PQbucket(Halfedge* he);
    int PQempty();
    Point PQ_min();
    Halfedge* PQextractmin();
    // Releases the queue's storage.
    void PQrelease();

    // The blocks over the beach line (blocks.cpp; see blocks.h).
    // Whether the beach line is kept in blocks now.
    bool beachBlocksOn = false;
    // The first group, or none.
    BeachGroup* beachGroups = nullptr;
    BeachBlockTuning beachTuning = {128, 16, 64, false};
    BeachBlockStats beachStats{};
    // For the tests: when not negative, the number of leaf or group
    // allocations that may still succeed before one fails as if memory ran
    // out; and the leaves and groups allocated and not yet given back.
    int64_t beachAllocationsLeft = -1;
    int64_t beachBlocksLive = 0;
    // A new run: no blocks, counters cleared, storage of the last run freed.
    void beachBlocksReset();
    // The end of a run: the blocks' storage freed, the counters kept.
    void beachBlocksRelease();
    // Keep the blocks in step with the list while they are on: he has just
    // been linked in; he has just been unlinked (its left and right still
    // name its former neighbours).
    void beachBlocksInserted(Halfedge* he);
    void beachBlocksDeleted(Halfedge* he);
    // The walk of ELleftbnd from its start he, with the same answer as
    // ELwalkPlain; goes over the blocks while they are on, and decides when
    // to build or drop them.
    Halfedge* beachWalk(Halfedge* he, const Point* p);

#ifdef THIESSEN_AUDIT
    // The audit build's checks (audit.cpp; see audit.h).
    void auditBeachLine();
    void auditCheckNow();
#endif

  private:
    void siteEvent(Site* newsite);
    void vertexEvent();
    void releaseIfUnreferenced(Halfedge* he);

    PoolBlock* poolBlocks = nullptr;
    char* poolMemory = nullptr;
    size_t poolMemoryUsed = 0, poolMemorySize = 0;

    // The queue's calendar and front heap (heap.cpp).
    QueueNode* qnodes = nullptr;
    int32_t nodeCapacity = 0;  // of the nodes and of the heap alike
    int32_t nodesUsed = 0;     // nodes ever handed out, node 0 included
    int32_t freeNode = 0;      // the first free node, 0: none
    QueueItem* heap = nullptr;
    int32_t heapSize = 0;  // items in the heap, the hole's included
    // Position of the item of the latest deletion from the heap, left in
    // place until the heap is next used (see heap.cpp). -1: none.
    int32_t hole = -1;
    uint64_t insertions = 0;
    // The calendar: bands of priority from bandBase, bandScale bands per
    // unit; the first entry of each band's list (0: none); the front band
    // (entries of bands up to it are in the heap); the lowest band that may
    // hold a list.
    int32_t bands = 0;
    double bandBase = 0, bandScale = 0;
    int32_t* bandHead = nullptr;
    int32_t frontBand = -1;
    int32_t lowBand = 0;
    // Insertions into the heap since the front was last set.
    int64_t heapCredit = 0;
    bool before(const QueueItem& a, const QueueItem& b) const;
    void place(int32_t i, const QueueItem& item);
    void siftUp(int32_t i, const QueueItem& item);
    void siftDown(int32_t n, int32_t i, const QueueItem& item);
    void settle(int32_t n, int32_t i, const QueueItem& item);
    void removeAt(int32_t i);
    void fillHole();
    int32_t bandOf(double eventY) const;
    void listPush(int32_t b, int32_t k);
    void listUnlink(int32_t k);
    void heapify(int32_t n);
    void loadFront();
    void lowerFront();
    int32_t bucketOf(double eventY) const;
    void lowerPQmin(double eventY);

    // The blocks' switch (blocks.cpp): its counters for the current window;
    // the windows to wait after blocks were dropped for not paying, before
    // they may be built again, doubled with every such drop; the windows in
    // a row, up to now, in which the blocks did not pay; the leaves and
    // half-edges in the blocks now (a group may hold up to twice
    // groupLimit() leaves); the members a leaf has room for in this run;
    // the x of the latest search (as the bits of the float).
    int64_t windowSearches = 0, windowCalls = 0, windowChecks = 0, windowPassed = 0, windowScanned = 0;
    int64_t backoff = 0, backoffNext = 1;
    int64_t idleWindows = 0;
    int64_t totalLeaves = 0, totalMembers = 0;
    int32_t leafRoom = 0;
    uint32_t lastQueryXBits = 0;
    bool lastQueryX = false;
    int32_t groupLimit() const;
    void setLeafRoom();
    void* takeBlock(size_t bytes);
    void giveBlock(void* m);
    BeachGroup* takeGroup();
    BeachLeaf* takeLeaf();
    void freeAll();
    void build();
    void splitGroup(BeachGroup* g);
    void splitLeaf(BeachLeaf* lf);
    void unlinkGroup(BeachGroup* g);
    void mergeGroup(BeachGroup* g);
    void mergeLeaf(BeachLeaf* lf);
    Halfedge* walkOverBlocks(Halfedge* he, const Point* p, BeachWalkCounts& n);
    template <bool Right>
    Halfedge* blockWalk(Halfedge* start, const Point* p, BeachWalkCounts& n);

#ifdef THIESSEN_AUDIT
    long long searchesSinceCheck = 0;
    long long lastCheckSize = 0;
    void checkSummary(const BeachSummary& s, Halfedge* first, Halfedge* last, int32_t count,
                      const char* what);
    void checkBlocks();
    void checkQueue();
    void checkNowImpl();
#endif
};

}  // namespace tpe

#endif
