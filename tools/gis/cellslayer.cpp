// The cells layer of thiessen cells: the cells cut by the area or by the
// poles, their fields and features.
#include "gis/cellslayer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The position of (x, y), each in [0, 65535], along the Hilbert curve that
// fills the square of 2^16 by 2^16 steps.
uint32_t hilbertIndex(uint32_t x, uint32_t y) {
    uint32_t a = x ^ y, b = 0xFFFF ^ a, c = 0xFFFF ^ (x | y), d = x & (y ^ 0xFFFF);
    uint32_t A = a | (b >> 1), B = (a >> 1) ^ a, C = ((c >> 1) ^ (b & (d >> 1))) ^ c,
             D = ((a & (c >> 1)) ^ (d >> 1)) ^ d;
    a = A, b = B, c = C, d = D;
    A = (a & (a >> 2)) ^ (b & (b >> 2));
    B = (a & (b >> 2)) ^ (b & ((a ^ b) >> 2));
    C ^= (a & (c >> 2)) ^ (b & (d >> 2));
    D ^= (b & (c >> 2)) ^ ((a ^ b) & (d >> 2));
    a = A, b = B, c = C, d = D;
    A = (a & (a >> 4)) ^ (b & (b >> 4));
    B = (a & (b >> 4)) ^ (b & ((a ^ b) >> 4));
    C ^= (a & (c >> 4)) ^ (b & (d >> 4));
    D ^= (b & (c >> 4)) ^ ((a ^ b) & (d >> 4));
    a = A, b = B, c = C, d = D;
    C ^= (a & (c >> 8)) ^ (b & (d >> 8));
    D ^= (b & (c >> 8)) ^ ((a ^ b) & (d >> 8));
    a = C ^ (C >> 1);
    b = D ^ (D >> 1);
    uint32_t i0 = x ^ y, i1 = b | (0xFFFF ^ (i0 | a));
    auto spread = [](uint32_t v) {
        v = (v | (v << 8)) & 0x00FF00FF;
        v = (v | (v << 4)) & 0x0F0F0F0F;
        v = (v | (v << 2)) & 0x33333333;
        return (v | (v << 1)) & 0x55555555;
    };
    return (spread(i1) << 1) | spread(i0);
}

// The order in which FlatGeobuf's spatial index holds the features: by the
// Hilbert position of each box's centre among all the boxes, highest first.
// The driver sorts the features into that order when the file is closed;
// handed over in it already (and made in it, so that they lie in memory in
// it), that sort takes about half as long. Features of one position keep
// the order of the cells.
std::vector<size_t> spatialIndexOrder(const std::vector<Geom>& shapes, size_t parts) {
    std::vector<OGREnvelope> box(shapes.size());
    cells::inParts(shapes.size(), parts, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (shapes[i]) OGR_G_GetEnvelope(shapes[i].get(), &box[i]);
    });
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (!shapes[i]) continue;
        x0 = std::min(x0, box[i].MinX), y0 = std::min(y0, box[i].MinY);
        x1 = std::max(x1, box[i].MaxX), y1 = std::max(y1, box[i].MaxY);
    }
    const double steps = 65535, width = x1 - x0, height = y1 - y0;
    std::vector<std::pair<uint32_t, size_t>> at;
    at.reserve(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (!shapes[i]) continue;
        const OGREnvelope& e = box[i];
        double x = width != 0 ? std::floor(steps * ((e.MinX + e.MaxX) / 2 - x0) / width) : 0;
        double y = height != 0 ? std::floor(steps * ((e.MinY + e.MaxY) / 2 - y0) / height) : 0;
        at.emplace_back(hilbertIndex(static_cast<uint32_t>(x), static_cast<uint32_t>(y)), i);
    }
    std::sort(at.begin(), at.end(),
              [](const std::pair<uint32_t, size_t>& a, const std::pair<uint32_t, size_t>& b) {
                  return a.first != b.first ? a.first > b.first : a.second < b.second;
              });
    std::vector<size_t> order(at.size());
    for (size_t k = 0; k < at.size(); ++k) order[k] = at[k].second;
    return order;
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
        gdalThreadReady();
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
    // The features are made in parts side by side, in the order they are
    // written; the layer takes them one by one.
    std::vector<size_t> order;
    if (lo.driver() == "FlatGeobuf") {
        order = spatialIndexOrder(shapes, parts);
    } else {
        for (size_t i = 0; i < cellsMade; ++i)
            if (shapes[i]) order.push_back(i);
    }
    std::vector<Feature> features(order.size());
    cells::inParts(order.size(), parts, [&](size_t from, size_t to) {
        if (from == to) return;
        gdalThreadReady();
        for (size_t k = from; k < to; ++k) {
            size_t i = order[k];
            const PointFeature& p = pl.points[w.pointOf[cellSite(w, i)]];
            OGRFeatureH f = OGR_F_Create(outDefn);
            features[k].reset(f);
            OGR_F_SetFromWithMap(f, p.feature.get(), TRUE, map.data());
            OGR_F_SetFieldInteger(f, idField, p.siteId);
            OGR_F_SetFieldDouble(f, idField + 1, areas[i]);
            if (cutter) OGR_F_SetFieldDouble(f, idField + 2, total > 0 ? areas[i] / total : 0);
            OGR_F_SetGeometryDirectly(f, shapes[i].release());
        }
    });
    size_t written = 0;
    for (Feature& f : features) {
        bool ok = OGR_L_CreateFeature(out, f.get()) == OGRERR_NONE;
        f.reset();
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
    // The kept run and the target together: the kept files are put back
    // when the target cannot follow (or memory runs out before it does).
    if (w.run.kept && !w.run.kept->commit(&error)) {
        say(error);
        return 1;
    }
    if (!lo.commit(&error)) {
        say(error);
        return 1;
    }
    if (w.run.kept) w.run.kept->finish();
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
