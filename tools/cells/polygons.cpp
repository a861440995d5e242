// thiessen polygons: each site's closed cell inside the clip window, as
// GeoJSON or as CSV with WKT.
#include <cstdio>
#include <cstring>

#include "cells/cellrun.h"
#include "cells/cells.h"
#include "cells/polyformat.h"

namespace {

const char kPolygonsUsage[] = "usage: thiessen polygons SITES RUN-OUTPUT [-o FILE] [--csv] [--buffer PERCENT]\n";

}  // namespace

int polygonsMain(int argc, char** argv) {
    const char* files[2] = {nullptr, nullptr};
    int nfiles = 0;
    const char* target = nullptr;
    bool csv = false;
    double percent = 0;
    bool haveBuffer = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(kPolygonsUsage, stdout);
            std::fputs("Writes the cell of every site inside the clip window that the run used: GeoJSON\n"
                       "(a FeatureCollection of Polygons, property \"id\") or, with --csv, lines id,wkt.\n"
                       "--buffer PERCENT sets the buffer for a site file whose window is given in its\n"
                       "header (the run's own default otherwise).\n",
                       stdout);
            return 0;
        }
        if (std::strcmp(a, "--csv") == 0) {
            csv = true;
        } else if ((std::strcmp(a, "-o") == 0 || std::strcmp(a, "--buffer") == 0) && i + 1 < argc) {
            if (a[1] == 'o') {
                target = argv[++i];
            } else if (!cells::parsePercent(argv[++i], &percent)) {
                std::fprintf(stderr, "thiessen polygons: --buffer takes a number, not '%s'\n", argv[i]);
                return 2;
            } else {
                haveBuffer = true;
            }
        } else if (a[0] == '-' && a[1] != '\0') {
            std::fputs(kPolygonsUsage, stderr);
            return 2;
        } else if (nfiles < 2) {
            files[nfiles++] = a;
        } else {
            std::fputs(kPolygonsUsage, stderr);
            return 2;
        }
    }
    if (nfiles != 2) {
        std::fputs(kPolygonsUsage, stderr);
        return 2;
    }
    cells::CellRun run;
    int status = cells::loadCells("thiessen polygons", files[0], files[1], haveBuffer ? &percent : nullptr, &run);
    if (status < 0) return 1;
    FILE* f = target != nullptr ? std::fopen(target, "wb") : stdout;
    if (f == nullptr) {
        std::fprintf(stderr, "thiessen polygons: cannot create %s\n", target);
        return 1;
    }
    if (csv)
        cells::writeCsv(f, run.sites, run.cells);
    else
        cells::writeGeoJson(f, run.sites, run.cells);
    bool failed = std::ferror(f) != 0;
    if (target != nullptr ? std::fclose(f) != 0 : std::fflush(f) != 0) failed = true;
    if (failed) {
        std::fprintf(stderr, "thiessen polygons: writing %s failed\n", target != nullptr ? target : "standard output");
        return 1;
    }
    return status == 0 ? 0 : kExitCellsLeftOut;
}
