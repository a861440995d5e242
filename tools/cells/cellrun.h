// What both cells commands do first: read the site file and the run's
// output, assemble the cells and tell on standard error what did not make a
// cell.
#ifndef THIESSEN_TOOLS_CELLRUN_H
#define THIESSEN_TOOLS_CELLRUN_H

#include <string>

#include "cells/assemble.h"
#include "cells/options.h"
#include "cells/runoutput.h"
#include "cells/sitedata.h"

namespace cells {

// The two files read and the cells assembled from them.
struct LoadedCells {
    SiteData sites;
    RunOutput output;
    Assembly assembly;
};

enum class Loaded {
    AllCells,      // every distinct site in the window has its cell
    CellsLeftOut,  // some cells could not be made simple rings (told); the others are there
    Refused,       // nothing assembled (told)
};

// Loads the files of the command line and assembles the cells; messages go
// to standard error prefixed "thiessen NAME: ".
Loaded loadCells(const Command& command, const CommandLine& line, LoadedCells* loaded);

// The process exit status for a command whose files were written.
int exitStatusOf(Loaded loaded);

}  // namespace cells

#endif
