// Reading the point layer.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <strings.h>
#include <unordered_set>

#include "gis/points.h"

namespace gis {

namespace {

// The point of a geometry that holds one: a point, or a multipoint of one
// point (as some formats store every point). Empty geometries are none.
PointFault pointOf(OGRGeometryH g, double* x, double* y) {
    if (g == nullptr || OGR_G_IsEmpty(g)) return PointFault::NoGeometry;
    // Flattening drops Z and M from the type, so a point with a height passes as a point.
    OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
    if (t == wkbMultiPoint && OGR_G_GetGeometryCount(g) == 1) {
        g = OGR_G_GetGeometryRef(g, 0);
        t = wkbFlatten(OGR_G_GetGeometryType(g));
    }
    if (t != wkbPoint) return PointFault::NotPoint;
    *x = OGR_G_GetX(g, 0);
    *y = OGR_G_GetY(g, 0);
    // The run keeps coordinates in single precision.
    float fx = static_cast<float>(*x), fy = static_cast<float>(*y);
    // Both precisions are tested: 1e39 is finite as a double but not as a float. x and y are
    // already stored then, so that faultText can print them.
    if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(fx) || !std::isfinite(fy))
        return PointFault::OutOfRange;
    return PointFault::None;
}

// The field's value as a 32-bit integer; false when it is not one.
bool intValue(OGRFeatureH f, int field, int32_t* v) {
    if (!OGR_F_IsFieldSetAndNotNull(f, field)) return false;
    OGRFieldType t = OGR_Fld_GetType(OGR_F_GetFieldDefnRef(f, field));
    long long n;
    if (t == OFTInteger || t == OFTInteger64) {
        // Read as 64 bits so that a value too large for an id reaches the range check below
        // instead of being clamped to fit.
        n = OGR_F_GetFieldAsInteger64(f, field);
    } else if (t == OFTString) {
        const char* s = OGR_F_GetFieldAsString(f, field);
        char* end = nullptr;
        errno = 0;
        n = std::strtoll(s, &end, 10);
        while (end != s && (*end == ' ' || *end == '\t')) ++end;
        // "12 " is 12, as trailing blanks are skipped. "12a" and a text without digits are
        // refused, and errno catches a number too large for long long.
        if (end == s || *end != '\0' || errno != 0) return false;
    } else if (t == OFTReal) {
        double d = OGR_F_GetFieldAsDouble(f, field);
        // The bound comes before the cast, which would be undefined for a huge value, and in this
        // form it refuses NaN too. 7.0 passes and 7.5 does not; 2.5e9 passes here and fails the
        // 32-bit check below.
        if (!(std::fabs(d) < 3e9) || d != std::floor(d)) return false;
        n = static_cast<long long>(d);
    } else {
        return false;
    }
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return false;
    *v = static_cast<int32_t>(n);
    return true;
}

std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// A CSV feature's coordinate columns under the names GDAL looks for by
// default that hold no number ("x and y"); empty when there is none.
std::string emptyCoordinateColumns(OGRFeatureH f) {
    static const char* const kNames[] = {"x", "lon", "long",     "longitude", "easting", "east",
                                         "y", "lat", "latitude", "northing",  "north",   "wkt"};
    std::vector<std::string> found;
    for (int i = 0; i < OGR_F_GetFieldCount(f); ++i) {
        const char* name = OGR_Fld_GetNameRef(OGR_F_GetFieldDefnRef(f, i));
        for (const char* k : kNames)
            if (strcasecmp(name, k) == 0 && !OGR_F_IsFieldSetAndNotNull(f, i)) found.push_back(name);
    }
    std::string out;
    // Two names give "x and y", three give "x, y and wkt".
    for (size_t i = 0; i < found.size(); ++i)
        out += (i == 0 ? "" : i + 1 == found.size() ? " and " : ", ") + found[i];
    return out;
}

// Why the feature gives no site, naming the cause.
std::string faultText(const PointLayer& pl, const PointFeature& p) {
    // The texts depend on csv, csvColumns and geojson of the layer, so those must be set before
    // this is called. A usable point gives an empty text.
    switch (p.fault) {
        case PointFault::NoGeometry: {
            if (!pl.csv) return "no geometry";
            if (!pl.csvColumns)
                return "no geometry (no coordinate columns found: x/y, lon/lat, easting/northing or WKT)";
            std::string empty = emptyCoordinateColumns(p.feature.get());
            if (empty.empty()) return "no geometry (its coordinate columns hold no usable numbers)";
            return "no geometry (" + empty + " empty or not a number)";
        }
        case PointFault::NotPoint: {
            // The geometry is there, since a missing one would have been NoGeometry.
            OGRGeometryH g = OGR_F_GetGeometryRef(p.feature.get());
            OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
            std::string what = OGRGeometryTypeToName(t);
            if (t == wkbMultiPoint)
                what = "a multipoint of " + std::to_string(OGR_G_GetGeometryCount(g)) + " points";
            return what + ", not a point (a multipoint must hold one point)";
        }
        case PointFault::OutOfRange:
            return "coordinates outside single precision (" + std::to_string(p.x) + ", " +
                   std::to_string(p.y) + ")";
        case PointFault::BadLatitude:
            return "latitude " + num(p.y) + " beyond 90 degrees in the geographic system " +
                   srsName(pl.srs.get()) +
                   (pl.geojson ? " (GDAL reads a GeoJSON without a crs member as WGS 84: give the points' "
                                 "projected system with --crs)"
                               : " (give the points' own system with --crs)");
        default: return "";
    }
}

}  // namespace

