// Reading a site file for a host, with the run's own reader and sort.
#include "run/hostread.h"

#include <new>

#include "defs.h"
#include "input/sitefile.h"
#include "output/output.h"

namespace tpe {

bool readSiteFile(const char* path, SiteFile* out) {
    free(out->sites);
    out->sites = nullptr;
    out->nsites = 0;
    out->outOfMemory = false;
    out->boundaryType = 0;
    for (float& v : out->header) v = 0;
    readReport = &out->report;
    bool header = false;
    try {
        header = readSiteLines(path, &out->boundaryType, out->header);
        if (header) sortSites();
    } catch (const OutOfMemory&) {
        out->outOfMemory = true;
    } catch (const std::bad_alloc&) {
        out->outOfMemory = true;
    }
    readReport = nullptr;
    if (!out->outOfMemory && header) {
        out->sites = sites;
        out->nsites = nsites;
        sites = nullptr;
    }
    releaseSites();
    nsites = 0;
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
