// One run on sites held in memory, its edges recorded instead of written.
#include "run/diagram.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "defs.h"
#include "input/sitefile.h"
#include "output/output.h"
#include "run/platform.h"
#include "run/run.h"

namespace tpe {

namespace {

// What the run's steps reach through the plan's plain function pointers.
// Runs are serialised by the runs' lock, so one set is enough.
struct Recording {
    const DiagramInput* in;
    Diagram* out;
    std::vector<int32_t> distinctOfSorted;  // sorted position -> distinct site
    std::vector<bool> vertexSeen;
};
Recording* recording;

// Puts the input's header and sites into the run's site array, as the
// reader of a site file does.
bool readInput(const char*, int32_t* type, float window[4]) {
    const DiagramInput& in = *recording->in;
    nsites = 0;
    size_t capacity = in.count > 0 ? in.count : 1;
    sites = static_cast<Site*>(malloc(capacity * sizeof(Site)));
    if (sites == nullptr) throw OutOfMemory{};
    sitesCapacity = static_cast<int32_t>(capacity);
    boundaryType = in.boundaryType;
    if (boundaryType == 0) areaBuffer = static_cast<double>(in.header[0]) / 100 + 1;
    *type = in.boundaryType;
    for (int i = 0; i < 4; ++i) window[i] = in.header[i];
    for (size_t i = 0; i < in.count; ++i) {
        Site* t = &sites[i];
        t->pos.x = in.sites[i].x;
        t->pos.y = in.sites[i].y;
        t->number = static_cast<int32_t>(i);
        t->id = in.sites[i].id;
        t->refCount = 0;
    }
    nsites = static_cast<int32_t>(in.count);
    return true;
}

// After the sort: the distinct sites, each the first of the sites at one
// position, as the site stream delivers them.
void noteStep(RunStep step, void*) {
    if (step != StepSort) return;
    Diagram& d = *recording->out;
    std::vector<int32_t>& distinct = recording->distinctOfSorted;
    distinct.assign(static_cast<size_t>(nsites), 0);
    d.siteOfInput.assign(static_cast<size_t>(nsites), 0);
    for (int32_t i = 0; i < nsites; ++i) {
        const Site& s = sites[i];
        if (i == 0 || s.pos.x != sites[i - 1].pos.x || s.pos.y != sites[i - 1].pos.y)
            d.sites.push_back(DiagramSite{s.id, s.pos.x, s.pos.y, s.number});
        int32_t k = static_cast<int32_t>(d.sites.size()) - 1;
        distinct[static_cast<size_t>(i)] = k;
        d.siteOfInput[static_cast<size_t>(s.number)] = k;
    }
}

int32_t noteVertex(const Site* v) {
    if (v == nullptr) return kOpenEnd;
    Diagram& d = *recording->out;
    size_t k = static_cast<size_t>(v->number);
    if (k >= d.vertices.size()) {
        d.vertices.resize(k + 1, Point{0, 0});
        recording->vertexSeen.resize(k + 1, false);
    }
    if (!recording->vertexSeen[k]) {
        recording->vertexSeen[k] = true;
        d.vertices[k] = v->pos;
    }
    return v->number;
}

// The edge writer of the run: records e with what the output's own writer
// would write of it (the hull ids of its open ends and its clipped segment).
int recordEdge(Edge* e) {
    Diagram& d = *recording->out;
    DiagramEdge r{};
    for (int k = 0; k < 2; ++k) {
        r.site[k] = recording->distinctOfSorted[static_cast<size_t>(e->regions[k] - sites)];
        r.siteId[k] = e->regionIds[k];
        r.vertex[k] = noteVertex(e->ends[k]);
    }
    double dx = static_cast<double>(e->regions[1]->pos.x) - static_cast<double>(e->regions[0]->pos.x);
    double dy = static_cast<double>(e->regions[1]->pos.y) - static_cast<double>(e->regions[0]->pos.y);
    if (e->ends[0] == nullptr) {
        r.openDir[0][0] = -dy;
        r.openDir[0][1] = dx;
    }
    if (e->ends[1] == nullptr) {
        r.openDir[1][0] = dy;
        r.openDir[1][1] = -dx;
    }
    r.a = e->a;
    r.b = e->b;
    r.c = e->c;
    if (e->ends[0] == nullptr) getBufferPts(e);
    if (e->ends[1] == nullptr) getBufferPts(e);
    r.written = clipSegment(e, &r.seg[0][0], &r.seg[0][1], &r.seg[1][0], &r.seg[1][1]);
    r.firstIsEnd1 = e->a == 1.0 && e->b >= 0.0;
    d.edges.push_back(r);
    return 0;
}

// Restores what a diagram run changes of the process's state.
struct StateGuard {
    double buffer = areaBuffer;
    int threadPolicy = outThreadPolicy;
    ~StateGuard() {
        areaBuffer = buffer;
        outThreadPolicy = threadPolicy;
        recording = nullptr;
    }
};

struct RunLock {
    RunLock() { lockRuns(); }
    ~RunLock() { unlockRuns(); }
};

}  // namespace

DiagramStatus runDiagram(const DiagramInput& in, Diagram* out) {
    *out = Diagram{};
    if (in.count > static_cast<size_t>(INT32_MAX) || in.count > SIZE_MAX / sizeof(Site)) {
        out->status = DiagramStatus::BadInput;
        return out->status;
    }
    for (size_t i = 0; i < in.count; ++i)
        if (!std::isfinite(in.sites[i].x) || !std::isfinite(in.sites[i].y)) {
            out->status = DiagramStatus::BadInput;
            return out->status;
        }
    RunLock lock;
    StateGuard guard;
    try {
        Recording rec{&in, out, {}, {}};
        recording = &rec;
        areaBuffer = in.heldBuffer;
        // The edges are recorded on the sweep's own thread.
        outThreadPolicy = -1;
        xmin = xmax = ymin = ymax = 0;
        RunPlan plan;
        plan.readLines = readInput;
        plan.writeEdge = recordEdge;
        plan.stepDone = noteStep;
        plan.lastStep = StepSweep;
        runSteps(nullptr, nullptr, plan);
        out->bufferFactor = areaBuffer;
        out->working = Window{xmin, xmax, ymin, ymax};
        out->clip = Window{pxmin, pxmax, pymin, pymax};
        out->hullIds.assign(bufferPts, bufferPts + bufferCount);
    } catch (...) {
        *out = Diagram{};
        out->status = DiagramStatus::OutOfMemory;
    }
    releaseRun();
    return out->status;
}

}  // namespace tpe
