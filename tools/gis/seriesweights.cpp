// Weights per distinct gauge set: one run per set, cells cut once.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "gis/seriesweights.h"

namespace gis {

namespace {

// Weights kept in memory at most (pairs of gauge and share, over all sets
// held), and cells remembered at most: enough for the sets and cells of the
// latest steps, and the memory stays the same however long the series.
constexpr size_t kHeldWeights = 1 << 16;
// When this many cells are remembered, the whole memory is emptied, not just its oldest part.
constexpr size_t kMemoCells = 1 << 14;

// The result depends on the order of the values, so the same numbers in another order hash
// differently.
uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
}

// 0.0 and -0.0 have different bits though they compare equal; a ring differing only in that is
// merely cut again.
uint64_t bitsOf(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The rings of a valid MultiPolygon, exteriors counterclockwise and holes
// clockwise, without the closing point.
std::vector<std::vector<Vec2>> orientedRings(OGRGeometryH multi, double ox, double oy) {
    std::vector<std::vector<Vec2>> rings;
    for (int i = 0; i < OGR_G_GetGeometryCount(multi); ++i) {
        OGRGeometryH poly = OGR_G_GetGeometryRef(multi, i);
        for (int r = 0; r < OGR_G_GetGeometryCount(poly); ++r) {
            // OGR keeps ownership of the parts it hands out here, so they must not be destroyed.
            OGRGeometryH ring = OGR_G_GetGeometryRef(poly, r);
            int n = OGR_G_GetPointCount(ring);
            std::vector<Vec2> pts;
            pts.reserve(n);
            for (int k = 0; k < n; ++k)
                pts.push_back(Vec2{OGR_G_GetX(ring, k) - ox, OGR_G_GetY(ring, k) - oy});
            if (pts.size() > 1 && pts.front().x == pts.back().x && pts.front().y == pts.back().y)
                pts.pop_back();
            if (pts.size() < 3) continue;
            double a = doubleArea(pts);
            // Ring 0 of an OGR polygon is the exterior. It is turned round if its area isn't
            // positive, a hole if its area is positive; AreaTree relies on these signs to subtract
            // holes.
            if ((r == 0) != (a > 0)) std::reverse(pts.begin(), pts.end());
            rings.push_back(std::move(pts));
        }
    }
    return rings;
}

// ring must not be empty and comes without its closing point, which OGR needs and which is added
// here.
Geom ringPolygon(const std::vector<Vec2>& ring) {
    Geom r(OGR_G_CreateGeometry(wkbLinearRing));
    for (const Vec2& p : ring) OGR_G_AddPoint_2D(r.get(), p.x, p.y);
    OGR_G_AddPoint_2D(r.get(), ring[0].x, ring[0].y);
    Geom poly(OGR_G_CreateGeometry(wkbPolygon));
    // The polygon takes over the ring, hence release(): otherwise both would free it.
    OGR_G_AddGeometryDirectly(poly.get(), r.release());
    return poly;
}

}  // namespace

size_t GaugeBitsHash::operator()(const GaugeBits& b) const {
    uint64_t h = 0x2545F4914F6CDD1Dull;
    for (uint64_t w : b) h = mix(h, w);
    return static_cast<size_t>(h);
}

// Builds one Region or one AreaTree per feature, in the order of area_.features, so that index k
// means the same feature everywhere. Only the trees are shifted by (ox, oy). measure is held by
// reference too and must outlive this.
WeightSets::WeightSets(std::vector<Gauge> gauges, const AreaLayer& area, const Measure& measure, double x0,
                       double y0, double x1, double y1, double ox, double oy)
    : gauges_(std::move(gauges)), area_(area), measure_(measure), x0_(x0), y0_(y0), x1_(x1), y1_(y1) {
    for (const AreaFeature& f : area_.features) {
        if (measure_.geodesic())
            regions_.emplace_back(new Region(f.geom.get()));
        else
            trees_.emplace_back(new AreaTree(orientedRings(f.geom.get(), ox, oy)));
    }
}

// Call this before the first get(): sets whose weights are already held would not be computed
// anew.
void WeightSets::onSphere(const SphereInput& base, const SphereWindow& w) {
    sphere_ = true;
    sphereBase_ = base;
    sphereBase_.sites.clear();  // lonStart, area and window stay
    sphereWindow_ = w;
}

// Gives the cell's area within each feature, by envelope test, then memory, then cutting. The
// reference points into memo_ or nothing_ and holds only until the next call, which may clear or
// move what it refers to. ring must not be empty.
const std::vector<double>& WeightSets::cellAreas(int gauge, const std::vector<Vec2>& ring,
                                                 OGRGeometryH shape) {
    double cx0 = ring[0].x, cx1 = ring[0].x, cy0 = ring[0].y, cy1 = ring[0].y;
    for (const Vec2& p : ring) {
        cx0 = std::min(cx0, p.x), cx1 = std::max(cx1, p.x);
        cy0 = std::min(cy0, p.y), cy1 = std::max(cy1, p.y);
    }
    size_t features = area_.features.size();
    // Which features the cell's envelope meets; none is the common case.
    std::vector<bool> near(features, false);
    bool any = false;
    for (size_t k = 0; k < features; ++k) {
        double x0, y0, x1, y1;
        if (measure_.geodesic()) {
            const OGREnvelope& e = regions_[k]->envelope();
            x0 = e.MinX, y0 = e.MinY, x1 = e.MaxX, y1 = e.MaxY;
        } else {
            x0 = trees_[k]->x0(), y0 = trees_[k]->y0(), x1 = trees_[k]->x1(), y1 = trees_[k]->y1();
        }
        // Envelopes that only touch count as meeting.
        near[k] = !(x0 > cx1 || x1 < cx0 || y0 > cy1 || y1 < cy0);
        any = any || near[k];
    }
    // Such a cell is neither remembered nor counted as cut or recalled, which leaves the memory to
    // cells that cost something.
    if (!any) {
        nothing_.assign(features, 0);
        return nothing_;
    }
    // The ring is hashed from its first point on, so the same outline starting at another point is
    // a new cell.
    uint64_t h = mix(0x9E3779B97F4A7C15ull, static_cast<uint64_t>(gauge));
    for (const Vec2& p : ring) h = mix(mix(h, bitsOf(p.x)), bitsOf(p.y));
    std::vector<Remembered>& bucket = memo_[h];
    // Different cells may share a hash, so gauge and points are compared exactly before the areas
    // are reused.
    for (const Remembered& r : bucket) {
        if (r.gauge != gauge || r.ring.size() != ring.size()) continue;
        bool same = true;
        for (size_t i = 0; i < ring.size() && same; ++i)
            same = r.ring[i].x == ring[i].x && r.ring[i].y == ring[i].y;
        if (same) {
            ++cellsRecalled_;
            return r.areas;
        }
    }
    ++cellsCut_;
    Remembered r;
    r.gauge = gauge;
    r.ring = ring;
    r.areas.assign(features, 0);
    if (measure_.geodesic()) {
        // The shape still belongs to the caller, so a copy is handed to Geom.
        Geom poly = shape ? Geom(OGR_G_Clone(shape)) : ringPolygon(ring);
        for (size_t k = 0; k < features; ++k) {
            if (!near[k]) continue;
            bool whole = false;
            Geom part = regions_[k]->cut(poly.get(), &whole);
            r.areas[k] = part ? measure_.area(part.get()) : 0;
        }
    } else {
        for (size_t k = 0; k < features; ++k) {
            if (near[k]) r.areas[k] = trees_[k]->cut(ring);
        }
    }
    // Cleared before the new cell goes in, so that the reference returned stays good. This also
    // destroys the bucket looked up above, which is why it is looked up again below.
    if (memoCells_ >= kMemoCells) {
        memo_.clear();
        memoCells_ = 0;
    }
    ++memoCells_;
    std::vector<Remembered>& b = memo_[h];
    b.push_back(std::move(r));
    return b.back().areas;
}

// Runs the diagram for the set's gauges, then overlays each cell on the features and turns areas
// into shares. Fills all of out but its id, which get() sets.
bool WeightSets::compute(const GaugeBits& bits, WeightSet* out, std::string* error) {
    auto t0 = std::chrono::steady_clock::now();
    RunInput in;
    in.givenWindow = true;
    in.x0 = x0_, in.y0 = y0_, in.x1 = x1_, in.y1 = y1_;
    std::vector<int> gaugeOf;
    // Gauge 70 is bit 6 of word 1. The run numbers its sites from 0, and gaugeOf leads back: with
    // gauges 2 and 70 set, site 1 is gauge 70.
    for (size_t g = 0; g < gauges_.size(); ++g)
        if (bits[g / 64] >> (g % 64) & 1) {
            in.sites.push_back(RunSite{gauges_[g].siteId, gauges_[g].x, gauges_[g].y});
            gaugeOf.push_back(static_cast<int>(g));
        }
    if (sphere_) return computeSphere(gaugeOf, out, error);
    SiteRun run;
    bool ok = runSites(in, &run, error);
    // Failed runs are counted and timed as well.
    ++diagrams_;
    diagramSeconds_ += since(t0);
    if (!ok) return false;
    auto t1 = std::chrono::steady_clock::now();
    size_t features = area_.features.size();
    out->weights.assign(features, {});
    std::vector<double> totals(features, 0);
    for (const cells::Cell& c : run.cells.cells) {
        if (c.ring.size() < 3) continue;
        int g = gaugeOf[c.site];
        const std::vector<double>& areas = cellAreas(g, c.ring);
        for (size_t k = 0; k < features; ++k)
            if (areas[k] > 0) {
                out->weights[k].emplace_back(g, areas[k]);
                totals[k] += areas[k];
            }
    }
    // Dividing by the area the cells did cover, not by the feature's own, makes the shares add up
    // to 1 despite rounding: areas 30 and 10 give 0.75 and 0.25. A feature no cell covers has an
    // empty list, so nothing is divided by zero.
    for (size_t k = 0; k < features; ++k) {
        for (auto& w : out->weights[k]) w.second /= totals[k];
        out->weights[k].shrink_to_fit();
    }
    out->faults = run.cells.faults;
    overlaySeconds_ += since(t1);
    return true;
}

// The cells of the set on the sphere; the memory of cells is keyed by every
// point of the cell's shape.
bool WeightSets::computeSphere(const std::vector<int>& gaugeOf, WeightSet* out, std::string* error) {
    auto t0 = std::chrono::steady_clock::now();
    // The base was stored without sites, so this copy holds just the gauges of this set, in
    // gaugeOf's order.
    SphereInput in = sphereBase_;
    for (int g : gaugeOf) in.sites.push_back(RunSite{gauges_[g].siteId, gauges_[g].x, gauges_[g].y});
    SphereCells cells;
    bool ok = sphereCells(in, sphereWindow_, &cells, error);
    ++diagrams_;
    diagramSeconds_ += since(t0);
    if (!ok) return false;
    auto t1 = std::chrono::steady_clock::now();
    size_t features = area_.features.size();
    out->weights.assign(features, {});
    std::vector<double> totals(features, 0);
    std::vector<Vec2> points;
    for (const SphereCell& c : cells.cells) {
        points.clear();
        // Walks the nested parts without recursion. Children are pushed last to first so that they
        // come off in their own order, and equal shapes give equal lists of points.
        std::vector<OGRGeometryH> stack{c.shape.get()};
        while (!stack.empty()) {
            OGRGeometryH part = stack.back();
            stack.pop_back();
            for (int i = OGR_G_GetGeometryCount(part) - 1; i >= 0; --i)
                stack.push_back(OGR_G_GetGeometryRef(part, i));
            for (int i = 0; i < OGR_G_GetPointCount(part); ++i)
                points.push_back(Vec2{OGR_G_GetX(part, i), OGR_G_GetY(part, i)});
        }
        int g = gaugeOf[c.site];
        // The points serve for the envelope and as the key in memory; on the ellipsoid it is the
        // shape itself that is cut.
        const std::vector<double>& areas = cellAreas(g, points, c.shape.get());
        for (size_t k = 0; k < features; ++k)
            if (areas[k] > 0) {
                out->weights[k].emplace_back(g, areas[k]);
                totals[k] += areas[k];
            }
    }
    for (size_t k = 0; k < features; ++k)
        for (auto& w : out->weights[k]) w.second /= totals[k];
    for (int32_t s : cells.tooSmall)
        out->faults.push_back("the cell of gauge " + std::to_string(in.sites[s].id) +
                              " is too small to be made out");
    overlaySeconds_ += since(t1);
    return true;
}

// The pointer returned holds only until a later get(), which may drop that set's weights to make
// room. A set keeps its id when it is computed again.
const WeightSet* WeightSets::get(const GaugeBits& bits, bool* fresh, std::string* error) {
    *fresh = false;
    auto it = sets_.find(bits);
    // The entry is made before the run, so a set whose run fails keeps its id and is no longer
    // fresh when asked for again.
    if (it == sets_.end()) {
        it = sets_.emplace(bits, Entry()).first;
        it->second.id = nextId_++;
        it->second.held = held_.end();
        *fresh = true;
    }
    Entry& e = it->second;
    // Moves the set to the front, so that the back of held_ is the one longest unused. The list
    // may point at the map's keys because unordered_map doesn't move its elements on rehashing,
    // and no entry is erased.
    if (e.set) {
        held_.erase(e.held);
        held_.push_front(&it->first);
        e.held = held_.begin();
        return e.set.get();
    }
    std::shared_ptr<WeightSet> ws(new WeightSet);
    ws->id = e.id;
    if (!compute(bits, ws.get(), error)) return nullptr;
    size_t n = 0;
    for (const auto& w : ws->weights) n += w.size();
    // Older sets give up their weights (they are computed again if needed).
    while (heldWeights_ + n > kHeldWeights && !held_.empty()) {
        // With 60000 pairs held and 10000 new ones, sets go from the back until at most 55536
        // remain. A set above the limit by itself empties the list and is still kept. The new set
        // isn't in the list yet, so it can't drop itself.
        Entry& old = sets_.find(*held_.back())->second;
        for (const auto& w : old.set->weights) heldWeights_ -= w.size();
        // Only the weights go; the entry stays for its id.
        old.set.reset();
        old.held = held_.end();
        held_.pop_back();
    }
    heldWeights_ += n;
    e.set = std::move(ws);
    held_.push_front(&it->first);
    e.held = held_.begin();
    return e.set.get();
}

}  // namespace gis
