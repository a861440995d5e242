// The stream of distinct sites: each run of sites at one position delivers
// its first.
#include "input/stream.h"

#include "defs.h"

namespace tpe {

Site* SiteArray::nextone() {
    if (siteidx >= nsites) return nullptr;
    while (siteidx != 0 && sites[siteidx].pos.x == sites[siteidx - 1].pos.x &&
           sites[siteidx].pos.y == sites[siteidx - 1].pos.y) {
        ++siteidx;
        if (siteidx >= nsites) return nullptr;
    }
    ++siteidx;
    return &sites[siteidx - 1];
}

}  // namespace tpe
