// Reading the point layer for the GIS commands: every feature with its
// attributes, the point the run can use or why it cannot, and the site id.
#ifndef THIESSEN_TOOLS_GIS_POINTS_H
#define THIESSEN_TOOLS_GIS_POINTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "gis/gdalutil.h"

namespace gis {

enum class PointFault { None, NoGeometry, NotPoint, OutOfRange, BadLatitude };

struct FeatureDeleter {
    void operator()(OGRFeatureH f) const { OGR_F_Destroy(f); }
};
using Feature = std::unique_ptr<std::remove_pointer<OGRFeatureH>::type, FeatureDeleter>;

struct PointFeature {
    Feature feature;  // the feature as read, attributes and all
    long long fid;
    double x = 0, y = 0;
    PointFault fault = PointFault::None;
    int32_t siteId = 0;  // the id in the site file
};

struct PointLayer {
    Dataset ds;
    OGRLayerH layer = nullptr;
    std::string path;
    Srs srs;                            // null when the layer has none
    std::vector<PointFeature> points;   // in the layer's order
    int idIndex = -1;                   // the --id field, -1 without one
    bool idsFromField = false;          // site ids are the --id field's values, else the features' positions
    bool csv = false, geojson = false;  // read by GDAL's CSV or GeoJSON driver
    bool csvColumns = false;            // a CSV whose coordinate columns GDAL found
};

struct PointOptions {
    std::string path, layer, idField;
    std::vector<std::string> openOptions;
    // --crs: the points' system in place of what the file says (or where it
    // says nothing), or null.
    OGRSpatialReferenceH crs = nullptr;
};

// Opens the layer and reads every feature; false with *error set when the
// file cannot be read, holds no point layer, or --id names no field. A
// field whose values are not distinct integers falls back, with a note, to
// the positions (1 for the first feature).
bool readPoints(const PointOptions& opt, PointLayer* out, std::string* error);

// How a feature is named in messages: "feature FID" and, with --id, the
// field's value.
std::string pointName(const PointLayer& pl, const PointFeature& p);

// Reports, one line each, every feature that the run cannot use.
void reportUnusable(const PointLayer& pl);

}  // namespace gis

#endif
