// The overlay that thiessen plot --clip AREA draws (cells/overlay.h): the
// boundaries of AREA's polygons and each cell's weight, its share of the
// part of their union that the cells cover.
#ifndef THIESSEN_TOOLS_GIS_PLOTCLIP_H
#define THIESSEN_TOOLS_GIS_PLOTCLIP_H

#include <string>

#include "cells/overlay.h"

namespace gis {

// AREA is read in the site file's coordinates as they are; a
// cells::MakeOverlay for the plot.
bool plotOverlay(const std::string& areaPath, const cells::SiteData& sites, const cells::Assembly& cells,
                 cells::PlotOverlay* overlay, std::string* error);

}  // namespace gis

#endif
