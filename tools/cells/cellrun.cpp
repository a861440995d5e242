// Loading, assembling and reporting, shared by the polygons and plot commands.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cells/cellrun.h"

namespace cells {

bool parsePercent(const char* text, double* percent) {
    char* end = nullptr;
    *percent = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(*percent);
}

int loadCells(const char* prog, const char* sitesPath, const char* outPath, const double* bufferPercent, CellRun* run) {
    std::string error;
    if (!loadSites(sitesPath, bufferPercent, &run->sites, &error) || !readOutFile(outPath, &run->out, &error) ||
        !assembleCells(run->sites, run->out, outPath, &run->cells, &error)) {
        std::fprintf(stderr, "%s: %s\n", prog, error.c_str());
        return -1;
    }
    if (bufferPercent != nullptr && run->sites.boundaryType == 0)
        std::fprintf(stderr, "%s: --buffer is not used: the header of %s gives the buffer percentage\n", prog,
                     sitesPath);
    const SiteData& sd = run->sites;
    for (int32_t i : run->cells.merged) {
        const CellSite& s = sd.sites[i];
        const CellSite& t = sd.sites[s.sameAs];
        std::fprintf(stderr, "%s: site %d at (%.6f, %.6f) shares its position with site %d and has no cell of its own\n",
                     prog, s.id, s.x, s.y, t.id);
    }
    for (int32_t i : run->cells.missing) {
        const CellSite& s = sd.sites[i];
        std::fprintf(stderr, "%s: site %d at (%.6f, %.6f): its cell misses the clip window\n", prog, s.id, s.x, s.y);
    }
    for (int32_t i : run->cells.tooSmall) {
        const CellSite& s = sd.sites[i];
        std::fprintf(stderr, "%s: site %d at (%.6f, %.6f): its cell is below the precision of %s\n", prog,
                     s.id, s.x, s.y, outPath);
    }
    for (const std::string& f : run->cells.faults) std::fprintf(stderr, "%s: %s\n", prog, f.c_str());
    return run->cells.faults.empty() ? 0 : 1;
}

}  // namespace cells
