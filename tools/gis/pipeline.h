// What thiessen cells and thiessen weights both do before they write: check
// the output's name, read the points and the area, make one run, report the
// points that get no cell.
#ifndef THIESSEN_TOOLS_GIS_PIPELINE_H
#define THIESSEN_TOOLS_GIS_PIPELINE_H

#include <functional>
#include <string>
#include <vector>

#include "cells/cells.h"
#include "gis/area.h"
#include "gis/gdalutil.h"
#include "gis/options.h"
#include "gis/points.h"
#include "gis/siterun.h"
#include "gis/sphere.h"

namespace gis {

// What both commands compute: the points, the area, one run, the cells.
struct Work {
    PointLayer points;
    AreaLayer area;
    SiteRun run;
    std::vector<size_t> pointOf;  // for each site of the run, its index in points.points
    // Points in longitude and latitude without --planar: the cells on the
    // sphere, in place of run.cells.
    bool spherical = false;
    SphereCells sphere;
};

// The cells of w, planar or spherical: their number, and of cell k its site
// (an index into pointOf) and its polygon (a new geometry).
size_t cellCount(const Work& w);
int32_t cellSite(const Work& w, size_t k);
Geom cellShape(const Work& w, size_t k);

// Checks what can be checked before any work (GDAL started), with the
// output guard (fileguard::WritePlan): the output's name, format and folder,
// that it is no input and no file of one, that an existing output holds an
// earlier output of the command (else --overwrite), and the --keep-run
// files. False when not, told.
bool outputUsable(const Options& o, bool layer);

// Reads, runs and reports; false (the message printed) when nothing can be
// made. areaPath is the area to cover (--clip, or weights' AREA), or empty.
// *incomplete is set when a cell had to be left out. besideRun, when
// given, is called on a thread of its own once the area is read, while
// the run is made (it may read w->area, and nothing else of w).
bool compute(const Options& o, const std::string& areaPath, Work* w, bool* incomplete,
             const std::function<void()>& besideRun = {});

// A cell as a polygon, its ring closed.
Geom cellPolygon(const cells::Cell& c);

}  // namespace gis

#endif
