// The beach line: a doubly linked list of half-edges between two sentinels,
// with a table of slots over x that gives each search a nearby start.
#include "defs.h"
#include "sweep/audit.h"
#include "sweep/blocks.h"
#include "sweep/sweep.h"

namespace tpe {

void Sweep::ELinitialize() {
    freeinit(&hfl, sizeof(Halfedge));
    ELhashsize = 2 * sqrt_nsites;
    ELhash = static_cast<Halfedge**>(myalloc(static_cast<uint32_t>(ELhashsize) * sizeof(Halfedge*)));
    for (int32_t i = 0; i < ELhashsize; ++i) ELhash[i] = nullptr;
    ELleftend = HEcreate(nullptr, SideLeft);
    ELleftend->left = nullptr;
    ELrightend = HEcreate(nullptr, SideLeft);
    ELleftend->right = ELrightend;
    ELrightend->left = ELleftend;
    ELrightend->right = nullptr;
    ELhash[0] = ELleftend;
    ELhash[ELhashsize - 1] = ELrightend;
    beachBlocksReset();
}

Halfedge* Sweep::HEcreate(Edge* e, int pm) {
    Halfedge* answer = static_cast<Halfedge*>(getfree(&hfl));
    answer->edge = e;
    answer->side = static_cast<int8_t>(pm);
    answer->nextInQueue = nullptr;
    answer->vertex = nullptr;
    answer->hashRefs = 0;
    return answer;
}

void Sweep::ELinsert(Halfedge* lb, Halfedge* newEdge) {
    newEdge->left = lb;
    newEdge->right = lb->right;
    lb->right->left = newEdge;
    lb->right = newEdge;
    if (beachBlocksOn) beachBlocksInserted(newEdge);
}

void Sweep::ELdelete(Halfedge* he) {
    he->left->right = he->right;
    he->right->left = he->left;
    he->edge = DeletedEdge;
    if (beachBlocksOn) beachBlocksDeleted(he);
}

Halfedge* Sweep::ELgethash(int32_t b) {
    if (b < 0 || b >= ELhashsize) return nullptr;
    Halfedge* he = ELhash[b];
    if (he == nullptr || he->edge != DeletedEdge) return he;
#if THIESSEN_RECYCLE_TEST == 2
    // Test build: stale entries stay in their slots (and keep their records
    // out of the pool), to show that clearing them changes no output.
    return nullptr;
#endif
    ELhash[b] = nullptr;
    if (--he->hashRefs == 0) makefree(reinterpret_cast<Freenode*>(he), &hfl);
    return nullptr;
}

int32_t Sweep::ELslot(double x) {
    double q = (x - xmin) / deltax * ELhashsize;
    // Compared in floating point before the conversion, so that an infinite,
    // huge or undefined quotient never reaches the integer conversion.
    if (!(q > 0.0)) return 0;  // below the window, or not a number
    if (q >= static_cast<double>(ELhashsize)) return ELhashsize - 1;
    return static_cast<int32_t>(q);
}

Halfedge* Sweep::ELwalkPlain(Halfedge* he, const Point* p, int64_t* calls) {
    int64_t n = 0;
    if (he == ELleftend || (he != ELrightend && (++n, right_of(he, p)))) {
        do {
            he = he->right;
        } while (he != ELrightend && (++n, right_of(he, p)));
        he = he->left;
    } else {
        do {
            he = he->left;
        } while (he != ELleftend && (++n, !right_of(he, p)));
    }
    if (calls != nullptr) *calls += n;
    return he;
}

Halfedge* Sweep::ELleftbnd(const Point* p) {
    int32_t bucket = ELslot(p->x);
    Halfedge* he = ELgethash(bucket);
    if (he == nullptr) {
        for (int32_t i = 1;; ++i) {
            if ((he = ELgethash(bucket - i)) != nullptr) break;
            if ((he = ELgethash(bucket + i)) != nullptr) break;
        }
    }
#ifdef THIESSEN_AUDIT
    Halfedge* start = he;
#endif
    he = beachWalk(he, p);
#ifdef THIESSEN_AUDIT
    auditWalk(start, p, he, ELwalkPlain(start, p));
#endif
    if (bucket > 0 && bucket < ELhashsize - 1) {
        if (ELhash[bucket] != nullptr) --ELhash[bucket]->hashRefs;
        ELhash[bucket] = he;
        ++he->hashRefs;
    }
#ifdef THIESSEN_AUDIT
    auditBeachLine();
#endif
    return he;
}

Site* Sweep::leftreg(Halfedge* he) {
    if (he->edge == nullptr) return bottomsite;
    return he->side == SideLeft ? he->edge->regions[0] : he->edge->regions[1];
}

Site* Sweep::rightreg(Halfedge* he) {
    if (he->edge == nullptr) return bottomsite;
    return he->side == SideLeft ? he->edge->regions[1] : he->edge->regions[0];
}

}  // namespace tpe
