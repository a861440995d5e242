// Whether a run's output was computed from the site file it is read with.
#ifndef THIESSEN_TOOLS_CELLS_MATCHING_H
#define THIESSEN_TOOLS_CELLS_MATCHING_H

#include <string>

#include "cells/assemble.h"
#include "cells/runoutput.h"
#include "cells/sitedata.h"

namespace cells {

// False, with *why set, when the output cannot be the run's output on these
// sites: a hull id that is not a site's; no hull ids although two distinct
// sites make edges (the file is cut short); a distinct site inside the clip
// window without a single edge although another site is inside too. Ids in
// the edge section that are not the sites' are refused while the cells are
// assembled.
bool outputMatchesSites(const SiteData& sites, const RunOutput& output, std::string* why);

// Sites that lie outside their own cells (Assembly::strays): false, with
// *why set, when they are so many (two or more, and half the sites with
// cells or more) that the edges were computed for other sites.
// Otherwise they are what the run's arithmetic made of nearly degenerate
// sites: each becomes a fault of the assembly (its cell left out, told).
bool cellsHoldTheirSites(const SiteData& sites, Assembly* assembly, std::string* why);

}  // namespace cells

#endif
