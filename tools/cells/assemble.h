// Each site's closed cell inside the clip window, from the diagram of a run
// on the sites: the cells tile the window, neighbours share their vertices
// exactly, rings are simple and counterclockwise.
#ifndef THIESSEN_TOOLS_ASSEMBLE_H
#define THIESSEN_TOOLS_ASSEMBLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "cells/sitedata.h"
#include "cells/vec2.h"
#include "run/diagram.h"

namespace cells {

// The part of one site's cell inside the clip window: a simple
// counterclockwise ring, its first point not repeated at the end.
struct Cell {
    int32_t site;  // index into SiteData::sites
    std::vector<Vec2> ring;
};

struct Assembly {
    std::vector<Cell> cells;       // in site-file order
    std::vector<int32_t> missing;  // sites whose cell misses the clip window
    std::vector<int32_t> merged;   // sites that share the position of an earlier site
    // The run's edges did not tile the window (they cross, or leave a cell
    // open or without its site, as single precision makes them for nearly
    // collinear or cocircular sites): the cells are those of the exact
    // Voronoi diagram of the same single-precision sites.
    bool exact = false;
    // With exact: the sites whose cells were taken from the exact diagram
    // when the run's edges failed at a few cells only (the cells about
    // those; the others are the run's), or empty when all were.
    std::vector<int32_t> fromExact;
    // With exact: the sites whose cells differ from the run's edges (their
    // neighbours in the window are others, or the run's edges make no
    // simple ring around them).
    std::vector<int32_t> differ;
    // Sites whose cells not even the exact diagram gives as simple rings in
    // double precision, with the reason; their cells are left out.
    std::vector<std::string> faults;
};

// The words that refuse a run output computed from another site file.
extern const char kNotTheSiteFile[];

// The diagram of a run on the sites of sd (in their order), as the tools
// make it: boundary type and header from sd, heldBuffer for a header that
// gives the window; with topologyOnly, without the edges' details and the
// hull-site list (what assembleCells needs, and nothing more).
tpe::DiagramStatus runOnSites(const SiteData& sd, double heldBuffer, tpe::Diagram* d,
                              bool topologyOnly = false);

// Assembles the cells of the sites of sd from the diagram d of a run on
// them. The topology is the run's; each vertex is placed in double
// precision at the centre of the circle through three of the sites that
// meet there (vertices joined by an edge whose sites lie on one circle are
// one point), from positions (one per site of sd, in double precision, of
// which the sites' are the single-precision roundings) or, without them,
// from the sites' own positions. Where the diagram does not tile, the cells
// about the failing ones are those of the exact diagram of the same
// positions, or all cells when that does not mend it. False, with *error set, when the
// clip window has no area. The diagram's edges are released once read
// (they are the largest part of it); its sites and vertices stay.
bool assembleCells(const SiteData& sd, tpe::Diagram& d, Assembly* result, std::string* error,
                   const std::vector<Vec2>* positions = nullptr);

}  // namespace cells

#endif
