// The records of a run and the module-level state that several files share,
// grouped by the file that owns (defines and sets) each variable. Every
// variable here exists once per process and is constant-initialised; each
// run sets what it reads before reading it.
//
// This is the bottom layer: it includes nothing of ours. The layer rule of
// the folders above it is in src/README.md.
#ifndef THIESSEN_DEFS_H
#define THIESSEN_DEFS_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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

struct BeachLeaf;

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
        // Cleared when the half-edge is made; the queue keeps no list.
        Halfedge* nextInQueue;
        // Of a queued half-edge: the position of its item in the queue's
        // heap (heap.cpp).
        int32_t queueNode;
    };
    // The block of the beach line that holds this half-edge, while the
    // beach line is kept in blocks (sweep/blocks.cpp).
    BeachLeaf* leaf;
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

// An axis-parallel rectangle: a working window or a clip window.
struct Window {
    double xmin, xmax, ymin, ymax;
};

// Raised by an allocation that the system cannot serve; the entry point
// catches it, reports it and ends the run.
struct OutOfMemory {};

// Plain allocation: n bytes, or OutOfMemory.
inline void* myalloc(uint32_t n) {
    void* t = malloc(n);
    if (t == nullptr) throw OutOfMemory{};
    return t;
}

// The buffer factor that a process starts with; a site file of boundary
// type 0 sets its own, which then stays for the runs that follow.
constexpr double kInitialAreaBuffer = 2.0;

// The site array, the header's boundary type and the buffer factor
// (input/sitefile.cpp).
extern Site* sites;
extern int32_t nsites;
extern int32_t sitesCapacity;  // records the site array has room for
extern int32_t boundaryType;
extern double areaBuffer;

// The working window (input/window.cpp).
extern double xmin, xmax, ymin, ymax;

// The cursor of the site stream (input/stream.cpp).
extern int32_t siteidx;

// The clip window (output/clip.cpp).
extern double pxmin, pxmax, pymin, pymax;

// The hull-site list (output/hull.cpp).
extern int32_t* bufferPts;
extern int32_t bufferCount;
extern int32_t bufferCapacity;

// Pools (sweep/memory.cpp).
// The marker that a half-edge's edge takes when it leaves the beach line.
extern Edge deletedEdgeMarker;
#define DeletedEdge (&::tpe::deletedEdgeMarker)
extern Freelist sfl, efl, hfl;
extern int32_t nvertices;

// Geometry (sweep/geometry.cpp).
extern int32_t nedges;

// Beach line (sweep/edgelist.cpp).
extern int32_t ELhashsize;
extern Halfedge** ELhash;
extern Halfedge* ELleftend;
extern Halfedge* ELrightend;

// Event queue (sweep/heap.cpp).
extern int32_t PQhashsize;
extern int32_t PQmin;
extern int32_t PQcount;

// Sweep driver (sweep/voronoi.cpp).
extern int32_t sqrt_nsites;
extern double deltax, deltay;
extern Site* bottomsite;

}  // namespace tpe

#endif
