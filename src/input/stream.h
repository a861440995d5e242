// The stream of distinct sites, in sweep order, that feeds the sweep.
#ifndef THIESSEN_STREAM_H
#define THIESSEN_STREAM_H

#include "defs.h"
#include "input/sites.h"

namespace tpe {

// SiteArray::nextone (sites.h) delivers the stream; the sweep takes it
// through this adapter.
inline Site* nextSiteOf(void* sites) { return static_cast<SiteArray*>(sites)->nextone(); }

}  // namespace tpe

#endif
