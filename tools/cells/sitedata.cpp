// Loading the sites through the library's own reader, so that the sites, the
// merged duplicates and the clip window are exactly those of a run.
#include <algorithm>

#include "cells/sitedata.h"
#include "run/hostread.h"

namespace cells {

double heldBufferFactor(const double* bufferPercent) {
    if (bufferPercent == nullptr) return tpe::kInitialAreaBuffer;
    return static_cast<double>(static_cast<float>(*bufferPercent)) / 100 + 1;
}

bool loadSites(const char* path, const double* bufferPercent, SiteData* out, std::string* error) {
    tpe::SiteFile file;
    tpe::readSiteFile(path, &file);
    const tpe::ReadReport& rep = file.report;
    if (file.outOfMemory) {
        *error = std::string(path) + ": out of memory while reading the site file";
        return false;
    }
    bool ok = true;
    if (!rep.opened) {
        *error = std::string(path) + ": cannot read the site file";
        ok = false;
    } else if (rep.headerFault != tpe::HeaderOk) {
        *error = std::string(path) + ": header line rejected (" + tpe::headerFaultText(rep.headerFault) + ")";
        ok = false;
    } else if (file.nsites == 0) {
        *error = std::string(path) + ": no sites";
        ok = false;
    }
    if (ok) {
        tpe::Window clip = tpe::clipWindowOf(file, heldBufferFactor(bufferPercent));
        out->clip = Window{clip.xmin, clip.ymin, clip.xmax, clip.ymax};
        out->boundaryType = file.boundaryType;
        for (int k = 0; k < 4; ++k) out->header[k] = file.header[k];
        out->sites.assign(static_cast<size_t>(file.nsites), CellSite{});
        // The sorted array: the sweep takes the first of every run of sites
        // at one position (the earliest in the file) and skips the others.
        int32_t taken = -1;
        const tpe::Site* sorted = file.sites;
        for (int32_t i = 0; i < file.nsites; ++i) {
            const tpe::Site& s = sorted[i];
            bool repeat = !tpe::firstAtPosition(sorted, i);
            if (!repeat) taken = s.number;
            CellSite& c = out->sites[static_cast<size_t>(s.number)];
            c.id = s.id;
            c.x = s.pos.x;
            c.y = s.pos.y;
            c.sameAs = repeat ? taken : -1;
        }
    }
    return ok;
}

}  // namespace cells
