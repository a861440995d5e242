// The host's subcommands that turn a run's output back into cells: closed
// polygons (GeoJSON or CSV with WKT) and an SVG picture of the diagram.
#ifndef THIESSEN_TOOLS_CELLS_H
#define THIESSEN_TOOLS_CELLS_H

#include "cells/overlay.h"

// Exit status of polygons and plot when the file was written but some cells
// are left out: not even the exact diagram of the sites gives them as simple
// rings in double precision (each told with its site id on standard error).
// 0: every cell written; 1: nothing written (the files are refused or cannot
// be written); 2: a wrong command line.
constexpr int kExitCellsLeftOut = 3;

// thiessen polygons SITES RUN-OUTPUT [-o FILE] [--csv] [--buffer PERCENT]
// argv[0] is "polygons". Returns the process exit status.
int polygonsMain(int argc, char** argv);

// thiessen plot SITES RUN-OUTPUT --svg FILE [--buffer PERCENT] [--clip AREA]
// argv[0] is "plot". makeOverlay reads the AREA of --clip; null in a host
// that cannot read areas, which then refuses --clip. Returns the process
// exit status.
int plotMain(int argc, char** argv, cells::MakeOverlay makeOverlay);

#endif
