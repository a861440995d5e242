// thiessen cells and thiessen weights.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <strings.h>

#include "fileguard.h"
#include "cells/cellrun.h"
#include "cells/polyformat.h"
#include "gis/area.h"
#include "gis/gis.h"
#include "gis/layerout.h"
#include "gis/points.h"
#include "gis/siterun.h"

namespace gis {

namespace {

const char kCellsUsage[] =
    "usage: thiessen cells POINTS -o CELLS [--clip AREA] [--layer NAME] [--id FIELD] [--buffer PERCENT]\n"
    "                      [--area-layer NAME] [--oo NAME=VALUE]... [--keep-run PREFIX]\n";
const char kWeightsUsage[] =
    "usage: thiessen weights POINTS AREA [-o TABLE.csv] [--area-field NAME] [--id FIELD] [--layer NAME]\n"
    "                        [--area-layer NAME] [--oo NAME=VALUE]... [--keep-run PREFIX]\n";

const char kCellsHelp[] =
    "Writes the Thiessen cell of every point of POINTS (any point layer GDAL reads;\n"
    "CSV with x/y, lon/lat, easting/northing or WKT columns) as a polygon layer\n"
    "CELLS in the format its name implies (.gpkg .shp .geojson .json .fgb .csv),\n"
    "with every attribute of the point, site_id (the id in the run: --id FIELD\n"
    "when it holds distinct integers, else the position, 1 for the first feature)\n"
    "and area. With --clip AREA each cell is cut by the union of AREA's polygons\n"
    "(transformed into the points' system) and gets its weight, its share of the\n"
    "total; cells outside AREA are left out. Without --clip the cells fill the\n"
    "run's window, widened by --buffer PERCENT as in a site file's header (0 by\n"
    "default). area is in the system's unit squared, in square metres on the\n"
    "ellipsoid for a geographic system. --layer and --area-layer choose a layer,\n"
    "--oo passes an open option to the driver reading POINTS, --keep-run keeps\n"
    "the run's site file and output as PREFIX.txt and PREFIX.out.\n"
    "Exit status: 0 when CELLS was written; 1 when an input could not be read or\n"
    "CELLS not written (nothing is left under its name); 2 for a usage error; 3\n"
    "when CELLS was written but a cell had to be left out (its ring could not be\n"
    "made, as thiessen polygons tells).\n";
const char kWeightsHelp[] =
    "Writes the areal weights of the points of POINTS for each polygon feature of\n"
    "AREA as CSV (standard output without -o): one row per area feature and point\n"
    "whose cell covers part of it: area_feature (the --area-field value, else the\n"
    "feature id), site_id, area, weight. The weights of each area feature add up\n"
    "to 1. Options and exit statuses as for thiessen cells.\n";

struct Options {
    std::vector<std::string> files;
    std::string output, clip, layer, areaLayer, idField, areaField, keepRun;
    std::vector<std::string> openOptions;
    bool haveBuffer = false;
    double buffer = 0;
};

// Parses the command line; returns -1 to go on, else the exit status.
int parseOptions(int argc, char** argv, bool weights, Options* o) {
    const char* usage = weights ? kWeightsUsage : kCellsUsage;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        if (a == "-h" || a == "--help") {
            std::fputs(usage, stdout);
            std::fputs(weights ? kWeightsHelp : kCellsHelp, stdout);
            return 0;
        }
        bool ok = true;
        if (a == "-o")
            ok = value(&o->output);
        else if (a == "--clip" && !weights)
            ok = value(&o->clip);
        else if (a == "--layer")
            ok = value(&o->layer);
        else if (a == "--area-layer")
            ok = value(&o->areaLayer);
        else if (a == "--id")
            ok = value(&o->idField);
        else if (a == "--area-field" && weights)
            ok = value(&o->areaField);
        else if (a == "--keep-run")
            ok = value(&o->keepRun);
        else if (a == "--oo") {
            std::string v;
            ok = value(&v);
            if (ok && v.find('=') == std::string::npos) {
                say("--oo takes NAME=VALUE, not '" + v + "'");
                return 2;
            }
            o->openOptions.push_back(v);
        } else if (a == "--buffer" && !weights) {
            std::string v;
            ok = value(&v);
            if (ok && !cells::parsePercent(v.c_str(), &o->buffer)) {
                say("--buffer takes a number, not '" + v + "'");
                return 2;
            }
            o->haveBuffer = true;
        } else if (a.size() > 1 && a[0] == '-') {
            say("unknown option " + a);
            std::fputs(usage, stderr);
            return 2;
        } else {
            o->files.push_back(a);
        }
        if (!ok) {
            say(a + " needs a value");
            std::fputs(usage, stderr);
            return 2;
        }
    }
    size_t want = weights ? 2 : 1;
    if (o->files.size() != want || (!weights && o->output.empty())) {
        std::fputs(usage, stderr);
        return 2;
    }
    return -1;
}

// What both commands compute: the points, the area, one run, the cells.
struct Work {
    PointLayer points;
    AreaLayer area;
    SiteRun run;
    std::vector<size_t> pointOf;  // for each site of the run, its index in points.points
};

std::string xy(double x, double y) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.9g, %.9g)", x, y);
    return buf;
}

