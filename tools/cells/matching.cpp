// The checks that a run output belongs to its site file.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cells/matching.h"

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

bool cellsHoldTheirSites(const SiteData& sd, Assembly* assembly, std::string* why) {
    const std::vector<int32_t>& strays = assembly->strays;
    size_t total = strays.size() + assembly->cells.size();
    if (strays.size() >= 2 && 2 * strays.size() >= total) {
        *why = siteText(sd.sites[strays[0]]) + " lies outside its own cell (and " +
               std::to_string(strays.size() - 1) + " more)";
        return false;
    }
    for (int32_t i : strays)
        assembly->faults.push_back(siteText(sd.sites[i]) + ": it lies outside the cell its edges make");
    assembly->strays.clear();
    return true;
}

}  // namespace cells
