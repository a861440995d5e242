// What thiessen plot --clip AREA draws over the diagram: the boundary of the
// union of AREA's polygons and each cell's weight, its share of the part of
// that union that the cells cover. Kept free of GDAL's headers so that the
// picture's code needs none.
#ifndef THIESSEN_TOOLS_GIS_PLOTCLIP_H
#define THIESSEN_TOOLS_GIS_PLOTCLIP_H

#include <string>
#include <vector>

#include "cells/assemble.h"
#include "cells/sitedata.h"

namespace gis {

struct PlotOverlay {
    std::vector<std::vector<cells::Vec2>> rings;  // the union's rings, outer and inner
    std::vector<double> weight;                   // per cell of the assembly, 0 outside the area
    std::vector<cells::Vec2> label;               // per cell: a point inside its part of the area
};

// AREA is read in the site file's coordinates as they are. False with
// *error set when it cannot be read or holds no polygon.
bool plotOverlay(const std::string& areaPath, const cells::SiteData& sites, const cells::Assembly& cells,
                 PlotOverlay* overlay, std::string* error);

}  // namespace gis

#endif
