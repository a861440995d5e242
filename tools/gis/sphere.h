// Thiessen cells on the sphere for gauges in longitude and latitude: each
// cell holds the places nearer, by great-circle distance, to its gauge than
// to any other. The library's run on the gauges projected stereographically
// about the network's centre gives the neighbours; each cell is then cut
// out of a window by the great circles that bisect the gauge and its
// neighbours, and every vertex is checked against all the gauges (a gauge
// nearer to a vertex than the cell's own is a neighbour the planar run
// missed: it is added and the cell cut again). The edges, great-circle
// arcs, are written densified in longitude and latitude, and a cell that
// crosses the antimeridian is split there.
#ifndef THIESSEN_TOOLS_GIS_SPHERE_H
#define THIESSEN_TOOLS_GIS_SPHERE_H

#include <cstdint>
#include <string>
#include <vector>

#include "gis/area.h"
#include "gis/gdalutil.h"
#include "gis/siterun.h"  // RunSite

namespace gis {

struct SphereInput {
    std::vector<RunSite> sites;       // x longitude, y latitude, in degrees
    const AreaLayer* area = nullptr;  // the window covers it when given
    double bufferPercent = 10;        // without an area: the window's margin
    double tolerance = 10;            // metres between an arc and its written line
    double radius = 6378137;          // of the sphere the tolerance is measured on, metres
    double lonStart = -180;           // the cells are written within longitudes lonStart to lonStart + 360
    double flattening = 0;   // of the ellipsoid, whose latitudes are mapped conformally onto the sphere
    std::string keepPrefix;  // keeps the planar run's files (RunInput::keepPrefix)
};

struct SphereCell {
    int32_t site;  // index into SphereInput::sites
    Geom shape;    // a Polygon, or a MultiPolygon when split at the antimeridian
};

struct SphereCells {
    std::vector<SphereCell> cells;  // in site order
    // Sites at the position of an earlier site (as the planar run holds
    // them, in single precision), with that site: they have no cell.
    std::vector<std::pair<int32_t, int32_t>> merged;
    std::vector<int32_t> tooSmall;  // sites whose cell could not be made out
    size_t away = 0;                // cells not made: they lie beyond the area's rectangle
    bool multi = false;             // some cell is a MultiPolygon
    size_t added = 0;               // neighbours the check of the vertices added
    double centreLon = 0, centreLat = 0;
};

// The window the cells fill: a rectangle in the gnomonic projection about
// the gauges' centre (the mean of their unit vectors), its sides great
// circles, around the gauges and the area (or, without one, widened by
// bufferPercent of its larger side).
struct SphereWindow {
    double centre[3];  // unit vector
    double u0, v0, u1, v1;
    double centreLon, centreLat;
    // With an area: the rectangle in the same plane that holds it, widened
    // a little; cells that miss it are not made.
    bool haveArea = false;
    double au0 = 0, av0 = 0, au1 = 0, av1 = 0;
};

// False with *error set when the network (or the area) reaches too far
// around the globe for one gnomonic window.
bool sphereWindow(const SphereInput& in, SphereWindow* w, std::string* error);

// The cells of in.sites in the window w (one made for these sites or for a
// set that holds them: cells of several sets in one window share what they
// have in common to the last bit). False with *error set when the planar
// run fails.
bool sphereCells(const SphereInput& in, const SphereWindow& w, SphereCells* out, std::string* error);

// Both steps.
bool sphereCells(const SphereInput& in, SphereCells* out, std::string* error);

// The range of longitudes the cells are written in, from the area (or,
// without one, the points): -180 to 180 when it lies within them, else 0
// to 360, else a turn about its middle; false with *error set when it spans
// more than a turn.
bool sphereLongitudes(SphereInput* in, std::string* error);

// The sphere of the geographic system srs (its ellipsoid's semi-major axis
// and flattening) and the densification tolerance into in. False with
// *error set when the system's angular unit is not the degree.
bool sphereOf(OGRSpatialReferenceH srs, double tolerance, SphereInput* in, std::string* error);

}  // namespace gis

#endif
