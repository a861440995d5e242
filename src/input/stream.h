// The stream of distinct sites, in sweep order, that feeds the sweep.
#ifndef THIESSEN_STREAM_H
#define THIESSEN_STREAM_H

#include "defs.h"
#include "input/sites.h"

namespace tpe {

// Whether site i of the sorted sites at s is the first of the sites at its
// position: the one the stream delivers, and into which the others at that
// position are merged.
inline bool firstAtPosition(const Site* s, int32_t i) {
    return i == 0 || s[i].pos.x != s[i - 1].pos.x || s[i].pos.y != s[i - 1].pos.y;
}

// SiteArray::nextone (sites.h) delivers the stream; the sweep takes it
// through this adapter.
inline Site* nextSiteOf(void* sites) { return static_cast<SiteArray*>(sites)->nextone(); }

}  // namespace tpe

#endif
