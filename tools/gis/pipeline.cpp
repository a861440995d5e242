// The work both GIS commands share: output checks, reading, the run and the
// report on the points without a cell.
#include "gis/pipeline.h"

#include <sys/stat.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cells/beside.h"
#include "fileguard.h"
#include "gis/layerout.h"

namespace gis {

namespace {

// Nine significant digits are enough to tell any two single-precision values apart.
std::string xy(double x, double y) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.9g, %.9g)", x, y);
    return buf;
}

// The spherical cells of the points in longitude and latitude.
bool computeSphere(const Options& o, const std::string& areaPath, Work* w) {
    PointLayer& pl = w->points;
    OGRSpatialReferenceH srs = pl.srs.get();
    SphereInput in;
    std::string error;
    if (!sphereOf(srs, o.densify, &in, &error)) {
        say(pl.path + ": " + error);
        return false;
    }
    if (!o.keepRun.empty())
        say("note: --keep-run keeps a planar run; the cells on the sphere are made without one (add --planar "
            "for cells in degrees and their run)");
    if (!areaPath.empty() && o.haveBuffer)
        say("note: --buffer is not used with --clip: the window covers the points and " + areaPath);
    // Unusable points give no site, so a site's index is not its point's index. in.sites and
    // pointOf grow together to keep the link: with points 0, 1 and 2 and a fault in 1, pointOf is
    // {0, 2} and site 1 is point 2.
    for (size_t i = 0; i < pl.points.size(); ++i) {
        const PointFeature& p = pl.points[i];
        if (p.fault != PointFault::None) continue;
        in.sites.push_back(RunSite{p.siteId, p.x, p.y});
        w->pointOf.push_back(i);
    }
    if (!areaPath.empty()) in.area = &w->area;
    // Without --buffer the field is left as it is, so that the default for the sphere holds and
    // not the 0 in Options.
    if (o.haveBuffer) in.bufferPercent = o.buffer;
    if (!sphereLongitudes(&in, &error) || !sphereCells(in, &w->sphere, &error)) {
        say(pl.path + ": " + error);
        return false;
    }
    // Turns a site index, as the cell code reports it, back into the feature it came from.
    auto feature = [&](int32_t site) -> const PointFeature& { return pl.points[w->pointOf[site]]; };
    // In each pair the first site lost its cell and the second one holds it for both.
    for (const auto& m : w->sphere.merged) {
        const PointFeature& p = feature(m.first);
        const PointFeature& q = feature(m.second);
        say(pl.path + ": " + pointName(pl, p) + " at " + xy(p.x, p.y) + " has the position of " +
            pointName(pl, q) +
            " (in single precision, projected about the network's centre), which has "
            "the cell; it has none");
    }
    for (int32_t s : w->sphere.tooSmall) {
        const PointFeature& p = feature(s);
        say(pl.path + ": " + pointName(pl, p) + " at " + xy(p.x, p.y) +
            ": its cell is too small to be made out; it has none");
    }
    return true;
}

}  // namespace

namespace {

const char kWeightsHeader[] = "area_feature,site_id,area,weight";

// The files a format writes beside the file named.
std::vector<std::string> companionsFor(const std::string& driver) {
    // The named file itself is not listed, since outputUsable passes it to the guard separately.
    // The names compared are GDAL's short driver names; a driver not listed here gives no
    // companions.
    if (driver == "ESRI Shapefile") return {".shx", ".dbf", ".prj", ".cpg"};
    if (driver == "CSV") return {".csvt", ".prj"};
    return {};
}

// Why the existing target holds something other than an earlier output of
// the command (empty when it does not, or does not exist).
std::string otherContents(const std::string& path, const std::string& driver, bool layer) {
    std::string file = fileguard::resolvedPath(path);
    struct stat st;
    // A path that does not lead to a regular file raises no objection here; outputUsable asks the
    // guard about the target before it calls this.
    if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    if (!layer) {
        FILE* f = std::fopen(file.c_str(), "rb");
        if (f == nullptr) return "";
        char line[64] = "";
        bool got = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        // The length leaves out the closing null, so this compares the 32 characters of the header
        // and ignores what follows, such as either kind of line end. An empty file yields no line
        // and so counts as other contents.
        if (got && std::strncmp(line, kWeightsHeader, sizeof kWeightsHeader - 1) == 0) return "";
        return "it is not a table of weights";
    }
    // Only the driver that the output's name implies may open the file, so a file of another
    // format under this name counts as other contents.
    const char* drivers[] = {driver.c_str(), nullptr};
    lastGdalError();
    GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    lastGdalError();
    if (ds == nullptr) return "it is not a " + driver + " file that GDAL reads";
    std::string why;
    int n = GDALDatasetGetLayerCount(ds);
    // The name without folder and last extension: /d/a.b.gpkg gives a.b. Without a slash
    // find_last_of returns npos, and npos + 1 is 0, which keeps the whole name.
    std::string stem = file.substr(file.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find_last_of('.'));
    if (n != 1) {
        why = "it holds " + std::to_string(n) + " layers (";
        for (int i = 0; i < n && i < 5; ++i)
            why += std::string(i ? ", " : "") + OGR_L_GetName(GDALDatasetGetLayer(ds, i));
        why += n > 5 ? ", ...)" : ")";
    } else {
        OGRLayerH l = GDALDatasetGetLayer(ds, 0);
        bool hasId = false;
        OGRFeatureDefnH d = OGR_L_GetLayerDefn(l);
        // The comparison ignores case and stops after seven characters, so SITE_ID and site_id_2
        // both count.
        for (int i = 0; i < OGR_FD_GetFieldCount(d); ++i)
            hasId = hasId || strncasecmp(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(d, i)), "site_id", 7) == 0;
        if (!hasId)
            why = std::string("its layer ") + OGR_L_GetName(l) + " has no site_id field";
        else if (driver == "GPKG" && stem != OGR_L_GetName(l))
            why = std::string("its layer is ") + OGR_L_GetName(l) + ", not " + stem;
    }
    // The layer names belong to the dataset; they have been copied into why before it is closed.
    GDALClose(ds);
    return why;
}

}  // namespace

