// The checks that a run output belongs to its site file.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <vector>

#include "cells/matching.h"

#include "cells/assemble.h"
#include "cells/beside.h"

namespace cells {

namespace {

std::string siteText(const CellSite& s) {
    char buf[120];
    std::snprintf(buf, sizeof buf, "site %d at (%.6f, %.6f)", static_cast<int>(s.id), s.x, s.y);
    return buf;
}

bool strictlyInside(const CellSite& s, const Window& w) {
    return s.x > w.x0 && s.x < w.x1 && s.y > w.y0 && s.y < w.y1;
}

}  // namespace

bool outputMatchesSites(const SiteData& sd, const RunOutput& output, std::string* why) {
    std::vector<int32_t> ids, withEdges;
    size_t inside = 0;
    for (const CellSite& s : sd.sites)
        if (s.sameAs < 0) {
            ids.push_back(s.id);
            inside += strictlyInside(s, sd.clip);
        }
    size_t distinct = ids.size();
    std::sort(ids.begin(), ids.end());
    auto has = [](const std::vector<int32_t>& v, int32_t id) {
        return std::binary_search(v.begin(), v.end(), id);
    };
    for (int32_t id : output.hull)
        if (!has(ids, id)) {
            *why = "hull id " + std::to_string(id) + " is not among the sites that the run used";
            return false;
        }
    if (distinct >= 2 && output.hull.empty()) {
        *why = "it has no hull ids although the sites make edges: it is cut short";
        return false;
    }
    if (inside >= 2) {
        withEdges.reserve(2 * output.groups.size());
        for (const EdgeGroup& g : output.groups) withEdges.push_back(g.id[0]), withEdges.push_back(g.id[1]);
        std::sort(withEdges.begin(), withEdges.end());
        withEdges.erase(std::unique(withEdges.begin(), withEdges.end()), withEdges.end());
    }
    if (inside >= 2)
        for (const CellSite& s : sd.sites)
            if (s.sameAs < 0 && strictlyInside(s, sd.clip) && !has(withEdges, s.id)) {
                *why = siteText(s) + " has no edge in it";
                return false;
            }
    return true;
}

bool edgeIdsAreSites(const SiteData& sd, const RunOutput& output, const std::string& outName,
                     std::string* error) {
    // The ids of the distinct sites, sorted, each as often as sites have it.
    std::vector<int32_t> ids;
    for (const CellSite& s : sd.sites)
        if (s.sameAs < 0) ids.push_back(s.id);
    std::sort(ids.begin(), ids.end());
    for (size_t k = 0; k < output.groups.size(); ++k) {
        const EdgeGroup& g = output.groups[k];
        auto range0 = std::equal_range(ids.begin(), ids.end(), g.id[0]);
        auto range1 = std::equal_range(ids.begin(), ids.end(), g.id[1]);
        bool has0 = range0.first != range0.second, has1 = range1.first != range1.second;
        bool both = g.id[0] != g.id[1] || range0.second - range0.first >= 2;
        if (has0 && has1 && both) continue;
        int32_t bad = !has0 ? g.id[0] : g.id[1];
        *error = outName + ":" + std::to_string(groupLine(k)) + ": " + kNotTheSiteFile + ": site id " +
                 std::to_string(bad) +
                 (has0 && has1 ? " is on both sides of an edge but belongs to one site only"
                               : " is not among the sites that the run used");
        return false;
    }
    return true;
}

namespace {

// Whether text, a coordinate read from an output line, is v written with
// six decimals (or the same number with fewer).
bool sameCoordinate(double text, double v) {
    // Within 4e-7 of v, no other six-decimal number than v's rounding is
    // (they lie 1e-6 apart), while reading the text costs less than 6e-8
    // below 1e9.
    double d = std::fabs(text - v);
    if (d <= 4e-7 && std::fabs(v) < 1e9) return true;
    if (d > 1e-6 * (1 + std::fabs(v))) return false;
    // Away from a half-way point, v's rounding to six decimals is the
    // nearest whole number of millionths m, and the text read is m / 10^6
    // rounded once, as the division gives it (v * 10^6 is within 0.02 of
    // its value below 10^8). At a half-way point that v * 10^6 gives
    // exactly (single-precision values of 2^16 and more have many), the
    // rounding goes to the even neighbour, as nearbyint's does.
    if (std::fabs(v) < 1e8) {
        double scaled = v * 1e6, m = std::nearbyint(scaled), off = std::fabs(scaled - m);
        if (std::fabs(off - 0.5) > 0.05 || (off == 0.5 && std::fma(v, 1e6, -scaled) == 0))
            return text == m / 1e6;
    }
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return std::strtod(buf, nullptr) == text;
}

}  // namespace

bool outputIsTheRun(const tpe::Diagram& d, const RunOutput& output, const std::string& outName,
                    std::string* why) {
    // The edges in four parts side by side: the written ones of each part
    // counted first, so that each part knows its first edge group, then
    // each part's first edge that is not its group found.
    size_t nedges = d.edges.size(), parts = nedges >= 100000 ? 4 : 1, groups = output.groups.size();
    std::vector<size_t> written(parts + 1, 0), differs(parts, nedges);
    auto partOf = [&](size_t from) {
        size_t k = 0;
        while (k + 1 < parts && (k + 1) * nedges / parts <= from) ++k;
        return k;
    };
    inParts(nedges, parts, [&](size_t from, size_t to) {
        size_t count = 0;
        for (size_t i = from; i < to; ++i) count += d.details[i].written;
        written[partOf(from) + 1] = count;
    });
    for (size_t k = 0; k < parts; ++k) written[k + 1] += written[k];
    inParts(nedges, parts, [&](size_t from, size_t to) {
        size_t part = partOf(from), k = written[part];
        for (size_t i = from; i < to && k < groups; ++i) {
            const tpe::DiagramEdge& e = d.edges[i];
            const tpe::DiagramEdgeDetail& x = d.details[i];
            if (!x.written) continue;
            const EdgeGroup& g = output.groups[k];
            bool same = g.id[0] == e.siteId[0] && g.id[1] == e.siteId[1];
            for (int end = 0; end < 2 && same; ++end)
                same = sameCoordinate(g.x[end], x.seg[end][0]) && sameCoordinate(g.y[end], x.seg[end][1]);
            if (!same) {
                differs[part] = i;
                break;
            }
            ++k;
        }
    });
    for (size_t part = 0; part < parts; ++part) {
        if (differs[part] == nedges) continue;
        size_t k = written[part];
        for (size_t i = part * nedges / parts; i < differs[part]; ++i) k += d.details[i].written;
        const tpe::DiagramEdge& e = d.edges[differs[part]];
        const tpe::DiagramEdgeDetail& x = d.details[differs[part]];
        const EdgeGroup& g = output.groups[k];
        char buf[400];
        std::snprintf(buf, sizeof buf,
                      "the edge group on line %ld (sites %d and %d) is not the run's: it writes sites %d "
                      "and %d from (%.6f, %.6f) to (%.6f, %.6f)",
                      groupLine(k), static_cast<int>(g.id[0]), static_cast<int>(g.id[1]),
                      static_cast<int>(e.siteId[0]), static_cast<int>(e.siteId[1]), x.seg[0][0], x.seg[0][1],
                      x.seg[1][0], x.seg[1][1]);
        *why = buf;
        return false;
    }
    size_t k = written[parts];
    if (k > groups) {
        *why = outName + " ends after " + std::to_string(groups) + " edge groups where the run writes more";
        return false;
    }
    if (k != groups) {
        *why = "it has " + std::to_string(groups) + " edge groups where the run writes " + std::to_string(k);
        return false;
    }
    if (output.hull != d.hullIds) {
        *why = "its hull ids are not the run's";
        return false;
    }
    return true;
}

std::vector<double> impliedBufferFactors(const SiteData& sd, const RunOutput& output) {
    std::vector<double> factors;
    double xmin = sd.header[0], ymin = sd.header[1], xmax = sd.header[2], ymax = sd.header[3];
    double spread = std::fabs((xmax - xmin) - (ymax - ymin));
    if (!(spread > 0) || output.groups.empty()) return factors;
    double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
    for (const EdgeGroup& g : output.groups)
        for (int k = 0; k < 2; ++k) {
            lx = std::min(lx, g.x[k]), hx = std::max(hx, g.x[k]);
            ly = std::min(ly, g.y[k]), hy = std::max(hy, g.y[k]);
        }
    double margin = std::max(std::max(xmin - lx, hx - xmax), std::max(ymin - ly, hy - ymax));
    double percent = (margin * 2.5 / spread - 1) * 100;
    for (int digits = 0; digits <= 6; ++digits) {
        double scale = std::pow(10.0, digits);
        double p = std::round(percent * scale) / scale;
        double f = heldBufferFactor(&p);
        if (std::find(factors.begin(), factors.end(), f) == factors.end()) factors.push_back(f);
    }
    return factors;
}

}  // namespace cells
