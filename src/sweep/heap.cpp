// The event queue: pending vertices in buckets over y, each bucket a list
// sorted by priority, then vertex x, the newer entry first on a tie.
#include "run/sitefile.h"
#include "sweep/defs.h"

namespace tpe {

int32_t PQhashsize;
Halfedge* PQhash;
int32_t PQmin;
int32_t PQcount;

int PQinitialize() {
    PQcount = 0;
    PQmin = 0;
    PQhashsize = 4 * sqrt_nsites;
    PQhash = static_cast<Halfedge*>(myalloc(static_cast<uint32_t>(PQhashsize) * sizeof(Halfedge)));
    for (int32_t i = 0; i < PQhashsize; ++i) PQhash[i].nextInQueue = nullptr;
    return 0;
}

int32_t PQbucket(Halfedge* he) {
    int32_t bucket;
    if (he->eventY < ymin) {
        bucket = 0;
    } else if (he->eventY >= ymax) {
        bucket = PQhashsize - 1;
    } else {
        double q = (he->eventY - ymin) / deltay * PQhashsize;
        // Compared in floating point before the conversion: the quotient
        // may be huge or undefined when the window is given by the host.
        if (!(q > 0.0)) bucket = 0;
        else if (q >= static_cast<double>(PQhashsize)) bucket = PQhashsize - 1;
        else bucket = static_cast<int32_t>(q);
    }
    if (bucket < PQmin) PQmin = bucket;
    return bucket;
}

int PQinsert(Halfedge* he, Site* v, float offset) {
    he->vertex = v;
    ref(v);
    he->eventY = static_cast<double>(v->pos.y) + static_cast<double>(offset);
    Halfedge* last = &PQhash[PQbucket(he)];
    Halfedge* next;
    while ((next = last->nextInQueue) != nullptr &&
           (he->eventY > next->eventY ||
            (he->eventY == next->eventY && v->pos.x > next->vertex->pos.x))) {
        last = next;
    }
    he->nextInQueue = last->nextInQueue;
    last->nextInQueue = he;
    ++PQcount;
    return 0;
}

int PQdelete(Halfedge* he) {
    if (he->vertex == nullptr) return 0;
    Halfedge* last = &PQhash[PQbucket(he)];
    while (last->nextInQueue != he) last = last->nextInQueue;
    last->nextInQueue = he->nextInQueue;
    --PQcount;
    deref(he->vertex);
    he->vertex = nullptr;
    return 0;
}

int PQempty() { return PQcount == 0 ? 1 : 0; }

Point PQ_min() {
    while (PQhash[PQmin].nextInQueue == nullptr) ++PQmin;
    const Halfedge* first = PQhash[PQmin].nextInQueue;
    Point answer;
    answer.x = first->vertex->pos.x;
    answer.y = static_cast<float>(first->eventY);
    return answer;
}

Halfedge* PQextractmin() {
    Halfedge* curr = PQhash[PQmin].nextInQueue;
    PQhash[PQmin].nextInQueue = curr->nextInQueue;
    --PQcount;
    return curr;
}

}  // namespace tpe
