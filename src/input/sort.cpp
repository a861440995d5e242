// The sweep order of sites, written once as a key, and the sort of the site
// array into it.
#include "input/sort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "defs.h"

namespace tpe {

namespace {

// The sweep order is written once, as a key: sweepKey. The radix sort sorts
// by it, and sweepOrder and scomp compare by it.

// A float32 as an unsigned key in the order of the float comparisons: the
// two zeros as one key, negative values below positive ones. (Sites hold
// no values that are not numbers: the scanners take only finite ones.)
inline uint32_t orderKey(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    if ((b & 0x7FFFFFFFu) == 0) b = 0;
    return (b & 0x80000000u) != 0 ? ~b : b | 0x80000000u;
}

// The sort key of a site in sweep order: y, then x.
inline uint64_t sweepKey(const Site& s) {
    return static_cast<uint64_t>(orderKey(s.pos.y)) << 32 | orderKey(s.pos.x);
}

// Sweep order, with the file position deciding among sites at one position
// so that the result never depends on how the sort treats equal elements.
bool sweepOrder(const Site& a, const Site& b) {
    uint64_t ka = sweepKey(a), kb = sweepKey(b);
    if (ka != kb) return ka < kb;
    return a.number < b.number;
}

// Sorts the site array into sweepOrder by a stable radix sort on sweepKey,
// eleven bits per pass from the lowest, skipping the passes in which every
// key has the same digit. Stability settles equal positions by the array's
// order, which is the file order (number) as the reader leaves it; when
// the array is not in that order, or the scratch array cannot be had,
// returns false and leaves the array alone.
bool radixSortSites(Site* sites, int32_t nsites) {
    constexpr int kBits = 11, kPasses = 6, kDigits = 1 << kBits;
    size_t n = static_cast<size_t>(nsites);
    if (n < 2) return true;
    for (size_t i = 0; i < n; ++i)
        if (sites[i].number != static_cast<int32_t>(i)) return false;
    Site* scratch = static_cast<Site*>(malloc(n * sizeof(Site)));
    if (scratch == nullptr) return false;
    using Counts = uint32_t[kDigits];
    Counts* counts = static_cast<Counts*>(calloc(kPasses, sizeof(Counts)));
    if (counts == nullptr) {
        free(scratch);
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        uint64_t k = sweepKey(sites[i]);
        for (int p = 0; p < kPasses; ++p) ++counts[p][(k >> (p * kBits)) & (kDigits - 1)];
    }
    Site* from = sites;
    Site* to = scratch;
    for (int p = 0; p < kPasses; ++p) {
        uint32_t* c = counts[p];
        if (c[(sweepKey(from[0]) >> (p * kBits)) & (kDigits - 1)] == n) continue;  // one digit for all
        uint32_t start = 0;
        for (int d = 0; d < kDigits; ++d) {
            uint32_t k = c[d];
            c[d] = start;
            start += k;
        }
        for (size_t i = 0; i < n; ++i) to[c[(sweepKey(from[i]) >> (p * kBits)) & (kDigits - 1)]++] = from[i];
        Site* t = from;
        from = to;
        to = t;
    }
    if (from != sites) memcpy(sites, from, n * sizeof(Site));
    free(counts);
    free(scratch);
    return true;
}

}  // namespace

void SiteArray::sortSites() {
    if (!radixSortSites(sites, nsites)) std::sort(sites, sites + nsites, sweepOrder);
}

int scomp(const Site* ss1, const Site* ss2) {
    uint64_t k1 = sweepKey(*ss1), k2 = sweepKey(*ss2);
    if (k1 < k2) return -1;
    if (k1 > k2) return 1;
    return 0;
}

}  // namespace tpe
