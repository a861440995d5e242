// The table of areal weights: each area feature cut by the cells that may
// meet it, its parts' shares.
#include "gis/weights.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

#include "fileguard.h"
#include "guard/system.h"
#include "cells/beside.h"
#include "cells/polyformat.h"

namespace gis {

namespace {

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
        // Counted, then filled: the cells of bucket k are
        // cells_[first_[k]] to cells_[first_[k + 1]], in increasing order.
        first_.assign(static_cast<size_t>(n_) * n_ + 1, 0);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<size_t> fill;
            if (pass == 1) {
                for (size_t k = 1; k < first_.size(); ++k) first_[k] += first_[k - 1];
                cells_.resize(first_.back());
                fill.assign(first_.begin(), first_.end() - 1);
            }
            for (size_t i = 0; i < envs.size(); ++i) {
                int a0, b0, a1, b1;
                range(envs[i], &a0, &b0, &a1, &b1);
                for (int b = b0; b <= b1; ++b)
                    for (int a = a0; a <= a1; ++a) {
                        size_t k = static_cast<size_t>(b) * n_ + a;
                        if (pass == 0)
                            ++first_[k + 1];
                        else
                            cells_[fill[k]++] = i;
                    }
            }
        }
        stamp_.assign(envs.size(), 0);
    }
    std::vector<size_t> near(const OGREnvelope& e) {
        ++round_;
        std::vector<size_t> found;
        int a0, b0, a1, b1;
        range(e, &a0, &b0, &a1, &b1);
        for (int b = b0; b <= b1; ++b)
            for (int a = a0; a <= a1; ++a) {
                size_t k = static_cast<size_t>(b) * n_ + a;
                for (size_t j = first_[k]; j < first_[k + 1]; ++j) {
                    size_t i = cells_[j];
                    const OGREnvelope& c = envs_[i];
                    if (stamp_[i] == round_ || c.MinX > e.MaxX || c.MaxX < e.MinX || c.MinY > e.MaxY ||
                        c.MaxY < e.MinY)
                        continue;
                    stamp_[i] = round_;
                    found.push_back(i);
                }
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
    std::vector<size_t> first_, cells_;
    std::vector<unsigned> stamp_;
    unsigned round_ = 0;
};

// The envelope of cell k, from its ring without making its geometry.
OGREnvelope cellEnvelope(const Work& w, size_t k) {
    OGREnvelope e;
    if (w.spherical) {
        OGR_G_GetEnvelope(w.sphere.cells[k].shape.get(), &e);
        return e;
    }
    const std::vector<cells::Vec2>& ring = w.run.cells.cells[k].ring;
    e.MinX = e.MaxX = ring[0].x, e.MinY = e.MaxY = ring[0].y;
    for (const cells::Vec2& p : ring)
        e.MinX = std::min(e.MinX, p.x), e.MaxX = std::max(e.MaxX, p.x), e.MinY = std::min(e.MinY, p.y),
        e.MaxY = std::max(e.MaxY, p.y);
    return e;
}

// The area of each of the cells `near` inside the feature's region (0 for
// none), in parts side by side on many cells. The part that begins at the
// first cell cuts with `feature`, each other part with a region of its own
// on the same geometry: a prepared geometry is not shared between threads.
std::vector<double> areasInside(const Work& w, const Measure& measure, const Region& feature,
                                const std::vector<size_t>& near, const std::vector<OGREnvelope>& envs) {
    std::vector<double> areas(near.size(), 0);
    size_t parts = near.size() >= 4000 ? std::min<size_t>(4, cells::threadsBeside()) : 1;
    cells::inParts(near.size(), parts, [&](size_t from, size_t to) {
        if (from == to) return;
        gdalThreadReady();
        std::unique_ptr<Region> own;
        if (from != 0) own = std::make_unique<Region>(feature, Region::Shared{});
        const Region& region = own ? *own : feature;
        for (size_t j = from; j < to; ++j) {
            // A cell away from the boundary is measured whole, or not at all.
            Region::Side where = region.side(envs[near[j]]);
            if (where == Region::Side::Outside) continue;
            Geom cell = cellShape(w, near[j]);
            if (where == Region::Side::Inside) {
                areas[j] = measure.area(cell.get());
                continue;
            }
            bool whole = false;
            Geom part = region.cut(cell.get(), &whole);
            areas[j] = part ? measure.area(part.get()) : 0;
        }
    });
    return areas;
}

}  // namespace

