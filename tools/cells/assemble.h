// Assembling each site's closed cell inside the clip window from the edge
// groups of a run's output file, as a tiling: cells that meet share their
// vertices exactly, rings are simple and counterclockwise.
#ifndef THIESSEN_TOOLS_ASSEMBLE_H
#define THIESSEN_TOOLS_ASSEMBLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "cells/runoutput.h"
#include "cells/sitedata.h"
#include "cells/vec2.h"

namespace cells {

// The part of one site's cell inside the clip window: a simple
// counterclockwise ring, its first point not repeated at the end.
struct Cell {
    int32_t site;  // index into SiteData::sites
    std::vector<Vec2> ring;
};

struct Assembly {
    std::vector<Cell> cells;          // in site-file order
    std::vector<int32_t> missing;     // sites whose cell misses the clip window
    std::vector<int32_t> tooSmall;    // sites whose cell is below the resolution of the output file
    std::vector<int32_t> merged;      // sites that share the position of an earlier site
    std::vector<std::string> faults;  // sites whose cell could not be made a simple ring, with the reason
    std::vector<int32_t> strays;  // sites that lie outside their own cell: the files do not belong together
};

// The words that refuse a run output computed from another site file.
extern const char kNotTheSiteFile[];

// How far apart two printings of one point near p may lie in either
// coordinate and still be taken for one vertex: twice the single-precision
// step at the magnitude of p's larger coordinate (one coordinate of a vertex
// is recomputed from each edge's line) plus two units of the sixth decimal.
double snapTolerance(Vec2 p);

// Assembles the cells. Returns false, with *error set, when the output file
// names sites that the site file does not hold (the two files do not belong
// together) or the clip window has no area. Without keepGroups the edge
// groups of out are released once they have been taken in (a caller that
// does not draw the edges saves their memory).
bool assembleCells(const SiteData& sites, RunOutput& out, const std::string& outName, Assembly* result,
                   std::string* error, bool keepGroups = true);

}  // namespace cells

#endif
