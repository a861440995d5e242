// Loading the sites through the library's own reader, so that the sites, the
// merged duplicates and the clip window are exactly those of a run.
#include <algorithm>

#include "cells/sitedata.h"
#include "output/output.h"
#include "run/sitefile.h"

namespace cells {

bool loadSites(const char* path, const double* bufferPercent, SiteData* out, std::string* error) {
    tpe::ReadReport rep{};
    tpe::areaBuffer = bufferPercent != nullptr ? *bufferPercent / 100 + 1 : 2.0;
    tpe::readReport = &rep;
    try {
        tpe::readsites(path);
    } catch (const tpe::OutOfMemory&) {
        tpe::readReport = nullptr;
        *error = std::string(path) + ": out of memory while reading the site file";
        return false;
    }
    tpe::readReport = nullptr;
    bool ok = true;
    if (!rep.opened) {
        *error = std::string(path) + ": cannot read the site file";
        ok = false;
    } else if (rep.headerFault != tpe::HeaderOk) {
        *error = std::string(path) + ": header line rejected (" + tpe::headerFaultText(rep.headerFault) + ")";
        ok = false;
    } else if (tpe::nsites == 0) {
        *error = std::string(path) + ": no sites";
        ok = false;
    }
    if (ok) {
        tpe::plotinit();
        out->clip = Window{tpe::pxmin, tpe::pymin, tpe::pxmax, tpe::pymax};
        out->boundaryType = tpe::boundaryType;
        out->sites.assign(static_cast<size_t>(tpe::nsites), CellSite{});
        // The sorted array: the sweep takes the first of every run of sites
        // at one position (the earliest in the file) and skips the others.
        int32_t taken = -1;
        for (int32_t i = 0; i < tpe::nsites; ++i) {
            const tpe::Site& s = tpe::sites[i];
            bool repeat = i > 0 && s.pos.x == tpe::sites[i - 1].pos.x && s.pos.y == tpe::sites[i - 1].pos.y;
            if (!repeat) taken = s.number;
            CellSite& c = out->sites[static_cast<size_t>(s.number)];
            c.id = s.id;
            c.x = s.pos.x;
            c.y = s.pos.y;
            c.sameAs = repeat ? taken : -1;
        }
    }
    tpe::releaseSites();
    tpe::releaseBufferPts();
    return ok;
}

}  // namespace cells
