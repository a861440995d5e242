// The table of areal weights of thiessen weights.
#ifndef THIESSEN_TOOLS_GIS_WEIGHTS_H
#define THIESSEN_TOOLS_GIS_WEIGHTS_H

#include <memory>
#include <vector>

#include "gis/area.h"
#include "gis/options.h"
#include "gis/pipeline.h"

namespace gis {

// A region for each feature of the area, prepared for the cuts (made
// while the run is made, on a thread that starts its GDAL state here).
std::vector<std::unique_ptr<Region>> featureRegions(const AreaLayer& area);

// Writes the weights of the points of w for each area feature as CSV, to
// o.output or to standard output, cutting with regions (one per feature,
// from featureRegions). Returns the exit status (0, or 1 with the message
// printed).
int writeWeights(const Options& o, Work& w, const std::vector<std::unique_ptr<Region>>& regions);

}  // namespace gis

#endif
