// One run of the library on points from a GIS layer, through the diagram
// interface (no files), on the points moved to a local origin; the cells
// assembled from the run's diagram and moved back in double precision.
#ifndef THIESSEN_TOOLS_GIS_SITERUN_H
#define THIESSEN_TOOLS_GIS_SITERUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "cells/assemble.h"
#include "cells/sitedata.h"
#include "cells/vec2.h"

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
    // When set, the points are also written as a site file PREFIX.txt (in
    // their own coordinates, single precision) with the library's output
    // on it as PREFIX.out, for polygons and plot.
    std::string keepPrefix;
};

struct SiteRun {
    // The sites in the order of RunInput::sites (their positions as the run
    // held them, moved back by origin) and the clip window, in the points'
    // coordinates.
    cells::SiteData sites;
    cells::Assembly cells;  // rings in the points' coordinates
    // The local origin: the run's coordinates are the points' less origin,
    // rounded to single precision.
    cells::Vec2 origin{0, 0};
};

// False with *error set when the run cannot be made (out of memory, a
// coordinate beyond single precision) or the cells cannot be assembled.
bool runSites(const RunInput& in, SiteRun* run, std::string* error);

}  // namespace gis

#endif
