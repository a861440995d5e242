// What thiessen plot --clip AREA draws over the diagram: plain data that the
// picture takes as it is, made by whoever can read AREA (the GIS commands,
// in builds with GDAL). The picture's code reads no area itself.
#ifndef THIESSEN_TOOLS_CELLS_OVERLAY_H
#define THIESSEN_TOOLS_CELLS_OVERLAY_H

#include <string>
#include <vector>

#include "cells/assemble.h"
#include "cells/sitedata.h"
#include "cells/vec2.h"

namespace cells {

struct PlotOverlay {
    std::vector<std::vector<Vec2>> rings;  // every polygon's rings, outer and inner
    Window bounds;                         // of the rings
    std::vector<double> weight;            // per cell of the assembly: its share of the area, 0 outside it
    std::vector<Vec2> label;               // per cell: a point inside its part of the area
};

// Makes the overlay of the area file areaPath over the cells; false with
// *error set when it cannot be read or holds no polygon.
using MakeOverlay = bool (*)(const std::string& areaPath, const SiteData& sites, const Assembly& cells,
                             PlotOverlay* overlay, std::string* error);

}  // namespace cells

#endif
