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

// False, with *why set, when a site lies outside its own cell
// (Assembly::strays): the edges were computed for other sites.
bool cellsHoldTheirSites(const SiteData& sites, const Assembly& assembly, std::string* why);

}  // namespace cells

#endif