// Reads, runs and reports; false (the message printed) when nothing can be made.
bool compute(const Options& o, const std::string& areaPath, Work* w, bool* incomplete) {
    std::string error;
    PointOptions po{o.files[0], o.layer, o.idField, o.openOptions};
    if (!readPoints(po, &w->points, &error)) {
        say(error);
        return false;
    }
    PointLayer& pl = w->points;
    OGRSpatialReferenceH srs = pl.srs.get();
    if (srs == nullptr)
        say("warning: " + pl.path + " has no coordinate reference system; the cells are written without one");
    else if (OSRIsGeographic(srs))
        say("warning: " + pl.path + " is in the geographic system " + srsName(srs) +
            ": the cells are nearest regions in degrees of longitude and latitude, not in distance on the "
            "ground "
            "(project the points for true nearest regions); area is measured on the ellipsoid, in square "
            "metres");
    reportUnusable(pl);
    if (!areaPath.empty()) {
        AreaOptions ao{areaPath, o.areaLayer, o.areaField};
        if (!readArea(ao, srs, &w->area, &error)) {
            say(error);
            return false;
        }
    }

    RunInput in;
    in.keepPrefix = o.keepRun;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (size_t i = 0; i < pl.points.size(); ++i) {
        const PointFeature& p = pl.points[i];
        if (p.fault != PointFault::None) continue;
        in.sites.push_back(RunSite{p.siteId, p.x, p.y});
        w->pointOf.push_back(i);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    if (!areaPath.empty()) {
        // The window covers the points and the whole area, with room to
        // spare, so that every part of the area lies in some cell.
        if (o.haveBuffer)
            say("note: --buffer is not used with --clip: the window covers the points and " + areaPath);
        for (const AreaFeature& a : w->area.features) {
            OGREnvelope e;
            OGR_G_GetEnvelope(a.geom.get(), &e);
            x0 = std::min(x0, e.MinX), y0 = std::min(y0, e.MinY), x1 = std::max(x1, e.MaxX),
            y1 = std::max(y1, e.MaxY);
        }
        double m = std::max(x1 - x0, y1 - y0) / 10;
        if (!(m > 0)) m = 1;
        in.givenWindow = true;
        in.x0 = x0 - m, in.y0 = y0 - m, in.x1 = x1 + m, in.y1 = y1 + m;
        if (!std::isfinite(static_cast<float>(in.x0)) || !std::isfinite(static_cast<float>(in.y0)) ||
            !std::isfinite(static_cast<float>(in.x1)) || !std::isfinite(static_cast<float>(in.y1))) {
            say("the points and " + areaPath + " together span more than single precision holds");
            return false;
        }
    } else {
        in.bufferPercent = o.haveBuffer ? o.buffer : 0;
    }
    if (!runSites(in, &w->run, &error)) {
        say(error);
        return false;
    }

    const cells::Assembly& a = w->run.cells;
    auto feature = [&](int32_t site) -> const PointFeature& { return pl.points[w->pointOf[site]]; };
    for (int32_t s : a.merged) {
        const PointFeature& p = feature(s);
        const PointFeature& q = feature(w->run.sites.sites[s].sameAs);
        say(pl.path + ": " + pointName(pl, p) + " at " + xy(p.x, p.y) + " has the position of " +
            pointName(pl, q) + " (in single precision), which has the cell; it has none");
    }
    for (int32_t s : a.missing) {
        const PointFeature& p = feature(s);
        say(pl.path + ": " + pointName(pl, p) + " at " + xy(p.x, p.y) +
            ": its cell misses the window; it has none");
    }
    for (int32_t s : a.tooSmall) {
        const PointFeature& p = feature(s);
        say(pl.path + ": " + pointName(pl, p) + " at " + xy(p.x, p.y) +
            ": its cell is too small to be made out; it has none");
    }
    for (const std::string& f : a.faults) say(f);
    *incomplete = !a.faults.empty();
    return true;
}

// A cell as a polygon, its ring closed.
Geom cellPolygon(const cells::Cell& c) {
    Geom ring(OGR_G_CreateGeometry(wkbLinearRing));
    for (const cells::Vec2& p : c.ring) OGR_G_AddPoint_2D(ring.get(), p.x, p.y);
    OGR_G_AddPoint_2D(ring.get(), c.ring[0].x, c.ring[0].y);
    Geom poly(OGR_G_CreateGeometry(wkbPolygon));
    OGR_G_AddGeometryDirectly(poly.get(), ring.release());
    return poly;
}

// A name for a field the command adds that no attribute of the points has.
std::string freeFieldName(OGRLayerH src, const std::string& want) {
    std::string n = want;
    for (int k = 2; fieldIndex(src, n) >= 0; ++k) n = want + "_" + std::to_string(k);
    if (n != want)
        say("note: the points have a field '" + want + "' already; the cells' " + want + " is '" + n + "'");
    return n;
}

bool createField(OGRLayerH layer, const std::string& name, OGRFieldType type, std::string* error) {
    OGRFieldDefnH fd = OGR_Fld_Create(name.c_str(), type);
    if (type == OFTReal) OGR_Fld_SetPrecision(fd, 0);
    bool ok = OGR_L_CreateField(layer, fd, TRUE) == OGRERR_NONE;
    OGR_Fld_Destroy(fd);
    if (!ok) *error = "cannot create the field " + name + ": " + lastGdalError();
    return ok;
}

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
    const std::vector<cells::Cell>& cellList = w.run.cells.cells;

    // The cells, cut by the area when there is one.
    std::vector<Geom> shapes(cellList.size());
    std::vector<double> areas(cellList.size(), 0);
    Geom region;
    std::unique_ptr<Region> cutter, earth;
    if (!o.clip.empty()) {
        region = unionOf(w.area);
        if (!region) {
            say("the union of " + o.clip + "'s polygons failed: " + lastGdalError());
            return 1;
        }
        cutter.reset(new Region(region.get()));
    } else if (measure.geodesic()) {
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
        earth.reset(new Region(region.get()));
    }
    double total = 0;
    size_t outside = 0;
    for (size_t i = 0; i < cellList.size(); ++i) {
        Geom poly = cellPolygon(cellList[i]);
        if (cutter) {
            bool whole = false;
            Geom part = cutter->cut(poly.get(), &whole);
            poly = std::move(part);
            if (poly) areas[i] = measure.area(poly.get());
            if (!poly || !(areas[i] > 0)) {
                poly.reset();
                ++outside;
                continue;
            }
            poly.reset(OGR_G_ForceToMultiPolygon(poly.release()));
        } else {
            if (earth) {
                bool whole = false;
                Geom part = earth->cut(poly.get(), &whole);
                if (!whole) {
                    // A convex cell cut by a rectangle stays one polygon.
                    Geom single = part && OGR_G_GetGeometryCount(part.get()) == 1
                                      ? Geom(OGR_G_Clone(OGR_G_GetGeometryRef(part.get(), 0)))
                                      : nullptr;
                    if (!single) {
                        ++outside;
                        continue;
                    }
                    poly = std::move(single);
                }
            }
            areas[i] = measure.area(poly.get());
        }
        total += areas[i];
        shapes[i] = std::move(poly);
    }

    std::vector<std::string> opts = lo.layerOptions();
    std::vector<const char*> optList;
    for (const std::string& s : opts) optList.push_back(s.c_str());
    optList.push_back(nullptr);
    std::string stem = o.output.substr(o.output.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find_last_of('.'));
    OGRSpatialReferenceH srs = pl.srs.get();
    OGRLayerH out =
        GDALDatasetCreateLayer(lo.dataset(), stem.c_str(), srs, cutter ? wkbMultiPolygon : wkbPolygon,
                               const_cast<char**>(optList.data()));
    if (out == nullptr) {
        say("cannot create the layer of " + o.output + ": " + lastGdalError());
        return 1;
    }
    OGRFeatureDefnH srcDefn = OGR_L_GetLayerDefn(pl.layer);
    int nsrc = OGR_FD_GetFieldCount(srcDefn);
    std::vector<int> map(nsrc, -1);
    for (int i = 0; i < nsrc; ++i) {
        int before = OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(out));
        if (OGR_L_CreateField(out, OGR_FD_GetFieldDefn(srcDefn, i), TRUE) == OGRERR_NONE &&
            OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(out)) == before + 1)
            map[i] = before;
        else
            say(std::string("note: the field ") + OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(srcDefn, i)) +
                " cannot be written to " + o.output + "; left out");
    }
    std::string idName = freeFieldName(pl.layer, "site_id"), areaName = freeFieldName(pl.layer, "area"),
                weightName = cutter ? freeFieldName(pl.layer, "weight") : "";
    if (!createField(out, idName, OFTInteger, &error) || !createField(out, areaName, OFTReal, &error) ||
        (cutter && !createField(out, weightName, OFTReal, &error))) {
        say(o.output + ": " + error);
        return 1;
    }
    OGRFeatureDefnH outDefn = OGR_L_GetLayerDefn(out);
    int idField = OGR_FD_GetFieldCount(outDefn) - (cutter ? 3 : 2);
    bool transaction = GDALDatasetStartTransaction(lo.dataset(), FALSE) == OGRERR_NONE;
    size_t written = 0;
    for (size_t i = 0; i < cellList.size(); ++i) {
        if (!shapes[i]) continue;
        const PointFeature& p = pl.points[w.pointOf[cellList[i].site]];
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

// A CSV field, quoted when it holds a separator, a quote or a line end.
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// The cells that may meet an envelope: a grid of buckets over the cells'
// envelopes.
class CellGrid {
  public:
    CellGrid(const std::vector<OGREnvelope>& envs, const cells::Window& w) : envs_(envs), w_(w) {
        n_ = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(envs.size()))));
        bins_.resize(static_cast<size_t>(n_) * n_);
        for (size_t i = 0; i < envs.size(); ++i) {
            int a0, b0, a1, b1;
            range(envs[i], &a0, &b0, &a1, &b1);
            for (int b = b0; b <= b1; ++b)
                for (int a = a0; a <= a1; ++a) bins_[static_cast<size_t>(b) * n_ + a].push_back(i);
        }
        stamp_.assign(envs.size(), 0);
    }
    std::vector<size_t> near(const OGREnvelope& e) {
        ++round_;
        std::vector<size_t> found;
        int a0, b0, a1, b1;
        range(e, &a0, &b0, &a1, &b1);
        for (int b = b0; b <= b1; ++b)
            for (int a = a0; a <= a1; ++a)
                for (size_t i : bins_[static_cast<size_t>(b) * n_ + a]) {
                    const OGREnvelope& c = envs_[i];
                    if (stamp_[i] == round_ || c.MinX > e.MaxX || c.MaxX < e.MinX || c.MinY > e.MaxY ||
                        c.MaxY < e.MinY)
                        continue;
                    stamp_[i] = round_;
                    found.push_back(i);
                }
        std::sort(found.begin(), found.end());
        return found;
    }

  private:
    int cell(double v, double lo, double hi) const {
        double t = (v - lo) / (hi - lo) * n_;
        return t < 0 ? 0 : t >= n_ ? n_ - 1 : static_cast<int>(t);
    }
    void range(const OGREnvelope& e, int* a0, int* b0, int* a1, int* b1) const {
        *a0 = cell(e.MinX, w_.x0, w_.x1), *a1 = cell(e.MaxX, w_.x0, w_.x1);
        *b0 = cell(e.MinY, w_.y0, w_.y1), *b1 = cell(e.MaxY, w_.y0, w_.y1);
    }
    const std::vector<OGREnvelope>& envs_;
    cells::Window w_;
    int n_;
    std::vector<std::vector<size_t>> bins_;
    std::vector<unsigned> stamp_;
    unsigned round_ = 0;
};

