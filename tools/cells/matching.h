// Whether a run's output was computed from the site file it is read with.
#ifndef THIESSEN_TOOLS_CELLS_MATCHING_H
#define THIESSEN_TOOLS_CELLS_MATCHING_H

#include <string>
#include <vector>

#include "cells/runoutput.h"
#include "cells/sitedata.h"
#include "run/diagram.h"

namespace cells {

// False, with *why set, when the output cannot be the run's output on these
// sites: a hull id that is not a site's; no hull ids although two distinct
// sites make edges (the file is cut short); a distinct site inside the clip
// window without a single edge although another site is inside too.
bool outputMatchesSites(const SiteData& sites, const RunOutput& output, std::string* why);

// False, with *error set to "OUTNAME:LINE: ..." (the first line of the
// group), when an edge group names a site id that no distinct site has, or
// one id on both sides that only one site has.
bool edgeIdsAreSites(const SiteData& sites, const RunOutput& output, const std::string& outName,
                     std::string* error);

// Whether the output is what the run of diagram d writes: the same edge
// groups (ids and coordinates, the coordinates as six decimals) in the same
// order, and the same hull ids. False, with *why set, when not.
bool outputIsTheRun(const tpe::Diagram& d, const RunOutput& output, const std::string& outName,
                    std::string* why);

// The buffer factors that an output's extent implies for a run on sites
// whose header gives the window: the output's outermost points lie on the
// clip window, whose margin is proportional to the factor. Candidates in
// the order to try; none when the window is square (the factor does not
// matter) or the output has no points.
std::vector<double> impliedBufferFactors(const SiteData& sites, const RunOutput& output);

}  // namespace cells

#endif
