// The working window: from the sorted sites for boundary type 0, from the
// header's four numbers otherwise.
#ifndef THIESSEN_WINDOW_H
#define THIESSEN_WINDOW_H

#include <cstdint>

#include "defs.h"
#include "input/sites.h"

namespace tpe {

// The working window of boundary type 0: the extent of the n sorted sites
// at s (n > 0), widened by the buffer factor.
Window windowFromSites(const Site* s, int32_t n, double buffer);

}  // namespace tpe

#endif
