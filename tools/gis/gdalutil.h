// Opening GIS files with GDAL/OGR for the GIS commands: datasets and layers,
// coordinate reference systems, GDAL's own messages, geometry ownership.
#ifndef THIESSEN_TOOLS_GIS_GDALUTIL_H
#define THIESSEN_TOOLS_GIS_GDALUTIL_H

#include <memory>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace gis {

// The program name that prefixes every message ("thiessen cells").
extern std::string prog;

// Prints "PROG: text" on standard error.
void say(const std::string& text);

// Registers GDAL's drivers and routes GDAL's warnings to standard error as
// notes; its errors are kept for the caller's message (lastGdalError).
void startGdal();
// Releases what GDAL holds for the process.
void stopGdal();
// The text of GDAL's latest error, "" when there was none; clears it.
std::string lastGdalError();

// Makes the calling thread's own GDAL state (its thread-local list and
// error context) before the thread calls GDAL, and throws std::bad_alloc
// when there is no memory for it: GDAL would go on without them and crash.
void gdalThreadReady();

struct GeomDeleter {
    void operator()(OGRGeometryH g) const { OGR_G_DestroyGeometry(g); }
};
using Geom = std::unique_ptr<std::remove_pointer<OGRGeometryH>::type, GeomDeleter>;

struct SrsDeleter {
    void operator()(OGRSpatialReferenceH s) const { OSRRelease(s); }
};
using Srs = std::unique_ptr<std::remove_pointer<OGRSpatialReferenceH>::type, SrsDeleter>;

struct DatasetCloser {
    void operator()(GDALDatasetH d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<std::remove_pointer<GDALDatasetH>::type, DatasetCloser>;

// Opens a vector dataset for reading. For CSV the point geometry comes from
// X/Y columns with the usual names (x, lon, longitude, easting; y, lat,
// latitude, northing) or a WKT column, as the CSV driver reads them; the
// open options given (NAME=VALUE) are passed on and take precedence.
// role names the file in the message ("POINTS", "AREA").
Dataset openVector(const std::string& path, const char* role, const std::vector<std::string>& openOptions,
                   std::string* error);

// The layer called name, or, with no name, the first layer whose geometry
// suits (polygons when wantPolygons, else points; the first layer when no
// layer says). Null with *error set when there is none.
OGRLayerH pickLayer(GDALDatasetH ds, const std::string& path, const std::string& name, bool wantPolygons,
                    std::string* error);

// A copy of the layer's coordinate reference system, with x as easting or
// longitude whatever the system's own axis order; null when it has none or
// only a GeoPackage's "undefined" one.
Srs layerSrs(OGRLayerH layer);

// The system described by text (EPSG:25832, a WKT or PROJ text, anything
// GDAL takes as a user's input), x as easting or longitude; null with *error
// set when GDAL knows no such system.
Srs parseSrs(const std::string& text, std::string* error);

// The system's name for messages ("WGS 84", "ETRS89 / UTM zone 32N").
std::string srsName(OGRSpatialReferenceH srs);

// Whether a field named name exists in the layer, compared as GIS files do
// (without regard to case); its index, or -1.
int fieldIndex(OGRLayerH layer, const std::string& name);

}  // namespace gis

#endif
