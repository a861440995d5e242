// One run of the library on points from a GIS layer: the site file written
// from them, the run through the exported entry, and the cells assembled
// from its output as the polygons command assembles them.
#ifndef THIESSEN_TOOLS_GIS_SITERUN_H
#define THIESSEN_TOOLS_GIS_SITERUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "cells/assemble.h"
#include "cells/runoutput.h"
#include "cells/sitedata.h"

namespace gis {

struct RunSite {
    int32_t id;
    double x, y;
};

struct RunInput {
    std::vector<RunSite> sites;
    // Either the window derived from the sites, widened by bufferPercent
    // (boundary type 0), or the given window (boundary type 1).
    bool givenWindow = false;
    double bufferPercent = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // When set, the site file and the run's output are kept as PREFIX.txt
    // and PREFIX.out instead of in a temporary folder.
    std::string keepPrefix;
};

struct SiteRun {
    cells::SiteData sites;  // in the order of RunInput::sites
    cells::RunOutput out;
    cells::Assembly cells;
};

// False with *error set when the files cannot be written or read, the run
// fails, or the output does not assemble.
bool runSites(const RunInput& in, SiteRun* run, std::string* error);

}  // namespace gis

#endif
