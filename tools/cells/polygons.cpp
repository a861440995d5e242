// thiessen polygons: each site's closed cell inside the clip window, as
// GeoJSON or as CSV with WKT.
#include <cstdio>

#include "cells/cellrun.h"
#include "cells/cells.h"
#include "cells/polyformat.h"

namespace {

// What parseCommandLine is given for this command: the option list here has to agree with the
// usage line and the help text. The exit statuses in the help describe what polygonsMain returns,
// so a change to one needs the other.
const cells::Command kPolygons = {
    "polygons",
    "usage: thiessen polygons SITES RUN-OUTPUT [-o FILE] [--csv] [--buffer PERCENT]\n",
    "Writes the cell of every site inside the clip window that the run used: GeoJSON\n"
    "(a FeatureCollection of Polygons, property \"id\") or, with --csv, lines id,wkt.\n"
    "--buffer PERCENT sets the buffer for a site file whose window is given in its\n"
    "header (without it: the run's own default, or the factor the output implies).\n"
    "RUN-OUTPUT must be what the run on SITES writes. Where the run's edges do not\n"
    "tile the window, the cells about those that fail (or all) are the exact\n"
    "diagram's (told on standard error).\n"
    "Exit status 0 when every cell was written, 3 when a cell was left out (not\n"
    "even the exact diagram gives its ring; told), 1 when nothing was written, 2\n"
    "for a wrong command line.\n",
    {cells::Option::Output, cells::Option::Csv, cells::Option::Buffer},
    false,
};

// Writes the cells to f in the format the command line asks for.
void writeCells(FILE* f, const cells::CommandLine& line, const cells::LoadedCells& loaded) {
    if (line.csv)
        cells::writeCsv(f, loaded.sites, loaded.assembly);
    else
        cells::writeGeoJson(f, loaded.sites, loaded.assembly);
}

}  // namespace

// Each step needs the one before it: the parsed line names the files, and the loaded cells are
// what gets written. Every failure returns at once with its own status, 2 for the command line and
// 1 for the later steps.
int polygonsMain(int argc, char** argv) {
    cells::CommandLine line;
    switch (cells::parseCommandLine(argc, argv, kPolygons, &line)) {
        case cells::Parsed::Help: return 0;
        case cells::Parsed::Wrong: return 2;
        case cells::Parsed::Run: break;
    }
    if (!cells::checkFiles(kPolygons, line)) return 1;
    cells::LoadedCells loaded;
    cells::Loaded result = cells::loadCells(kPolygons, line, &loaded);
    // Returning here comes before writeTarget, so a refused load never reaches the output.
    if (result == cells::Loaded::Refused) return 1;
    // The callback borrows line and loaded by reference, and both outlive the call. A null target
    // stands for standard output.
    if (!cells::writeTarget(kPolygons, line.target, [&](FILE* f) { writeCells(f, line, loaded); })) return 1;
    // The load result is kept until now because cells may have been written with some left out,
    // which the exit status must still tell.
    return cells::exitStatusOf(result);
}
