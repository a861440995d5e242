// The stream of distinct sites: each run of sites at one position delivers
// its first.
#include "input/stream.h"

#include "defs.h"

namespace tpe {

Site* SiteArray::nextone() {
    if (siteidx >= nsites) return nullptr;
    while (!firstAtPosition(sites, siteidx)) {
        ++siteidx;
        if (siteidx >= nsites) return nullptr;
    }
    ++siteidx;
    return &sites[siteidx - 1];
}

}  // namespace tpe
