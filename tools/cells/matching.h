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
// window without a single edge although another site is inside too; a site
// outside its own cell (Assembly::strays). Ids in the edge section that are
// not the sites' are refused while the cells are assembled.
bool outputMatchesSites(const SiteData& sites, const RunOutput& output, const Assembly& assembly, std::string* why);

}  // namespace cells

#endif