int writeWeights(const Options& o, Work& w) {
    std::string error;
    PointLayer& pl = w.points;
    Measure measure(pl.srs.get());
    const std::vector<cells::Cell>& cellList = w.run.cells.cells;
    std::vector<Geom> polys;
    std::vector<OGREnvelope> envs(cellList.size());
    for (size_t i = 0; i < cellList.size(); ++i) {
        polys.push_back(cellPolygon(cellList[i]));
        OGR_G_GetEnvelope(polys.back().get(), &envs[i]);
    }
    CellGrid grid(envs, w.run.sites.clip);

    fileguard::Output text;
    FILE* f = stdout;
    if (!o.output.empty() && (!text.begin(o.output, &error) || (f = text.open("wb", &error)) == nullptr)) {
        say("cannot write " + o.output + ": " + error);
        return 1;
    }
    std::fputs("area_feature,site_id,area,weight\n", f);
    size_t rows = 0;
    for (const AreaFeature& a : w.area.features) {
        Region region(a.geom.get());
        std::vector<std::pair<size_t, double>> parts;
        double total = 0;
        for (size_t i : grid.near(region.envelope())) {
            bool whole = false;
            Geom part = region.cut(polys[i].get(), &whole);
            double area = part ? measure.area(part.get()) : 0;
            if (area > 0) {
                parts.emplace_back(i, area);
                total += area;
            }
        }
        if (parts.empty())
            say("warning: " + o.files[1] + ": feature " + a.name + " has no area; no rows for it");
        for (const auto& pa : parts) {
            const PointFeature& p = pl.points[w.pointOf[cellList[pa.first].site]];
            std::fprintf(f, "%s,%d,%s,%s\n", csvField(a.name).c_str(), p.siteId,
                         cells::numberText(pa.second).c_str(), cells::numberText(pa.second / total).c_str());
            ++rows;
        }
    }
    if (o.output.empty()) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            say("writing to standard output failed");
            return 1;
        }
    } else if (std::ferror(f) != 0 || !text.commit(&error)) {
        say("writing " + o.output + " failed" + (error.empty() ? "" : ": " + error));
        return 1;
    }
    say(std::to_string(rows) + " weight" + (rows == 1 ? "" : "s") + " of " + std::to_string(cellList.size()) +
        " cells for " + std::to_string(w.area.features.size()) + " area feature" +
        (w.area.features.size() == 1 ? "" : "s") + (o.output.empty() ? "" : " written to " + o.output));
    return 0;
}

