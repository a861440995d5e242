// The checks that a run output belongs to its site file.
#include <cstdio>
#include <unordered_set>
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

bool outputMatchesSites(const SiteData& sd, const RunOutput& output, const Assembly& assembly, std::string* why) {
    std::unordered_set<int32_t> ids, withEdges;
    size_t distinct = 0, inside = 0;
    for (const CellSite& s : sd.sites)
        if (s.sameAs < 0) {
            ids.insert(s.id);
            ++distinct;
            inside += strictlyInside(s, sd.clip);
        }
    for (int32_t id : output.hull)
        if (ids.count(id) == 0) {
            *why = "hull id " + std::to_string(id) + " is not among the sites that the run used";
            return false;
        }
    if (distinct >= 2 && output.hull.empty()) {
        *why = "it has no hull ids although the sites make edges: it is cut short";
        return false;
    }
    for (const EdgeGroup& g : output.groups) withEdges.insert(g.id[0]), withEdges.insert(g.id[1]);
    if (inside >= 2)
        for (const CellSite& s : sd.sites)
            if (s.sameAs < 0 && strictlyInside(s, sd.clip) && withEdges.count(s.id) == 0) {
                *why = siteText(s) + " has no edge in it";
                return false;
            }
    if (!assembly.strays.empty()) {
        *why = siteText(sd.sites[assembly.strays[0]]) + " lies outside its own cell";
        if (assembly.strays.size() > 1) *why += " (and " + std::to_string(assembly.strays.size() - 1) + " more)";
        return false;
    }
    return true;
}

}  // namespace cells
