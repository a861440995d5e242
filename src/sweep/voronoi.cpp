// The sweep: sites and vertex events in increasing y, then the edges still
// open on the beach line, left to right.
#include <cmath>
#include <cstdlib>

#include "defs.h"
#include "output/out_ep.h"
#include "sweep/blocks.h"
#include "sweep/sweep.h"

namespace tpe {

void Sweep::geominit(int32_t nsites, const Window& working) {
    freeinit(&efl, sizeof(Edge));
    nvertices = 0;
    nedges = 0;
    xmin = working.xmin;
    xmax = working.xmax;
    ymin = working.ymin;
    ymax = working.ymax;
    float sn = static_cast<float>(nsites + 4);
    sqrt_nsites = static_cast<int32_t>(static_cast<float>(std::sqrt(static_cast<double>(sn))));
    deltay = ymax - ymin;
    deltax = xmax - xmin;
    siteYmin = ymin;
    siteYmax = ymax;
}

void Sweep::release() {
    free(ELhash);
    ELhash = nullptr;
    PQrelease();
    beachBlocksRelease();
    releasePoolBlocks();
}

// Handles the site event of newsite.
void Sweep::siteEvent(Site* newsite) {
    Halfedge* lbnd = ELleftbnd(&newsite->pos);
    Halfedge* rbnd = ELright(lbnd);
    Site* bot = rightreg(lbnd);
    Edge* e = bisect(bot, newsite);
    Halfedge* bisector = HEcreate(e, SideLeft);
    ELinsert(lbnd, bisector);
    Crossing c;
    Site* p = intersect(lbnd, bisector, &c);
    if (p != nullptr) {
        PQdelete(lbnd);
        PQinsertAt(lbnd, p, eventPriority(p, c, newsite));
    }
    lbnd = bisector;
    bisector = HEcreate(e, SideRight);
    ELinsert(lbnd, bisector);
    p = intersect(bisector, rbnd, &c);
    if (p != nullptr) PQinsertAt(bisector, p, eventPriority(p, c, newsite));
}

// Gives a deleted half-edge back to its pool when no slot refers to it.
void Sweep::releaseIfUnreferenced(Halfedge* he) {
    if (he->hashRefs == 0) makefree(reinterpret_cast<Freenode*>(he), &hfl);
}

// Handles the lowest pending vertex event.
void Sweep::vertexEvent() {
    Halfedge* lbnd = PQextractmin();
    Halfedge* llbnd = ELleft(lbnd);
    Halfedge* rbnd = ELright(lbnd);
    Halfedge* rrbnd = ELright(rbnd);
    Site* bot = leftreg(lbnd);
    Site* top = rightreg(rbnd);
    Site* v = lbnd->vertex;
    makevertex(v);
    endpoint(lbnd->edge, lbnd->side, v);
    endpoint(rbnd->edge, rbnd->side, v);
    ELdelete(lbnd);
    PQdelete(rbnd);
    ELdelete(rbnd);
    // Nothing reads a deleted half-edge again; one that no slot refers to
    // goes back to its pool at once, to be reused while it is in the cache.
    releaseIfUnreferenced(lbnd);
    releaseIfUnreferenced(rbnd);
    int pm = SideLeft;
    if (bot->pos.y > top->pos.y) {
        Site* temp = bot;
        bot = top;
        top = temp;
        pm = SideRight;
    }
    Edge* e = bisect(bot, top);
    Halfedge* bisector = HEcreate(e, pm);
    ELinsert(llbnd, bisector);
    endpoint(e, SideRight - pm, v);
    deref(v);
    Crossing c;
    Site* p = intersect(llbnd, bisector, &c);
    if (p != nullptr) {
        PQdelete(llbnd);
        PQinsertAt(llbnd, p, eventPriority(p, c, bot));
    }
    p = intersect(bisector, rrbnd, &c);
    if (p != nullptr) PQinsertAt(bisector, p, eventPriority(p, c, bot));
}

void Sweep::voronoi(Site* (*nextsite)(void* source), void* source) {
    PQinitialize();
    bottomsite = nextsite(source);
    ELinitialize();
    Site* newsite = nextsite(source);
    Point newintstar = {0.0f, 0.0f};
    for (;;) {
        bool queued = PQempty() == 0;
        if (queued) newintstar = PQ_min();
        if (newsite != nullptr && (!queued || newsite->pos.y < newintstar.y ||
                                   (newsite->pos.y == newintstar.y && newsite->pos.x < newintstar.x))) {
            siteEvent(newsite);
            newsite = nextsite(source);
        } else if (queued) {
            vertexEvent();
        } else {
            break;
        }
    }
    for (Halfedge* lbnd = ELright(ELleftend); lbnd != ELrightend; lbnd = ELright(lbnd))
        out_ep(*out, lbnd->edge);
}

}  // namespace tpe