// Checks what can be checked before any work: the output's name and folder.
bool outputUsable(const Options& o, bool layer) {
    if (o.output.empty()) return true;
    std::vector<fileguard::Input> inputs{{o.files[0], "POINTS file"}};
    if (o.files.size() > 1) inputs.push_back({o.files[1], "AREA file"});
    if (!o.clip.empty()) inputs.push_back({o.clip, "AREA file"});
    std::string why = fileguard::checkOutput(o.output, inputs);
    if (!why.empty()) {
        say(why);
        return false;
    }
    std::string error;
    if (layer && driverFor(o.output, &error).empty()) {
        say(error);
        return false;
    }
    return true;
}

}  // namespace

int cellsMain(int argc, char** argv) {
    prog = "thiessen cells";
    Options o;
    int st = parseOptions(argc, argv, false, &o);
    if (st >= 0) return st;
    if (!outputUsable(o, true)) return 1;
    startGdal();
    int status;
    {
        Work w;
        bool incomplete = false;
        status = compute(o, o.clip, &w, &incomplete) ? writeCells(o, w) : 1;
        if (status == 0 && incomplete) status = 3;
    }
    stopGdal();
    return status;
}

int weightsMain(int argc, char** argv) {
    prog = "thiessen weights";
    Options o;
    int st = parseOptions(argc, argv, true, &o);
    if (st >= 0) return st;
    if (!outputUsable(o, false)) return 1;
    startGdal();
    int status;
    {
        Work w;
        bool incomplete = false;
        status = compute(o, o.files[1], &w, &incomplete) ? writeWeights(o, w) : 1;
        if (status == 0 && incomplete) status = 3;
    }
    stopGdal();
    return status;
}

}  // namespace gis
