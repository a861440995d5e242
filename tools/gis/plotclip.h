// What thiessen plot --clip AREA draws over the diagram: the boundaries of
// AREA's polygons and each cell's weight, its share of the part of their
// union that the cells cover. Kept free of GDAL's headers so that the
// picture's code needs none.
#ifndef THIESSEN_TOOLS_GIS_PLOTCLIP_H
#define THIESSEN_TOOLS_GIS_PLOTCLIP_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cells/assemble.h"
#include "cells/sitedata.h"

namespace gis {

struct PlotOverlay {
    std::vector<std::vector<cells::Vec2>> rings;  // every polygon's rings, outer and inner
    cells::Window bounds;                         // of the rings
    std::vector<double> weight;                   // per cell of the assembly, 0 outside the area
    std::vector<cells::Vec2> label;               // per cell: a point inside its part of the area
};

// AREA is read in the site file's coordinates as they are. False with
// *error set when it cannot be read or holds no polygon.
bool plotOverlay(const std::string& areaPath, const cells::SiteData& sites, const cells::Assembly& cells,
                 PlotOverlay* overlay, std::string* error);

// The view widened to hold the whole boundary.
cells::Window widenToOverlay(const cells::Window& view, const PlotOverlay& overlay);

// Draws the overlay as SVG elements: the boundary (outer and inner rings
// alike) as a dark line, then each weight as a percentage at its cell's
// label point. toDrawing maps plane coordinates to drawing units; line is
// the stroke width of the picture's edges, fontSize the labels' size.
void writeOverlaySvg(FILE* f, const PlotOverlay& overlay,
                     const std::function<cells::Vec2(const cells::Vec2&)>& toDrawing, double line,
                     double fontSize);

}  // namespace gis

#endif
