// Bisectors, intersections, distances and edge ends (the side test is in
// sidetest.cpp).
#include <cmath>

#include "defs.h"
#include "output/out_ep.h"
#include "sweep/sweep.h"

namespace tpe {

Edge* Sweep::bisect(Site* s1, Site* s2) {
    Edge* newedge = static_cast<Edge*>(getfree(&efl));
    newedge->regions[0] = s1;
    newedge->regions[1] = s2;
    ref(s1);
    ref(s2);
    newedge->ends[0] = nullptr;
    newedge->ends[1] = nullptr;

    double dx = static_cast<double>(s2->pos.x) - static_cast<double>(s1->pos.x);
    double dy = static_cast<double>(s2->pos.y) - static_cast<double>(s1->pos.y);
    double adx = dx > 0 ? dx : -dx;
    double ady = dy > 0 ? dy : -dy;
    newedge->c = (static_cast<double>(s1->pos.x) * dx + static_cast<double>(s1->pos.y) * dy) +
                 (dx * dx + dy * dy) * 0.5;
    if (adx > ady) {
        newedge->a = 1.0;
        newedge->b = dy / dx;
        newedge->c /= dx;
    } else {
        newedge->b = 1.0;
        newedge->a = dx / dy;
        newedge->c /= dy;
    }
    newedge->number = nedges;
    ++nedges;
    newedge->regionIds[0] = s1->id;
    newedge->regionIds[1] = s2->id;
    return newedge;
}

Site* Sweep::intersect(Halfedge* el1, Halfedge* el2) {
    Edge* e1 = el1->edge;
    Edge* e2 = el2->edge;
    if (e1 == nullptr || e2 == nullptr) return nullptr;
    if (e1->regions[1] == e2->regions[1]) return nullptr;

    double d = e1->a * e2->b - e1->b * e2->a;
    if (-1.0e-17 < d && d < 1.0e-17) return nullptr;

    double xint = (e1->c * e2->b - e2->c * e1->b) / d;
    double yint = (e2->c * e1->a - e1->c * e2->a) / d;

    Halfedge* el;
    Edge* e;
    const Site* r1 = e1->regions[1];
    const Site* r2 = e2->regions[1];
    if (r1->pos.y < r2->pos.y || (r1->pos.y == r2->pos.y && r1->pos.x < r2->pos.x)) {
        el = el1;
        e = e1;
    } else {
        el = el2;
        e = e2;
    }
    double rx = e->regions[1]->pos.x;
    bool rightOfSite = xint >= rx;
    if (rightOfSite && el->side == SideLeft) return nullptr;
    if (!rightOfSite && el->side == SideRight) return nullptr;

    // A crossing so far away that it cannot be held in single precision is
    // no vertex: its event priority would not be a finite number.
    float vx = static_cast<float>(xint);
    float vy = static_cast<float>(yint);
    if (!std::isfinite(vx) || !std::isfinite(vy)) return nullptr;

    Site* v = static_cast<Site*>(getfree(&sfl));
    v->refCount = 0;
    v->pos.x = vx;
    v->pos.y = vy;
    return v;
}

float dist(const Site* s, const Site* t) {
    float dx = static_cast<float>(static_cast<double>(s->pos.x) - static_cast<double>(t->pos.x));
    float dy = static_cast<float>(static_cast<double>(s->pos.y) - static_cast<double>(t->pos.y));
    float q = static_cast<float>(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    return static_cast<float>(std::sqrt(static_cast<double>(q)));
}

void Sweep::endpoint(Edge* e, int lr, Site* s) {
    e->ends[lr] = s;
    ref(s);
    if (e->ends[SideRight - lr] == nullptr) return;
    out_ep(*out, e);
    for (int i = 0; i < 2; ++i) {
        Site* r = e->regions[i];
        if (--r->refCount == 0) makefree(reinterpret_cast<Freenode*>(r), &sfl);
    }
    makefree(reinterpret_cast<Freenode*>(e), &efl);
}

}  // namespace tpe