size_t cellCount(const Work& w) { return w.spherical ? w.sphere.cells.size() : w.run.cells.cells.size(); }

// k must be below cellCount(w). The flag w.spherical picks the same source in all three functions,
// so number, site and shape of a cell agree.
int32_t cellSite(const Work& w, size_t k) {
    return w.spherical ? w.sphere.cells[k].site : w.run.cells.cells[k].site;
}

Geom cellShape(const Work& w, size_t k) {
    // The spherical shape is cloned because the caller owns what it gets, while w keeps its own.
    return w.spherical ? Geom(OGR_G_Clone(w.sphere.cells[k].shape.get())) : cellPolygon(w.run.cells.cells[k]);
}

// The checks run from the guard's own to the look inside an existing file, and the first objection
// is kept in why. Each later step is skipped once why is filled, so one reason is told.
bool outputUsable(const Options& o, bool layer) {
    // The inputs are named to the plan before any target, so that a target can be held against
    // them.
    fileguard::WritePlan plan(o.overwrite);
    plan.input(o.files[0], "POINTS file");
    if (o.files.size() > 1) plan.input(o.files[1], "AREA file");
    if (!o.clip.empty()) plan.input(o.clip, "AREA file");
    std::string why, error;
    if (!o.output.empty()) {
        // An empty driver means that the name implies no format, and error then says so.
        std::string driver = layer ? driverFor(o.output, &error) : "CSV";
        if (driver.empty()) {
            // A folder or an input is told as such rather than as a name without a format.
            why = plan.target(o.output);
            say(why.empty() ? error : why + "; nothing was written");
            return false;
        }
        // The companions go along so that the files a format writes beside the output are guarded
        // as well as the output.
        why = plan.target(o.output, layer ? companionsFor(driver) : std::vector<std::string>{});
        // The contents matter only when the guard has no objection and --overwrite was not given;
        // with --overwrite the existing file is not opened here.
        if (why.empty() && !o.overwrite) {
            std::string other = otherContents(o.output, driver, layer);
            if (!other.empty())
                why = "the output " + o.output + " exists and " + other +
                      "; it is replaced only with --overwrite";
        }
    }
    if (why.empty() && !o.keepRun.empty()) why = plan.extra(o.keepRun + ".txt", "the kept run's site file");
    if (why.empty() && !o.keepRun.empty()) why = plan.extra(o.keepRun + ".out", "the kept run's output");
    if (why.empty()) return true;
    say(why + "; nothing was written");
    return false;
}

namespace {
bool computePlane(const Options& o, const std::string& areaPath, Work* w, bool* incomplete);
}  // namespace

