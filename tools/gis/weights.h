// The table of areal weights of thiessen weights.
#ifndef THIESSEN_TOOLS_GIS_WEIGHTS_H
#define THIESSEN_TOOLS_GIS_WEIGHTS_H

#include "gis/options.h"
#include "gis/pipeline.h"

namespace gis {

// Writes the weights of the points of w for each area feature as CSV, to
// o.output or to standard output. Returns the exit status (0, or 1 with the
// message printed).
int writeWeights(const Options& o, Work& w);

}  // namespace gis

#endif
