// Cells from the topology of a diagram: each cell's ring is the chain of
// its edges, linked by vertex number, cut at the clip window and closed
// along the window's sides. Neighbouring cells share every vertex exactly,
// because a vertex is one record and each edge is cut at the window once.
#ifndef THIESSEN_TOOLS_CELLS_TOPOLOGY_H
#define THIESSEN_TOOLS_CELLS_TOPOLOGY_H

#include <cstdint>
#include <vector>

#include "cells/sitedata.h"
#include "cells/vec2.h"

namespace cells {

constexpr int32_t kNoVertex = -1;

// An edge of a diagram between the cells of two sites.
struct PlaneEdge {
    // The sites whose cells it parts (the caller's site numbers). Going from
    // end 0 to end 1, site[0] lies on the right and site[1] on the left.
    int32_t site[2];
    // The vertex at each end, or kNoVertex for an end at infinity.
    int32_t vertex[2];
    Vec2 dir;      // the direction from end 0 to end 1 (any length)
    Vec2 through;  // a point of the edge's line (used when both ends are at infinity)
};

struct PlaneDiagram {
    std::vector<Vec2> vertices;
    std::vector<PlaneEdge> edges;
};

// The cells of a diagram inside a window.
struct Tiling {
    // By site number: the cell's ring, counterclockwise, its first point not
    // repeated; empty when the site has no cell in the window.
    std::vector<std::vector<Vec2>> ring;
    // Sites whose edges do not make one simple counterclockwise ring that
    // holds the site (in increasing order).
    std::vector<int32_t> broken;
    // Every cell was built and their areas add up to the window's: the
    // cells tile the window (simple, counterclockwise rings whose edges are
    // shared cover every point once).
    bool tiles = false;
    // The sum of the areas of the cells built (those not broken).
    double area = 0;
};

// How far a site may lie outside its cell and still be held by it: a few
// single-precision steps at the site's magnitude.
double siteTolerance(Vec2 p);

// Builds the cells of the sites marked in `active` (positions in `sites`,
// by site number) from the diagram's edges, inside the window w; the sites
// taken in `order` (a permutation of the site numbers; the diagram's own
// order keeps the work near in memory), or in their numbers' order.
Tiling tileWindow(const PlaneDiagram& d, const std::vector<Vec2>& sites, const std::vector<char>& active,
                  const Window& w, const std::vector<int32_t>* order = nullptr);

// For each site, the sites whose cells share an edge with its cell inside
// the window (sorted): the cells' neighbours as the diagram gives them.
std::vector<std::vector<int32_t>> neighboursInWindow(const PlaneDiagram& d, size_t nsites, const Window& w);

}  // namespace cells

#endif
