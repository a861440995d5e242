// What both cells commands do first: read the site file and the run's
// output, assemble the cells and tell on standard error what did not make a
// cell.
#ifndef THIESSEN_TOOLS_CELLRUN_H
#define THIESSEN_TOOLS_CELLRUN_H

#include <cstdio>
#include <functional>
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
    CellsLeftOut,  // some cells could not be made simple rings even from the exact diagram (told)
    Refused,       // nothing assembled (told)
};

// Checks the command line's files before anything is read or written: the
// site file and the run output can be read, and the target (when there is
// one) is neither of them nor a file of the area, not a site file, and can
// be written (see fileguard::WritePlan::target). False when not, told on
// standard error.
bool checkFiles(const Command& command, const CommandLine& line);

// Writes the command's output with write(f): to the target through a
// temporary name in its folder, renamed over it only when everything was
// written, or to standard output when there is no target. False when that
// failed, told on standard error; the target is then left as it was.
bool writeTarget(const Command& command, const char* target, const std::function<void(FILE*)>& write);

// Loads the files of the command line and assembles the cells; messages go
// to standard error prefixed "thiessen NAME: ".
Loaded loadCells(const Command& command, const CommandLine& line, LoadedCells* loaded);

// The process exit status for a command whose files were written.
int exitStatusOf(Loaded loaded);

}  // namespace cells

#endif
