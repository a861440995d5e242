// thiessen cells and thiessen weights: the options, the shared work
// (gis/pipeline.h), then the cells layer or the table of weights.
#include "cells/beside.h"
#include "gis/cellslayer.h"
#include "gis/gis.h"
#include "gis/options.h"
#include "gis/pipeline.h"
#include "gis/weights.h"

namespace gis {

namespace {

// A --crs that GDAL cannot read is a usage error, told before anything is read.
bool usableCrs(const Options& o) {
    std::string error;
    if (o.crs.empty() || parseSrs(o.crs, &error)) return true;
    say(error);
    return false;
}

}  // namespace

int cellsMain(int argc, char** argv) {
    prog = "thiessen cells";
    Options o;
    int st = parseOptions(argc, argv, false, &o);
    if (st >= 0) return st;
    startGdal();
    int status = usableCrs(o) ? 1 : 2;
    if (status == 1 && outputUsable(o, true)) {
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
    startGdal();
    int status = usableCrs(o) ? 1 : 2;
    if (status == 1 && outputUsable(o, false)) {
        Work w;
        bool incomplete = false;
        std::vector<std::unique_ptr<Region>> regions;
        if (compute(o, o.files[1], &w, &incomplete, [&] { regions = featureRegions(w.area); })) {
            // The features as read (attributes and geometry) are not part of
            // the table: they are released beside its making, not after it.
            cells::Beside beside([&w] {
                for (PointFeature& p : w.points.points) p.feature.reset();
            });
            status = writeWeights(o, w, regions);
            beside.join();
        } else {
            status = 1;
        }
        if (status == 0 && incomplete) status = 3;
    }
    stopGdal();
    return status;
}

}  // namespace gis
