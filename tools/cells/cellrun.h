// What both subcommands do first: read the site file and the output file,
// assemble the cells and tell on standard error what did not make a cell.
#ifndef THIESSEN_TOOLS_CELLRUN_H
#define THIESSEN_TOOLS_CELLRUN_H

#include <string>

#include "cells/assemble.h"
#include "cells/outfile.h"
#include "cells/sitedata.h"

namespace cells {

struct CellRun {
    SiteData sites;
    OutFile out;
    Assembly cells;
};

// Parses a --buffer value (a percentage); false when it is not a finite number.
bool parsePercent(const char* text, double* percent);

// Loads SITES and OUT and assembles the cells; prog prefixes the messages.
// Returns 0 when every distinct site was accounted for, 1 when some cells
// could not be closed (the others are in run->cells), and -1 when nothing
// could be assembled (the message is already printed).
int loadCells(const char* prog, const char* sitesPath, const char* outPath, const double* bufferPercent, CellRun* run);

}  // namespace cells

#endif
