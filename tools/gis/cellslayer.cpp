// The cells layer of thiessen cells: the cells cut by the area or by the
// poles, their fields and features.
#include "gis/cellslayer.h"

#include <algorithm>
#include <memory>

#include "cells/beside.h"
#include "gis/layerout.h"

namespace gis {

namespace {

// A name for a field the command adds that no attribute of the points has.
std::string freeFieldName(OGRLayerH src, const std::string& want) {
    std::string n = want;
    for (int k = 2; fieldIndex(src, n) >= 0; ++k) n = want + "_" + std::to_string(k);
    if (n != want)
        say("note: the points have a field '" + want + "' already; the cells' " + want + " is '" + n + "'");
    return n;
}

bool createField(OGRLayerH layer, const std::string& name, OGRFieldType type, bool dbf, std::string* error) {
    OGRFieldDefnH fd = OGR_Fld_Create(name.c_str(), type);
    // A shapefile's .dbf holds a number as text of a fixed width: wide enough
    // here for an area of up to 10^16 with 15 decimals (the default width
    // of 24 is not, and GDAL then warns of values it still writes).
    if (type == OFTReal && dbf) OGR_Fld_SetWidth(fd, 33), OGR_Fld_SetPrecision(fd, 15);
    if (type == OFTReal && !dbf) OGR_Fld_SetPrecision(fd, 0);
    bool ok = OGR_L_CreateField(layer, fd, TRUE) == OGRERR_NONE;
    OGR_Fld_Destroy(fd);
    if (!ok) *error = "cannot create the field " + name + ": " + lastGdalError();
    return ok;
}

}  // namespace

int writeCells(const Options& o, Work& w) {
    std::string error;
    PointLayer& pl = w.points;
    std::string driver = driverFor(o.output, &error);
    LayerOutput lo;
    if (!lo.begin(o.output, driver, &error)) {
        say(error);
        return 1;
    }
    if (driver == "CSV" && pl.srs)
        say("note: CSV holds no coordinate reference system; the cells in " + o.output + " are in " +
            srsName(pl.srs.get()));
    Measure measure(pl.srs.get());
    size_t cellsMade = cellCount(w);

    // The cells, cut by the area when there is one.
    std::vector<Geom> shapes(cellsMade);
    std::vector<double> areas(cellsMade, 0);
    Geom region;
    bool cutter = false, earth = false;
    if (!o.clip.empty()) {
        region = unionOf(w.area);
        if (!region) {
            say("the union of " + o.clip + "'s polygons failed: " + lastGdalError());
            return 1;
        }
        cutter = true;
    } else if (measure.geodesic() && !w.spherical) {
        // In degrees the window reaches beyond the poles; the cells end there.
        const cells::Window& cw = w.run.sites.clip;
        Geom ring(OGR_G_CreateGeometry(wkbLinearRing));
        double lat0 = std::max(cw.y0, -90.0), lat1 = std::min(cw.y1, 90.0);
        OGR_G_AddPoint_2D(ring.get(), cw.x0, lat0);
        OGR_G_AddPoint_2D(ring.get(), cw.x1, lat0);
        OGR_G_AddPoint_2D(ring.get(), cw.x1, lat1);
        OGR_G_AddPoint_2D(ring.get(), cw.x0, lat1);
        OGR_G_AddPoint_2D(ring.get(), cw.x0, lat0);
        region.reset(OGR_G_CreateGeometry(wkbPolygon));
        OGR_G_AddGeometryDirectly(region.get(), ring.release());
        earth = true;
    }
    bool multi = cutter || (w.spherical && w.sphere.multi);
    // The cells made and cut in parts side by side on many cells, each part
    // with a region of its own (a prepared geometry is not shared between
    // threads); the cells left out are marked and counted after, in order.
    std::vector<char> leftOut(cellsMade, 0);
    size_t parts = cellsMade >= 4000 ? std::min<size_t>(4, cells::threadsBeside()) : 1;
    cells::inParts(cellsMade, parts, [&](size_t from, size_t to) {
        if (from == to) return;
        std::unique_ptr<Region> cut;
        if (cutter || earth) cut.reset(new Region(region.get()));
        for (size_t i = from; i < to; ++i) {
            Geom poly = cellShape(w, i);
            if (cutter) {
                bool whole = false;
                Geom part = cut->cut(poly.get(), &whole);
                poly = std::move(part);
                if (poly) areas[i] = measure.area(poly.get());
                if (!poly || !(areas[i] > 0)) {
                    leftOut[i] = 1;
                    continue;
                }
                poly.reset(OGR_G_ForceToMultiPolygon(poly.release()));
            } else {
                if (earth) {
                    bool whole = false;
                    Geom part = cut->cut(poly.get(), &whole);
                    if (!whole) {
                        // A convex cell cut by a rectangle stays one polygon.
                        Geom single = part && OGR_G_GetGeometryCount(part.get()) == 1
                                          ? Geom(OGR_G_Clone(OGR_G_GetGeometryRef(part.get(), 0)))
                                          : nullptr;
                        if (!single) {
                            leftOut[i] = 1;
                            continue;
                        }
                        poly = std::move(single);
                    }
                }
                areas[i] = measure.area(poly.get());
                if (multi) poly.reset(OGR_G_ForceToMultiPolygon(poly.release()));
            }
            shapes[i] = std::move(poly);
        }
    });
    double total = 0;
    size_t outside = w.spherical ? w.sphere.away : 0;  // spherical cells beyond the area are not made
    for (size_t i = 0; i < cellsMade; ++i) {
        if (leftOut[i]) {
            areas[i] = 0;
            ++outside;
        } else {
            total += areas[i];
        }
    }

    std::vector<std::string> opts = lo.layerOptions();
    std::vector<const char*> optList;
    for (const std::string& s : opts) optList.push_back(s.c_str());
    optList.push_back(nullptr);
    std::string stem = o.output.substr(o.output.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find_last_of('.'));
    OGRSpatialReferenceH srs = pl.srs.get();
    OGRLayerH out =
        GDALDatasetCreateLayer(lo.dataset(), stem.c_str(), srs, multi ? wkbMultiPolygon : wkbPolygon,
                               const_cast<char**>(optList.data()));
    if (out == nullptr) {
        say("cannot create the layer of " + o.output + ": " + lastGdalError());
        return 1;
    }
    OGRFeatureDefnH srcDefn = OGR_L_GetLayerDefn(pl.layer);
    int nsrc = OGR_FD_GetFieldCount(srcDefn);
    std::vector<int> map(nsrc, -1);
    // When the ids come from the points' own site_id field (--id site_id),
    // that field is the cells' site_id: written once, under its name.
    bool ownSiteId = pl.idsFromField && pl.idIndex >= 0 &&
                     EQUAL(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(srcDefn, pl.idIndex)), "site_id");
    for (int i = 0; i < nsrc; ++i) {
        if (ownSiteId && i == pl.idIndex) continue;
        int before = OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(out));
        if (OGR_L_CreateField(out, OGR_FD_GetFieldDefn(srcDefn, i), TRUE) == OGRERR_NONE &&
            OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(out)) == before + 1)
            map[i] = before;
        else
            say(std::string("note: the field ") + OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(srcDefn, i)) +
                " cannot be written to " + o.output + "; left out");
    }
    std::string idName = ownSiteId ? "site_id" : freeFieldName(pl.layer, "site_id"),
                areaName = freeFieldName(pl.layer, "area"),
                weightName = cutter ? freeFieldName(pl.layer, "weight") : "";
    bool dbf = lo.driver() == "ESRI Shapefile";
    if (!createField(out, idName, OFTInteger, dbf, &error) ||
        !createField(out, areaName, OFTReal, dbf, &error) ||
        (cutter && !createField(out, weightName, OFTReal, dbf, &error))) {
        say(o.output + ": " + error);
        return 1;
    }
    OGRFeatureDefnH outDefn = OGR_L_GetLayerDefn(out);
    int idField = OGR_FD_GetFieldCount(outDefn) - (cutter ? 3 : 2);
    bool transaction = GDALDatasetStartTransaction(lo.dataset(), FALSE) == OGRERR_NONE;
    size_t written = 0;
    for (size_t i = 0; i < cellsMade; ++i) {
        if (!shapes[i]) continue;
        const PointFeature& p = pl.points[w.pointOf[cellSite(w, i)]];
        OGRFeatureH f = OGR_F_Create(outDefn);
        OGR_F_SetFromWithMap(f, p.feature.get(), TRUE, map.data());
        OGR_F_SetFieldInteger(f, idField, p.siteId);
        OGR_F_SetFieldDouble(f, idField + 1, areas[i]);
        if (cutter) OGR_F_SetFieldDouble(f, idField + 2, total > 0 ? areas[i] / total : 0);
        OGR_F_SetGeometryDirectly(f, shapes[i].release());
        bool ok = OGR_L_CreateFeature(out, f) == OGRERR_NONE;
        OGR_F_Destroy(f);
        if (!ok) {
            say("writing " + o.output + " failed: " + lastGdalError());
            return 1;
        }
        ++written;
    }
    if (transaction && GDALDatasetCommitTransaction(lo.dataset()) != OGRERR_NONE) {
        say("writing " + o.output + " failed: " + lastGdalError());
        return 1;
    }
    if (!lo.commit(&error)) {
        say(error);
        return 1;
    }
    std::string more;
    if (outside > 0)
        more = "; " + std::to_string(outside) + " cell" + (outside == 1 ? " lies" : "s lie") + " outside " +
               (o.clip.empty() ? std::string("latitudes -90 to 90") : o.clip) + " and " +
               (outside == 1 ? "is" : "are") + " left out";
    say(std::to_string(written) + " cell" + (written == 1 ? "" : "s") + " written to " + o.output + " (" +
        std::to_string(pl.points.size()) + " features in " + pl.path + more + ")");
    return 0;
}

}  // namespace gis
