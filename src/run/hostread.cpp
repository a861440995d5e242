// Reading a site file for a host, with the run's own reader and sort.
#include "run/hostread.h"

#include <new>

#include "defs.h"
#include "input/sitefile.h"
#include "output/output.h"
#include "run/run.h"

namespace tpe {

bool readSiteFile(const char* path, SiteFile* out, void (*hook)(void* context, const SiteLineSeen& line),
                  void* context) {
    free(out->sites);
    out->sites = nullptr;
    out->nsites = 0;
    out->outOfMemory = false;
    out->boundaryType = 0;
    for (float& v : out->header) v = 0;
    // A site array of its own: the reader's state and the buffer factor
    // that a header of boundary type 0 carries stay with it, and no later
    // run sees them.
    SiteArray in;
    in.readReport = &out->report;
    in.lineHook = hook;
    in.lineHookContext = context;
    bool header = false;
    try {
        header = in.readSiteLines(path, &out->boundaryType, out->header);
        if (header) in.sortSites();
    } catch (const OutOfMemory&) {
        out->outOfMemory = true;
    } catch (const std::bad_alloc&) {
        out->outOfMemory = true;
    }
    in.readReport = nullptr;
    if (!out->outOfMemory && header) {
        out->sites = in.sites;
        out->nsites = in.nsites;
        in.sites = nullptr;
    }
    return out->report.opened && !out->outOfMemory;
}

namespace {

// The site file read before and what the run wrote.
struct HandOver {
    SiteFile* file;
    RunCounts counts;
};

// Hands the sites of a site file read before to the run, as its reading
// step: the header is taken as the reader takes it.
bool handOver(SiteArray& in, const char*, int32_t* type, float window[4], void* context) {
    SiteFile& f = *static_cast<HandOver*>(context)->file;
    in.releaseSites();
    if (f.report.headerFault != HeaderOk) return false;
    in.takeHeader(f.boundaryType, f.header[0]);
    *type = f.boundaryType;
    for (int i = 0; i < 4; ++i) window[i] = f.header[i];
    in.sites = f.sites;
    in.nsites = f.nsites;
    in.sitesCapacity = f.nsites;
    f.sites = nullptr;
    f.nsites = 0;
    return true;
}

// Ends the output as the run does, counting what it holds first.
bool finishCounted(Output& out, const char* Out, void* context) {
    RunCounts& c = static_cast<HandOver*>(context)->counts;
    c.edgeGroups = out.groupsWritten;
    c.hullIds = out.bufferCount;
    return finishOutput(out, Out, nullptr);
}

}  // namespace

int runSiteFile(const char* path, SiteFile* f, const char* Out, RunCounts* counts) {
    HandOver h{f, RunCounts{0, 0}};
    RunPlan plan;
    plan.readLines = handOver;
    plan.sitesSorted = true;
    plan.finish = finishCounted;
    plan.context = &h;
    Run run;
    int result = runFiles(run, path, Out, plan);
    if (counts != nullptr) *counts = h.counts;
    return result;
}

Window clipWindowOf(const SiteFile& f, double bufferFactor) {
    double buffer = bufferFactor;
    Window w{f.header[0], f.header[2], f.header[1], f.header[3]};
    if (f.boundaryType == 0) {
        buffer = static_cast<double>(f.header[0]) / 100 + 1;
        w = windowFromSites(f.sites, f.nsites, buffer);
    }
    return clipWindowOf(w, buffer);
}

}  // namespace tpe
