// The sweep's functions: pools, geometry, the beach line, the event queue
// and the sweep driver. Their records and variables are in defs.h.
#ifndef THIESSEN_SWEEP_H
#define THIESSEN_SWEEP_H

#include <cstdint>

#include "defs.h"
#include "sweep/sidetest.h"

namespace tpe {

// Pools and reference counts (memory.cpp).
int freeinit(Freelist* fl, int32_t size);
void* getfree(Freelist* fl);
int makefree(Freenode* curr, Freelist* fl);
int ref(Site* v);
int deref(Site* v);
int makevertex(Site* v);
// Releases every pool block taken since the last release.
void releasePoolBlocks();

// Geometry (geometry.cpp; right_of in sidetest.h).
Edge* bisect(Site* s1, Site* s2);
Site* intersect(Halfedge* el1, Halfedge* el2);
float dist(const Site* s, const Site* t);
int endpoint(Edge* e, int lr, Site* s);

// Beach line (edgelist.cpp).
int ELinitialize();
Halfedge* HEcreate(Edge* e, int pm);
int ELinsert(Halfedge* lb, Halfedge* newEdge);
int ELdelete(Halfedge* he);
Halfedge* ELgethash(int32_t b);
Halfedge* ELleftbnd(const Point* p);
// The plain walk of a search from its start he: what ELleftbnd's answer is
// by definition. It changes nothing but *calls, which (when given) grows by
// the number of right_of calls it made.
Halfedge* ELwalkPlain(Halfedge* he, const Point* p, int64_t* calls = nullptr);
inline Halfedge* ELright(Halfedge* he) { return he->right; }
inline Halfedge* ELleft(Halfedge* he) { return he->left; }
Site* leftreg(Halfedge* he);
Site* rightreg(Halfedge* he);
// Slot of x in the beach line's table, clamped to the table.
int32_t ELslot(double x);

// Event queue (heap.cpp).
int PQinitialize();
int PQinsert(Halfedge* he, Site* v, float offset);
int PQdelete(Halfedge* he);
int32_t PQbucket(Halfedge* he);
int PQempty();
Point PQ_min();
Halfedge* PQextractmin();
// Releases the queue's heap.
void PQrelease();

// Sweep driver (voronoi.cpp).
int geominit();
int voronoi(Site* (*nextsite)());
// Releases the beach line's table and the queue's buckets.
void releaseSweepTables();

}  // namespace tpe

#endif
