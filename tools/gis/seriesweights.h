// The Thiessen weights of a set of gauges for each area feature, computed
// once per distinct set and kept for the sets used lately. A set's diagram
// is one run of the library on its gauges; a cell that the last sets had
// already (the same gauge, the same ring: a change of the set leaves the
// cells far from it alone) takes its areas from memory instead of being cut
// again.
#ifndef THIESSEN_TOOLS_GIS_SERIESWEIGHTS_H
#define THIESSEN_TOOLS_GIS_SERIESWEIGHTS_H

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gis/area.h"
#include "gis/seriesoverlay.h"
#include "gis/siterun.h"
#include "gis/sphere.h"

namespace gis {

struct Gauge {
    int32_t siteId;  // the id in the run and in the weights table
    double x, y;
};

// For each area feature, the gauges whose cells cover part of it and their
// shares (adding up to 1).
struct WeightSet {
    long long id = 0;  // 1 for the first distinct set
    std::vector<std::vector<std::pair<int, double>>> weights;
    std::vector<std::string> faults;  // cells that could not be made
};

// A set of gauges as a bit per gauge.
using GaugeBits = std::vector<uint64_t>;

struct GaugeBitsHash {
    size_t operator()(const GaugeBits& b) const;
};

class WeightSets {
  public:
    // The window covers every gauge and the whole area, so that every
    // gauge set's cells cover the area. Gauges and window are given less
    // (ox, oy), and the area is moved by it (planar areas only):
    // coordinates near the origin keep more digits in the run's single
    // precision. area must outlive this.
    WeightSets(std::vector<Gauge> gauges, const AreaLayer& area, const Measure& measure, double x0, double y0,
               double x1, double y1, double ox, double oy);

    // The weights for the gauges set in bits (at least one). *fresh is set
    // when the set is new (its id is then the next one); false with *error
    // set when the run fails.
    const WeightSet* get(const GaugeBits& bits, bool* fresh, std::string* error);

    // Gauges in longitude and latitude: every set's cells are made on the
    // sphere (as base says, less its sites) in the one window w.
    void onSphere(const SphereInput& base, const SphereWindow& w);

    long long distinct() const { return nextId_ - 1; }
    long long diagrams() const { return diagrams_; }
    long long cellsCut() const { return cellsCut_; }
    long long cellsRecalled() const { return cellsRecalled_; }
    double diagramSeconds() const { return diagramSeconds_; }
    double overlaySeconds() const { return overlaySeconds_; }

  private:
    struct Entry {
        long long id = 0;
        std::shared_ptr<WeightSet> set;  // null when dropped to save memory
        std::list<const GaugeBits*>::iterator held;
    };
    struct Remembered {
        int gauge;
        std::vector<Vec2> ring;
        std::vector<double> areas;
    };
    bool compute(const GaugeBits& bits, WeightSet* out, std::string* error);
    const std::vector<double>& cellAreas(int gauge, const std::vector<Vec2>& ring,
                                         OGRGeometryH shape = nullptr);
    bool computeSphere(const std::vector<int>& gaugeOf, WeightSet* out, std::string* error);

    std::vector<Gauge> gauges_;
    const AreaLayer& area_;
    const Measure& measure_;
    double x0_, y0_, x1_, y1_;
    std::vector<std::unique_ptr<AreaTree>> trees_;  // planar areas
    std::vector<std::unique_ptr<Region>> regions_;  // areas on the ellipsoid
    bool sphere_ = false;
    SphereInput sphereBase_;
    SphereWindow sphereWindow_{};
    std::unordered_map<GaugeBits, Entry, GaugeBitsHash> sets_;
    std::list<const GaugeBits*> held_;  // sets with their weights in memory, latest first
    size_t heldWeights_ = 0;
    std::unordered_map<uint64_t, std::vector<Remembered>> memo_;
    size_t memoCells_ = 0;
    std::vector<double> nothing_;  // the areas of a cell far from every feature
    long long nextId_ = 1, diagrams_ = 0, cellsCut_ = 0, cellsRecalled_ = 0;
    double diagramSeconds_ = 0, overlaySeconds_ = 0;
};

}  // namespace gis

#endif
