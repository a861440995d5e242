// The host's GIS commands, built on GDAL/OGR: Thiessen cells of the points
// of a GIS layer, optionally cut by the polygons of another, and the table
// of areal weights.
#ifndef THIESSEN_TOOLS_GIS_GIS_H
#define THIESSEN_TOOLS_GIS_GIS_H

namespace gis {

// thiessen cells POINTS -o CELLS [--clip AREA] [--layer NAME] [--id FIELD] [--buffer PERCENT] ...
// argv[0] is "cells". Returns the process exit status.
int cellsMain(int argc, char** argv);

// thiessen weights POINTS AREA [-o TABLE.csv] [--area-field NAME] [--id FIELD] [--layer NAME] ...
// argv[0] is "weights". Returns the process exit status.
int weightsMain(int argc, char** argv);

}  // namespace gis

#endif