// Fills out step by step, so after a failure it may be partly filled. The dataset is kept open in
// out because the layer handle belongs to it, and every feature is kept whole for its attributes
// and for later messages.
bool readPoints(const PointOptions& opt, PointLayer* out, std::string* error) {
    out->path = opt.path;
    out->ds = openVector(opt.path, "POINTS", opt.openOptions, error);
    if (!out->ds) return false;
    out->layer = pickLayer(out->ds.get(), opt.path, opt.layer, false, error);
    if (out->layer == nullptr) return false;
    const char* lname = OGR_L_GetName(out->layer);
    OGRwkbGeometryType lt = wkbFlatten(OGR_L_GetGeomType(out->layer));
    // Unknown is let through because such a layer may still hold points, and none because the
    // messages further down can then say which coordinate columns a CSV lacks.
    if (lt != wkbPoint && lt != wkbMultiPoint && lt != wkbUnknown && lt != wkbNone) {
        *error = opt.path + ": layer '" + lname + "' holds " + OGRGeometryTypeToName(lt) +
                 " geometries, not points (POINTS must be a point layer)";
        return false;
    }
    if (!opt.idField.empty()) {
        out->idIndex = fieldIndex(out->layer, opt.idField);
        if (out->idIndex < 0) {
            *error = opt.path + ": layer '" + lname + "' has no field '" + opt.idField + "' (--id)";
            return false;
        }
    }
    out->srs = layerSrs(out->layer);
    if (opt.crs != nullptr) {
        // --crs wins over the system the file states. The coordinates are not transformed; only
        // the system they are taken to be in changes.
        if (out->srs && !OSRIsSame(out->srs.get(), opt.crs))
            say("note: " + opt.path + " says its coordinates are in " + srsName(out->srs.get()) +
                "; they are taken to be in " + srsName(opt.crs) + " (--crs)");
        // A clone, because the layer owns its system while opt.crs stays with the caller.
        out->srs.reset(OSRClone(opt.crs));
    }
    bool geographic = out->srs && OSRIsGeographic(out->srs.get());
    OGR_L_ResetReading(out->layer);
    // Called for its effect on earlier errors, so that the text asked for after the loop tells of
    // the reading itself.
    lastGdalError();
    for (OGRFeatureH f; (f = OGR_L_GetNextFeature(out->layer)) != nullptr;) {
        PointFeature p;
        // The caller owns a feature that OGR_L_GetNextFeature returns; from here p frees it.
        p.feature.reset(f);
        p.fid = OGR_F_GetFID(f);
        p.fault = pointOf(OGR_F_GetGeometryRef(f), &p.x, &p.y);
        // y is the latitude here. Projected coordinates taken for degrees, such as 500000,
        // 5600000, are caught by it; the longitude is not checked.
        if (p.fault == PointFault::None && geographic && std::fabs(p.y) > 90)
            p.fault = PointFault::BadLatitude;
        // Unusable features are kept as well, so that they can be reported and so that positions
        // count every feature.
        out->points.push_back(std::move(p));
    }
    // The loop ends with a null feature both at the end of the layer and on an error; only the
    // error text tells the two apart.
    std::string why = lastGdalError();
    if (!why.empty()) {
        *error = "reading " + opt.path + " failed: " + why;
        return false;
    }
    const char* driver = GDALGetDriverShortName(GDALGetDatasetDriver(out->ds.get()));
    out->csv = driver != nullptr && std::string(driver) == "CSV";
    out->geojson = driver != nullptr && std::string(driver) == "GeoJSON";
    out->csvColumns = out->csv && OGR_FD_GetGeomFieldCount(OGR_L_GetLayerDefn(out->layer)) > 0;
    size_t usable = 0;
    for (const PointFeature& p : out->points) usable += p.fault == PointFault::None;
    if (usable == 0) {
        *error = opt.path + ": layer '" + lname + "' holds no usable point (" +
                 std::to_string(out->points.size()) + (out->points.size() == 1 ? " feature" : " features");
        if (!out->points.empty()) {
            // The first feature's reason, and how many share it (a CSV's
            // missing coordinates by the columns that miss them).
            const PointFeature& p = out->points.front();
            // Counts the features that share the first one's reason. For a missing geometry the
            // texts are compared too, because one row may lack x and another y. If all agree the
            // message says "each", otherwise it names the first feature.
            size_t same = 0;
            std::string why = faultText(*out, p);
            for (const PointFeature& q : out->points)
                same +=
                    q.fault == p.fault && (p.fault != PointFault::NoGeometry || faultText(*out, q) == why);
            *error += std::string(out->points.size() == 1      ? ""
                                  : same == out->points.size() ? ", each"
                                                               : ", feature " + std::to_string(p.fid)) +
                      ": " + why;
        }
        *error += ")";
        // The hint is given only for a CSV in which no coordinate columns were found; where they
        // exist but are empty, naming them would not help.
        if (out->csv && !out->csvColumns && !out->points.empty() &&
            out->points.front().fault == PointFault::NoGeometry)
            *error +=
                "; name the coordinate columns with --oo X_POSSIBLE_NAMES=... --oo "
                "Y_POSSIBLE_NAMES=...";
        return false;
    }

    // Site ids: the --id values when they are distinct 32-bit integers among
    // the usable points, otherwise the positions.
    if (out->idIndex >= 0) {
        std::unordered_set<int32_t> seen;
        out->idsFromField = true;
        // One bad value rejects the field as a whole, so that ids of both kinds are not mixed. Ids
        // already stored before the break are overwritten by the positions below. Unusable points
        // are passed over and cannot spoil the field.
        for (PointFeature& p : out->points) {
            if (p.fault != PointFault::None) continue;
            int32_t v;
            if (!intValue(p.feature.get(), out->idIndex, &v)) {
                say("note: " + opt.path + ": --id " + opt.idField + " of feature " + std::to_string(p.fid) +
                    " ('" + OGR_F_GetFieldAsString(p.feature.get(), out->idIndex) +
                    "') is not a 32-bit integer; the site ids are the features' positions");
                out->idsFromField = false;
                break;
            }
            if (!seen.insert(v).second) {
                say("note: " + opt.path + ": --id " + opt.idField + " holds " + std::to_string(v) +
                    " more than once (feature " + std::to_string(p.fid) +
                    "); the site ids are the features' positions");
                out->idsFromField = false;
                break;
            }
            p.siteId = v;
        }
    }
    if (!out->idsFromField) {
        if (out->points.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            *error = opt.path + ": too many features for 32-bit site ids";
            return false;
        }
        // The position counts unusable features too: when the second of three has no geometry, the
        // sites are 1 and 3.
        for (size_t i = 0; i < out->points.size(); ++i) out->points[i].siteId = static_cast<int32_t>(i + 1);
    }
    return true;
}

// Gives "feature 12", or with --id something like "feature 12 (code A7)", so that a user can find
// the row by either. The field's value is shown even when it was rejected as a site id.
std::string pointName(const PointLayer& pl, const PointFeature& p) {
    std::string s = "feature " + std::to_string(p.fid);
    if (pl.idIndex >= 0) {
        OGRFeatureH f = p.feature.get();
        s += std::string(" (") + OGR_Fld_GetNameRef(OGR_F_GetFieldDefnRef(f, pl.idIndex)) + " " +
             (OGR_F_IsFieldSetAndNotNull(f, pl.idIndex) ? OGR_F_GetFieldAsString(f, pl.idIndex) : "null") +
             ")";
    }
    return s;
}

// Comes after readPoints has succeeded, so at least one point is usable and these are the
// exceptions.
void reportUnusable(const PointLayer& pl) {
    for (const PointFeature& p : pl.points)
        if (p.fault != PointFault::None)
            say(pl.path + ": " + pointName(pl, p) + ": " + faultText(pl, p) + "; it has no cell");
}

}  // namespace gis
