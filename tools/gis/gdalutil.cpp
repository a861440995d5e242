// Opening GIS files and GDAL's messages.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_multiproc.h>
#include <cpl_string.h>

#include "gis/gdalutil.h"

namespace gis {

// Both commands overwrite this before they parse their options, so messages about the options
// already carry the command's name.
std::string prog = "thiessen";

void say(const std::string& text) { std::fprintf(stderr, "%s: %s\n", prog.c_str(), text.c_str()); }

namespace {

// Holds one message: a later error overwrites an earlier one. Functions here empty it through
// lastGdalError() just before a GDAL call, so that text found afterwards comes from that call.
std::string gdalError;

void CPL_STDCALL onGdalMessage(CPLErr level, CPLErrorNum, const char* msg) {
    // GDAL ends the process on a fatal error, memory exhaustion among them;
    // that is taken as memory exhaustion of the command, so the temporary
    // files and folders are removed on the way out.
    if (level == CE_Fatal) throw std::bad_alloc();
    // Levels below a warning, such as debug output, match neither branch and are dropped.
    if (level == CE_Warning)
        say(std::string("note from GDAL: ") + msg);
    else if (level >= CE_Failure)
        gdalError = msg;
}

// Decides by name alone, without regard to case: "csv:points.txt" and "points.CSV" both count,
// while a name with neither the prefix nor a dot does not.
bool isCsv(const std::string& path) {
    if (strncasecmp(path.c_str(), "CSV:", 4) == 0) return true;
    size_t dot = path.find_last_of('.');
    return dot != std::string::npos && strcasecmp(path.c_str() + dot, ".csv") == 0;
}

}  // namespace

void startGdal() {
    // Installed before the drivers register, so that messages from registration take this route
    // too.
    CPLSetErrorHandler(onGdalMessage);
    GDALAllRegister();
}

void stopGdal() {
    // The commands close their point dataset before they come here, while its driver still exists.
    // The handler goes last, so messages from the teardown still reach it.
    GDALDestroyDriverManager();
    OSRCleanup();
    CPLSetErrorHandler(nullptr);
}

void gdalThreadReady() {
    int failed = FALSE;
    // The first lookup makes the thread's list and reports failure through the flag. The lookup
    // after the reset then confirms that the error context was really stored.
    CPLGetTLSEx(CTLS_ERRORCONTEXT, &failed);
    if (failed) throw std::bad_alloc();
    CPLErrorReset();  // makes the error context when there is none
    if (CPLGetTLSEx(CTLS_ERRORCONTEXT, &failed) == nullptr || failed) throw std::bad_alloc();
}

std::string lastGdalError() {
    std::string e = gdalError;
    gdalError.clear();
    return e;
}

Dataset openVector(const std::string& path, const char* role, const std::vector<std::string>& openOptions,
                   std::string* error) {
    std::vector<std::string> opts;
    if (isCsv(path)) {
        opts.push_back("X_POSSIBLE_NAMES=x,lon,long,longitude,easting,east");
        opts.push_back("Y_POSSIBLE_NAMES=y,lat,latitude,northing,north");
        opts.push_back("KEEP_GEOM_COLUMNS=YES");
    }
    // A given option first erases any entry with the same key, so it replaces a default and the
    // last of several repeats wins. Comparing with the "=" included keeps a key such as X from
    // erasing X_POSSIBLE_NAMES.
    for (const std::string& o : openOptions) {
        std::string key = o.substr(0, o.find('='));
        for (auto it = opts.begin(); it != opts.end();)
            it = strncasecmp(it->c_str(), (key + "=").c_str(), key.size() + 1) == 0 ? opts.erase(it) : it + 1;
        opts.push_back(o);
    }
    std::vector<const char*> list;
    // The list borrows its pointers from opts, which must stay unchanged until GDALOpenEx returns.
    // GDAL finds the end by the null entry.
    for (const std::string& o : opts) list.push_back(o.c_str());
    list.push_back(nullptr);
    // GDAL also opens names that are no files (URLs, /vsi paths such as
    // /vsizip/a.zip/x.shp, a driver's prefix such as CSV:x.txt), so only a
    // missing local file is told apart here.
    size_t colon = path.find(':');
    // In CSV:x.txt the colon is at 3 and only word characters precede it, so it counts as a
    // prefix. In a/b:c the slash comes first, and in C:x the colon is at 1, so both are checked as
    // local files.
    bool driverPrefix =
        colon != std::string::npos && colon >= 2 &&
        path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") == colon;
    struct stat st;
    if (path.find("://") == std::string::npos && path.compare(0, 4, "/vsi") != 0 && !driverPrefix &&
        stat(path.c_str(), &st) != 0) {
        *error = std::string("cannot read ") + role + " " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    lastGdalError();
    GDALDatasetH ds =
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, list.data(), nullptr);
    if (ds == nullptr) {
        std::string why = lastGdalError();
        *error = std::string("cannot read ") + role + " " + path +
                 (why.empty() ? ": not a GIS file that GDAL reads" : ": " + why);
    }
    return Dataset(ds);
}

// The handle returned belongs to ds and is valid only while ds stays open.
OGRLayerH pickLayer(GDALDatasetH ds, const std::string& path, const std::string& name, bool wantPolygons,
                    std::string* error) {
    int n = GDALDatasetGetLayerCount(ds);
    if (!name.empty()) {
        OGRLayerH l = GDALDatasetGetLayerByName(ds, name.c_str());
        if (l == nullptr) {
            std::string names;
            for (int i = 0; i < n; ++i)
                names += std::string(i ? ", " : "") + OGR_L_GetName(GDALDatasetGetLayer(ds, i));
            *error = path + " has no layer '" + name + "'" + (n ? " (its layers: " + names + ")" : "");
        }
        return l;
    }
    if (n == 0) {
        *error = path + " holds no layer";
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        OGRLayerH l = GDALDatasetGetLayer(ds, i);
        // Flattening drops the Z and M variants, so a layer of 3D points still matches wkbPoint.
        OGRwkbGeometryType t = wkbFlatten(OGR_L_GetGeomType(l));
        bool polygons =
            t == wkbPolygon || t == wkbMultiPolygon || t == wkbCurvePolygon || t == wkbMultiSurface;
        bool points = t == wkbPoint || t == wkbMultiPoint;
        if (wantPolygons ? polygons : points) return l;
    }
    // Reached when no layer declares a suitable type, for example when its geometry type is
    // unknown.
    return GDALDatasetGetLayer(ds, 0);
}

Srs layerSrs(OGRLayerH layer) {
    OGRSpatialReferenceH s = OGR_L_GetSpatialRef(layer);
    if (s == nullptr) return nullptr;
    // A GeoPackage layer written without a system reads back as "Undefined
    // geographic SRS" or "Undefined Cartesian SRS" (its srs_id 0 or -1):
    // no system at all, not degrees.
    const char* name = OSRGetName(s);
    // A system that carries an authority is kept even if its name starts this way.
    if (name != nullptr && std::strncmp(name, "Undefined ", 10) == 0 &&
        OSRGetAuthorityName(s, nullptr) == nullptr)
        return nullptr;
    // The layer owns s, so the axis order is changed on a copy, which the returned Srs releases.
    OGRSpatialReferenceH c = OSRClone(s);
    OSRSetAxisMappingStrategy(c, OAMS_TRADITIONAL_GIS_ORDER);
    return Srs(c);
}

Srs parseSrs(const std::string& text, std::string* error) {
    Srs s(OSRNewSpatialReference(nullptr));
    lastGdalError();
    if (OSRSetFromUserInput(s.get(), text.c_str()) != OGRERR_NONE) {
        std::string why = lastGdalError();
        *error = "--crs takes a coordinate system GDAL knows (EPSG:25832, a WKT or PROJ text), not '" + text +
                 "'" + (why.empty() ? "" : ": " + why);
        return nullptr;
    }
    // EPSG:4326, for one, defines latitude first; this setting makes x the longitude, matching
    // what layerSrs returns.
    OSRSetAxisMappingStrategy(s.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return s;
}

// Adds the authority only when both its name and code are known, as in "WGS 84, EPSG:4326".
std::string srsName(OGRSpatialReferenceH srs) {
    const char* n = OSRGetName(srs);
    std::string name = n != nullptr ? n : "unnamed";
    const char* auth = OSRGetAuthorityName(srs, nullptr);
    const char* code = OSRGetAuthorityCode(srs, nullptr);
    if (auth != nullptr && code != nullptr) name += std::string(", ") + auth + ":" + code;
    return name;
}

// When names differ only in case, the first field wins.
int fieldIndex(OGRLayerH layer, const std::string& name) {
    OGRFeatureDefnH d = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(d); ++i)
        if (strcasecmp(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(d, i)), name.c_str()) == 0) return i;
    return -1;
}

}  // namespace gis
