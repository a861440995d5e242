// One run on sites held in memory, its edges recorded instead of written.
#include "run/diagram.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "defs.h"
#include "input/sitefile.h"
#include "output/output.h"
#include "run/run.h"

namespace tpe {

namespace {

// What the run's steps reach through the plan's context.
struct Recording {
    const DiagramInput* in;
    Diagram* out;
    const SiteArray* sites;
    std::vector<int32_t> distinctOfSorted;  // sorted position -> distinct site
    std::vector<bool> vertexSeen;
};

// Puts the input's header and sites into the run's site array, as the
// reader of a site file does.
bool readInput(SiteArray& run, const char*, int32_t* type, float window[4], void* context) {
    const DiagramInput& in = *static_cast<Recording*>(context)->in;
    run.releaseSites();
    run.nsites = 0;
    size_t capacity = in.count > 0 ? in.count : 1;
    run.sites = static_cast<Site*>(malloc(capacity * sizeof(Site)));
    if (run.sites == nullptr) throw OutOfMemory{};
    Site* sites = run.sites;
    run.sitesCapacity = static_cast<int32_t>(capacity);
    run.takeHeader(in.boundaryType, in.header[0]);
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
    run.nsites = static_cast<int32_t>(in.count);
    return true;
}

// After the sort: the distinct sites, each the first of the sites at one
// position, as the site stream delivers them.
void noteStep(RunStep step, void* context) {
    if (step != StepSort) return;
    Recording* recording = static_cast<Recording*>(context);
    Diagram& d = *recording->out;
    const Site* sites = recording->sites->sites;
    const int32_t nsites = recording->sites->nsites;
    std::vector<int32_t>& distinct = recording->distinctOfSorted;
    distinct.assign(static_cast<size_t>(nsites), 0);
    d.siteOfInput.assign(static_cast<size_t>(nsites), 0);
    for (int32_t i = 0; i < nsites; ++i) {
        const Site& s = sites[i];
        if (firstAtPosition(sites, i)) d.sites.push_back(DiagramSite{s.id, s.pos.x, s.pos.y, s.number});
        int32_t k = static_cast<int32_t>(d.sites.size()) - 1;
        distinct[static_cast<size_t>(i)] = k;
        d.siteOfInput[static_cast<size_t>(s.number)] = k;
    }
}

int32_t noteVertex(Recording* recording, const Site* v) {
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
// would write of it (the hull ids of its open ends and its clipped
// segment), or only its sites and vertices.
void recordEdge(Output& run, Edge* e) {
    Recording* recording = static_cast<Recording*>(run.writerContext);
    Diagram& d = *recording->out;
    const Site* sites = recording->sites->sites;
    DiagramEdge r;
    for (int k = 0; k < 2; ++k) {
        r.site[k] = recording->distinctOfSorted[static_cast<size_t>(e->regions[k] - sites)];
        r.siteId[k] = e->regionIds[k];
        r.vertex[k] = noteVertex(recording, e->ends[k]);
    }
    r.number = e->number;
    d.edges.push_back(r);
    if (recording->in->topologyOnly) return;
    DiagramEdgeDetail x{};
    double dx = static_cast<double>(e->regions[1]->pos.x) - static_cast<double>(e->regions[0]->pos.x);
    double dy = static_cast<double>(e->regions[1]->pos.y) - static_cast<double>(e->regions[0]->pos.y);
    if (e->ends[0] == nullptr) {
        x.openDir[0][0] = -dy;
        x.openDir[0][1] = dx;
    }
    if (e->ends[1] == nullptr) {
        x.openDir[1][0] = dy;
        x.openDir[1][1] = -dx;
    }
    x.a = e->a;
    x.b = e->b;
    x.c = e->c;
    if (e->ends[0] == nullptr) run.getBufferPts(e);
    if (e->ends[1] == nullptr) run.getBufferPts(e);
    x.written = run.clipSegment(e, &x.seg[0][0], &x.seg[0][1], &x.seg[1][0], &x.seg[1][1]);
    x.firstIsEnd1 = e->a == 1.0 && e->b >= 0.0;
    d.details.push_back(x);
}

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
    try {
        Run run;
        // The run holds the factor it was given and leaves the one that
        // persists from run to run alone.
        run.input.exchangeBuffer = nullptr;
        run.input.areaBuffer = in.heldBuffer;
        // The edges are recorded on the sweep's own thread.
        run.output.outThreadPolicy = -1;
        Recording rec{&in, out, &run.input, {}, {}};
        // Room for every edge and vertex from the start (a diagram of n
        // sites has at most 3n edges and 2n vertices), so that the records
        // are never copied to a larger block while the sweep runs.
        out->edges.reserve(3 * in.count + 6);
        if (!in.topologyOnly) out->details.reserve(3 * in.count + 6);
        out->vertices.reserve(2 * in.count + 6);
        rec.vertexSeen.reserve(2 * in.count + 6);
        RunPlan plan;
        plan.readLines = readInput;
        plan.writeEdge = recordEdge;
        plan.stepDone = noteStep;
        plan.context = &rec;
        plan.lastStep = StepSweep;
        runSteps(run, nullptr, nullptr, plan);
        out->bufferFactor = run.input.areaBuffer;
        out->working = run.input.workingWindow();
        out->clip = Window{run.output.pxmin, run.output.pxmax, run.output.pymin, run.output.pymax};
        if (!in.topologyOnly)
            out->hullIds.assign(run.output.bufferPts, run.output.bufferPts + run.output.bufferCount);
    } catch (...) {
        *out = Diagram{};
        out->status = DiagramStatus::OutOfMemory;
    }
    return out->status;
}

}  // namespace tpe
