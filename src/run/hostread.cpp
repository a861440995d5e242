// Reading a site file for a host, with the run's own reader and sort.
#include "run/hostread.h"

#include <new>

#include "defs.h"
#include "input/sitefile.h"
#include "output/output.h"
#include "run/run.h"

namespace tpe {

bool readSiteFile(const char* path, SiteFile* out) {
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