std::vector<std::unique_ptr<Region>> featureRegions(const AreaLayer& area) {
    gdalThreadReady();
    std::vector<std::unique_ptr<Region>> r;
    for (const AreaFeature& a : area.features) r.push_back(std::make_unique<Region>(a.geom.get()));
    return r;
}

int writeWeights(const Options& o, Work& w, const std::vector<std::unique_ptr<Region>>& regions) {
    std::string error;
    PointLayer& pl = w.points;
    Measure measure(pl.srs.get());
    size_t cellsMade = cellCount(w);
    std::vector<OGREnvelope> envs(cellsMade);
    cells::Window span{INFINITY, INFINITY, -INFINITY, -INFINITY};
    size_t parts = cellsMade >= 20000 ? std::min<size_t>(4, cells::threadsBeside()) : 1;
    cells::inParts(cellsMade, parts, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) envs[i] = cellEnvelope(w, i);
    });
    for (size_t i = 0; i < cellsMade; ++i) {
        span.x0 = std::min(span.x0, envs[i].MinX), span.y0 = std::min(span.y0, envs[i].MinY);
        span.x1 = std::max(span.x1, envs[i].MaxX), span.y1 = std::max(span.y1, envs[i].MaxY);
    }
    CellGrid grid(envs, w.spherical ? span : w.run.sites.clip);

    fileguard::Output text;
    FILE* f = stdout;
    if (!o.output.empty() && (!text.begin(o.output, &error) || (f = text.open("wb", &error)) == nullptr)) {
        say("cannot write " + o.output + ": " + error);
        return 1;
    }
    std::fputs("area_feature,site_id,area,weight\n", f);
    size_t rows = 0;
    for (size_t k = 0; k < w.area.features.size(); ++k) {
        const AreaFeature& a = w.area.features[k];
        OGREnvelope env;
        OGR_G_GetEnvelope(a.geom.get(), &env);
        std::vector<size_t> near = grid.near(env);
        std::vector<double> areas = areasInside(w, measure, *regions[k], near, envs);
        std::vector<std::pair<size_t, double>> parts;
        double total = 0;
        for (size_t j = 0; j < near.size(); ++j)
            if (areas[j] > 0) {
                parts.emplace_back(near[j], areas[j]);
                total += areas[j];
            }
        if (parts.empty())
            say("warning: " + o.files[1] + ": feature " + a.name + " has no area; no rows for it");
        // The rows are put into text in parts side by side on many, and
        // written in order.
        std::string name = csvField(a.name);
        size_t textParts = parts.size() >= 4000 ? std::min<size_t>(4, cells::threadsBeside()) : 1;
        std::vector<std::string> text(textParts);
        cells::inParts(textParts, textParts, [&](size_t t, size_t) {
            char buf[32];
            for (size_t j = t * parts.size() / textParts; j < (t + 1) * parts.size() / textParts; ++j) {
                const PointFeature& p = pl.points[w.pointOf[cellSite(w, parts[j].first)]];
                std::string& out = text[t];
                out += name;
                out += ',';
                std::snprintf(buf, sizeof buf, "%d", p.siteId);
                out += buf;
                out += ',';
                out += cells::numberText(parts[j].second);
                out += ',';
                out += cells::numberText(parts[j].second / total);
                out += '\n';
            }
        });
        for (const std::string& t : text) std::fwrite(t.data(), 1, t.size(), f);
        rows += parts.size();
    }
    if (o.output.empty()) {
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            say(std::string("writing to standard output failed") +
                (errno != 0 ? ": " + fileguard::sys::reason(errno) : ""));
            return 1;
        }
    } else if (std::ferror(f) != 0) {
        // The cause, found again by writing to the temporary file (a full
        // disk, a file-size limit).
        std::string why = text.temporary() ? fileguard::writeFailureReason(text.path()) : "";
        say("cannot write " + o.output + (why.empty() ? "" : ": " + why));
        return 1;
    }
    // The kept run and the table together: the kept files are put back when
    // the table cannot follow (or memory runs out before it does).
    if (w.run.kept && !w.run.kept->commit(&error)) {
        say(error);
        return 1;
    }
    if (!o.output.empty() && !text.commit(&error)) {
        say("writing " + o.output + " failed" + (error.empty() ? "" : ": " + error));
        return 1;
    }
    if (w.run.kept) w.run.kept->finish();
    say(std::to_string(rows) + " weight" + (rows == 1 ? "" : "s") + " of " + std::to_string(cellsMade) +
        " cells for " + std::to_string(w.area.features.size()) + " area feature" +
        (w.area.features.size() == 1 ? "" : "s") + (o.output.empty() ? "" : " written to " + o.output));
    return 0;
}

}  // namespace gis
