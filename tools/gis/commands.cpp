// thiessen cells and thiessen weights: the options, the shared work
// (gis/pipeline.h), then the cells layer or the table of weights.
#include <functional>
#include <memory>
#include <vector>

#include "cells/beside.h"
#include "gis/cellslayer.h"
#include "gis/gis.h"
#include "gis/options.h"
#include "gis/pipeline.h"
#include "gis/weights.h"

namespace gis {

namespace {

// Builds for the address sanitizer free everything they made, so that its
// leak check sees each allocation returned.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreeAtEnd = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool kFreeAtEnd = true;
#else
constexpr bool kFreeAtEnd = false;
#endif
#else
constexpr bool kFreeAtEnd = false;
#endif

// What a command has made and is done with. Freeing 10^5 cells, point
// features and geometries one allocation at a time takes tens of
// milliseconds that the process's end does at once, so when the command is
// done its work is left in place (still reachable from here) for the
// process's end to return; only the point file is closed and the kept run
// settled, as their destructors would. Under the sanitizers it is freed.
struct Made {
    std::unique_ptr<Work> work;
    std::vector<std::unique_ptr<Region>> regions;
};
std::vector<Made>* leftToEnd = nullptr;

void done(Made made) {
    if (kFreeAtEnd) return;
    made.work->run.kept.reset();
    made.work->points.ds.reset();
    if (leftToEnd == nullptr) leftToEnd = new std::vector<Made>;
    leftToEnd->push_back(std::move(made));
}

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
        Made made{std::make_unique<Work>(), {}};
        Work& w = *made.work;
        bool incomplete = false;
        status = compute(o, o.clip, &w, &incomplete) ? writeCells(o, w) : 1;
        if (status == 0 && incomplete) status = 3;
        done(std::move(made));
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
        Made made{std::make_unique<Work>(), {}};
        Work& w = *made.work;
        std::vector<std::unique_ptr<Region>>& regions = made.regions;
        bool incomplete = false;
        if (compute(o, o.files[1], &w, &incomplete, [&] { regions = featureRegions(w.area); })) {
            // The features as read (attributes and geometry) are not part of
            // the table: where they are freed, they are freed beside its
            // making, not after it.
            std::unique_ptr<cells::Beside<std::function<void()>>> beside;
            if (kFreeAtEnd)
                beside = std::make_unique<cells::Beside<std::function<void()>>>([&w] {
                    for (PointFeature& p : w.points.points) p.feature.reset();
                });
            status = writeWeights(o, w, regions);
            if (beside) beside->join();
        } else {
            status = 1;
        }
        if (status == 0 && incomplete) status = 3;
        done(std::move(made));
    }
    stopGdal();
    return status;
}

}  // namespace gis
