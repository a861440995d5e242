// Assembling each site's closed polygon inside the clip window from the
// edge groups of the output file.
#ifndef THIESSEN_TOOLS_ASSEMBLE_H
#define THIESSEN_TOOLS_ASSEMBLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "cells/outfile.h"
#include "cells/sitedata.h"

namespace cells {

struct Vec2 {
    double x, y;
};

// The part of one site's cell inside the clip window: a counterclockwise
// ring, its first point not repeated at the end.
struct Cell {
    int32_t site;  // index into SiteData::sites
    std::vector<Vec2> ring;
};

struct Assembly {
    std::vector<Cell> cells;        // in site-file order
    std::vector<int32_t> missing;   // sites whose cell misses the clip window
    std::vector<int32_t> tooSmall;  // sites whose cell is below the resolution of the output file
    std::vector<int32_t> merged;    // sites that share the position of an earlier site
    std::vector<std::string> faults;  // sites whose segments do not close into a cell
};

// Assembles the cells. Returns false, with *error set, when the output file
// names sites that the site file does not hold (the two files do not belong
// together) or the clip window has no area.
bool assembleCells(const SiteData& sites, const OutFile& out, const std::string& outName, Assembly* result,
                   std::string* error);

}  // namespace cells

#endif