// The points come first because their coordinate system is handed to readArea and decides between
// plane and sphere. *incomplete is set only by a planar run that succeeds; the sphere does not
// touch it, so the caller has to initialise it.
bool compute(const Options& o, const std::string& areaPath, Work* w, bool* incomplete,
             const std::function<void()>& besideRun) {
    std::string error;
    // Stays null without --crs. Both option structs below take the bare pointer, so crs has to
    // live until the readers are done.
    Srs crs;
    if (!o.crs.empty() && !(crs = parseSrs(o.crs, &error))) {
        say(error);
        return false;
    }
    PointOptions po{o.files[0], o.layer, o.idField, o.openOptions, crs.get()};
    if (!readPoints(po, &w->points, &error)) {
        say(error);
        return false;
    }
    PointLayer& pl = w->points;
    OGRSpatialReferenceH srs = pl.srs.get();
    if (srs == nullptr)
        say("warning: " + pl.path +
            " has no coordinate reference system; the cells are written without one (give it with --crs)");
    else if (OSRIsGeographic(srs) && o.planar)
        say("warning: " + pl.path + " is in the geographic system " + srsName(srs) +
            ": with --planar the cells are nearest regions in degrees of longitude and latitude, not in "
            "distance on the ground (without it they are cells on the sphere); area is measured on the "
            "ellipsoid, in square metres");
    // Points without a system, in a projected system or with --planar take the plane. This is set
    // before any cell is made, because cellCount, cellSite and cellShape choose their source by
    // it.
    w->spherical = srs != nullptr && OSRIsGeographic(srs) && !o.planar;
    reportUnusable(pl);
    if (!areaPath.empty()) {
        AreaOptions ao{areaPath, o.areaLayer, o.areaField, false, crs.get()};
        if (!readArea(ao, srs, &w->area, &error)) {
            say(error);
            return false;
        }
    }

    std::unique_ptr<cells::Beside<std::function<void()>>> beside;
    // An empty function tests as false, and then no thread is started. The area has been read
    // completely by now, so the thread finds it finished.
    if (besideRun) beside = std::make_unique<cells::Beside<std::function<void()>>>(besideRun);
    bool made = w->spherical ? computeSphere(o, areaPath, w) : computePlane(o, areaPath, w, incomplete);
    // Joined when the run failed as well, because the function may still be reading w->area, which
    // the caller is free to drop after the return.
    if (beside) beside->join();
    return made;
}

namespace {

// The run and its cells in the plane, reported.
bool computePlane(const Options& o, const std::string& areaPath, Work* w, bool* incomplete) {
    std::string error;
    PointLayer& pl = w->points;

    RunInput in;
    in.keepPrefix = o.keepRun;
    // The box starts inside out so that the first point sets all four sides. readPoints fails when
    // no point is usable, so at least one does. The box is used only when there is an area.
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
        // The margin is a tenth of the longer side: a box of 0 to 200 by 0 to 50 gives 20, and the
        // window runs from -20 to 220 and from -20 to 70.
        double m = std::max(x1 - x0, y1 - y0) / 10;
        // A box without any extent would give a window of no size, so it gets a margin of 1.
        if (!(m > 0)) m = 1;
        in.givenWindow = true;
        in.x0 = x0 - m, in.y0 = y0 - m, in.x1 = x1 + m, in.y1 = y1 + m;
        // Coordinates that fit one by one can still fail with the margin: x from -3e38 to 3e38
        // gives a margin of 6e37, and 3.6e38 is more than a float holds.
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
    // sameAs is the index of the site that keeps the cell, so it goes through pointOf like any
    // other site.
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
    // exact is set when the run's edges did not tile the window. A filled fromExact lists the
    // cells that were replaced; an empty one means that all cells are those of the exact diagram.
    if (a.exact && !a.fromExact.empty())
        say("note: the run's edges do not tile the window (single precision on nearly collinear or "
            "cocircular points): about the cells that fail, the cells are those of the exact diagram of "
            "the same points (" +
            std::to_string(a.fromExact.size()) + " cells; the others are the run's); " +
            std::to_string(a.differ.size()) + " of them differ from the run's edges");
    else if (a.exact)
        say("note: the run's edges do not tile the window (single precision on nearly collinear or "
            "cocircular "
            "points): the cells are those of the exact diagram of the same points; " +
            std::to_string(a.differ.size()) + " of them differ from the run's edges");
    if (a.exact) {
        for (int32_t s : a.differ) {
            const PointFeature& p = feature(s);
            say(pl.path + ": " + pointName(pl, p) + " at " + xy(p.x, p.y) +
                ": its cell differs from the run's edges");
        }
    }
    // Only faults make the result incomplete. Merged and missing points are told above but leave
    // the flag false, and in every case the function succeeds.
    for (const std::string& f : a.faults) say(f);
    *incomplete = !a.faults.empty();
    return true;
}

}  // namespace

// OGR wants the first point of a ring repeated at its end, while c.ring does not repeat it. The
// ring must not be empty, since its first point is read without a check.
Geom cellPolygon(const cells::Cell& c) {
    Geom ring(OGR_G_CreateGeometry(wkbLinearRing));
    for (const cells::Vec2& p : c.ring) OGR_G_AddPoint_2D(ring.get(), p.x, p.y);
    OGR_G_AddPoint_2D(ring.get(), c.ring[0].x, c.ring[0].y);
    Geom poly(OGR_G_CreateGeometry(wkbPolygon));
    // The polygon takes the ring over, hence release(); keeping it in ring would free it twice.
    OGR_G_AddGeometryDirectly(poly.get(), ring.release());
    return poly;
}

}  // namespace gis
