// The sweep order of sites (by y, then x) and the sort of the site array
// into it.
#ifndef THIESSEN_SORT_H
#define THIESSEN_SORT_H

#include <cstdint>

#include "defs.h"
#include "input/sites.h"

namespace tpe {

// The sweep order as a three-way comparison: -1 when ss1 comes first (the
// lower y, or on equal y the lower x), 1 when ss2 does, 0 for one position.
int scomp(const Site* ss1, const Site* ss2);

}  // namespace tpe

#endif
