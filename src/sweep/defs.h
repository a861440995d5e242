// Records of the sweep and the module-level state that the sweep shares.
// Every variable here exists once per process and is constant-initialised;
// each run sets what it reads before reading it.
#ifndef THIESSEN_DEFS_H
#define THIESSEN_DEFS_H

#include <cstddef>
#include <cstdint>

namespace tpe {

struct Point {
    float x;
    float y;
};

// An input site or a vertex of the diagram. Aligned for a pointer, since a
// free record holds its pool's link in its leading storage.
struct alignas(alignof(void*)) Site {
    Point pos;
    int32_t number;
    int32_t refCount;
    int32_t id;
};

// A Voronoi edge on the line a*x + b*y = c.
struct Edge {
    double a, b, c;
    Site* ends[2];
    Site* regions[2];
    int32_t regionIds[2];
    int32_t number;
};

// One side of an edge, as an element of the beach line and of the event queue.
struct Halfedge {
    Halfedge* left;
    Halfedge* right;
    Edge* edge;
    int32_t hashRefs;
    int8_t side;
    Site* vertex;
    double eventY;
    union {
        // Of a queue bucket's head: the bucket's first entry, or none.
        Halfedge* nextInQueue;
        // Of a queued half-edge: its node in the queue (heap.cpp).
        int32_t queueNode;
    };
};

struct Freenode {
    Freenode* next;
};

// A pool of fixed-size records with a last-in-first-out free list.
struct Freelist {
    Freenode* head;
    int32_t nodeSize;
};

constexpr int SideLeft = 0;
constexpr int SideRight = 1;

// The marker that a half-edge's edge takes when it leaves the beach line.
extern Edge deletedEdgeMarker;
#define DeletedEdge (&::tpe::deletedEdgeMarker)

// Raised by an allocation that the system cannot serve; the entry point
// catches it, reports it and ends the run.
struct OutOfMemory {};

// Pools and allocation (memory.cpp).
extern Freelist sfl, efl, hfl;
extern int32_t nvertices;
int freeinit(Freelist* fl, int32_t size);
void* getfree(Freelist* fl);
int makefree(Freenode* curr, Freelist* fl);
void* myalloc(uint32_t n);
int ref(Site* v);
int deref(Site* v);
int makevertex(Site* v);
// Releases every pool block taken since the last release.
void releasePoolBlocks();
// Writes the out-of-memory message to the standard error stream.
void reportOutOfMemory();

// Geometry (geometry.cpp).
extern int32_t nedges;
Edge* bisect(Site* s1, Site* s2);
Site* intersect(Halfedge* el1, Halfedge* el2);
int right_of(Halfedge* el, const Point* p);
float dist(const Site* s, const Site* t);
int endpoint(Edge* e, int lr, Site* s);

// Beach line (edgelist.cpp).
extern int32_t ELhashsize;
extern Halfedge** ELhash;
extern Halfedge* ELleftend;
extern Halfedge* ELrightend;
int ELinitialize();
Halfedge* HEcreate(Edge* e, int pm);
int ELinsert(Halfedge* lb, Halfedge* newEdge);
int ELdelete(Halfedge* he);
Halfedge* ELgethash(int32_t b);
Halfedge* ELleftbnd(const Point* p);
inline Halfedge* ELright(Halfedge* he) { return he->right; }
inline Halfedge* ELleft(Halfedge* he) { return he->left; }
Site* leftreg(Halfedge* he);
Site* rightreg(Halfedge* he);
// Slot of x in the beach line's table, clamped to the table.
int32_t ELslot(double x);

// Event queue (heap.cpp).
extern int32_t PQhashsize;
extern Halfedge* PQhash;
extern int32_t PQmin;
extern int32_t PQcount;
int PQinitialize();
int PQinsert(Halfedge* he, Site* v, float offset);
int PQdelete(Halfedge* he);
int32_t PQbucket(Halfedge* he);
int PQempty();
Point PQ_min();
Halfedge* PQextractmin();

// Sweep driver (voronoi.cpp).
extern int32_t sqrt_nsites;
extern double deltax, deltay;
extern Site* bottomsite;
int geominit();
int voronoi(Site* (*nextsite)());
// Releases the beach line's table and the queue's buckets.
void releaseSweepTables();

}  // namespace tpe

#endif
