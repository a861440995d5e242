// The sweep order of sites, written once as a key, and the sort of the site
// array into it.
#include "input/sort.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "defs.h"
#include "input/parts.h"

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

// Sorts the n elements at a stably by key(element), kBits bits of the key
// per pass from the lowest, kPasses passes, through the room at tmp,
// skipping the passes in which every key has the same digit; the result is
// left at a. counts: room for kPasses rows of 2^kBits counts, zeroed.
template <int kBits, int kPasses, typename T, typename Key>
void radixPasses(T* a, T* tmp, size_t n, uint32_t* counts, Key key) {
    constexpr uint64_t kMask = (uint64_t{1} << kBits) - 1;
    for (size_t i = 0; i < n; ++i) {
        uint64_t k = key(a[i]);
        for (int p = 0; p < kPasses; ++p) ++counts[(size_t{1} << kBits) * p + ((k >> (p * kBits)) & kMask)];
    }
    T* from = a;
    T* to = tmp;
    for (int p = 0; p < kPasses; ++p) {
        uint32_t* c = counts + (size_t{1} << kBits) * p;
        if (c[(key(from[0]) >> (p * kBits)) & kMask] == n) continue;  // one digit for all
        uint32_t start = 0;
        for (uint64_t d = 0; d <= kMask; ++d) {
            uint32_t k = c[d];
            c[d] = start;
            start += k;
        }
        for (size_t i = 0; i < n; ++i) to[c[(key(from[i]) >> (p * kBits)) & kMask]++] = from[i];
        std::swap(from, to);
    }
    if (from != a) memcpy(a, from, n * sizeof(T));
}

// Sorts the site array into sweepOrder by a stable radix sort on sweepKey,
// eleven bits per pass from the lowest, skipping the passes in which every
// key has the same digit. Stability settles equal positions by the array's
// order, which is the file order (number) as the reader leaves it; when
// the array is not in that order, or the scratch array cannot be had,
// returns false and leaves the array alone. After a sort, *spare is the
// scratch array (n records).
bool radixSortSites(Site* sites, int32_t nsites, void** spare) {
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
    radixPasses<kBits, kPasses>(sites, scratch, n, &counts[0][0], [](const Site& t) { return sweepKey(t); });
    free(counts);
    *spare = scratch;
    return true;
}

// The sort in parts. Buckets by y: a site's bucket is
// floor((y - ymin) * scale) in double, which never decreases as y grows
// (each operation rounds monotonically), so every bucket holds a stretch of
// the sweep order; the same by x when every site has one y. The parts count their slices' buckets, move each site to
// its bucket keeping the array's order within the bucket, and then sort
// whole buckets, each part a stretch of them, by sweepKey and the array's
// order: the result is the stable radix sort's, element for element.
constexpr int kMaxSortParts = 8;
// Buckets of at most this many sites are sorted by insertion, of at most
// kCompareMax by comparisons, larger ones by radix.
constexpr int32_t kInsertionMax = 32;
constexpr int32_t kCompareMax = 256;

// A site's key and its place in its bucket.
struct KeyIndex {
    uint64_t key;
    uint32_t index;
    bool operator<(const KeyIndex& o) const { return key != o.key ? key < o.key : index < o.index; }
};

// Sorts the m pairs at k by their keys, stably, through the room at tmp,
// eight bits per pass.
void radixSortKeys(KeyIndex* k, KeyIndex* tmp, uint32_t m) {
    uint32_t c[8][256] = {};
    radixPasses<8, 8>(k, tmp, m, &c[0][0], [](const KeyIndex& e) { return e.key; });
}

struct SortInParts {
    Site* sites;
    Site* scratch;
    size_t n;
    int parts;
    // The slices of the array, one per part.
    size_t slice[kMaxSortParts + 1];
    // First pass: the slices' least and greatest x and y, whether every
    // coordinate is finite and every site in file order.
    float xmin[kMaxSortParts], xmax[kMaxSortParts], ymin[kMaxSortParts], ymax[kMaxSortParts];
    bool plain[kMaxSortParts];
    // The buckets: by y, or by x when all sites share one y (the sweep
    // order is then the order of x).
    bool byX = false;
    double low = 0, scale = 0;
    uint32_t buckets = 0;
    uint32_t* counts = nullptr;  // parts x buckets: counts, then where each part's sites go
    uint32_t* start = nullptr;   // buckets + 1: where each bucket starts
    uint32_t firstBucket[kMaxSortParts + 1];
    // Each part's room for the keys of its largest bucket, twice.
    KeyIndex* keys[kMaxSortParts] = {};

    uint32_t bucketOf(const Site& s) const {
        double b = (static_cast<double>(byX ? s.pos.x : s.pos.y) - low) * scale;
        return b < static_cast<double>(buckets - 1) ? static_cast<uint32_t>(b) : buckets - 1;
    }

    void survey(int t) {
        float xlo = INFINITY, xhi = -INFINITY, ylo = INFINITY, yhi = -INFINITY;
        bool ok = true;
        for (size_t i = slice[t]; i < slice[t + 1]; ++i) {
            float x = sites[i].pos.x, y = sites[i].pos.y;
            ok = ok && std::isfinite(x) && std::isfinite(y) && sites[i].number == static_cast<int32_t>(i);
            xlo = x < xlo ? x : xlo;
            xhi = x > xhi ? x : xhi;
            ylo = y < ylo ? y : ylo;
            yhi = y > yhi ? y : yhi;
        }
        xmin[t] = xlo;
        xmax[t] = xhi;
        ymin[t] = ylo;
        ymax[t] = yhi;
        plain[t] = ok;
    }

    void count(int t) {
        uint32_t* c = counts + static_cast<size_t>(t) * buckets;
        for (size_t i = slice[t]; i < slice[t + 1]; ++i) ++c[bucketOf(sites[i])];
    }

    void scatter(int t) {
        uint32_t* c = counts + static_cast<size_t>(t) * buckets;
        for (size_t i = slice[t]; i < slice[t + 1]; ++i) scratch[c[bucketOf(sites[i])]++] = sites[i];
    }

    // Sorts the buckets of part t from scratch into the array.
    void sortBuckets(int t) {
        KeyIndex* k = keys[t];
        for (uint32_t b = firstBucket[t]; b < firstBucket[t + 1]; ++b) {
            const uint32_t s = start[b], m = start[b + 1] - s;
            const Site* from = scratch + s;
            Site* to = sites + s;
            if (m == 1) {
                to[0] = from[0];
                continue;
            }
            if (m == 0) continue;
            for (uint32_t i = 0; i < m; ++i) k[i] = KeyIndex{sweepKey(from[i]), i};
            if (m <= static_cast<uint32_t>(kInsertionMax)) {
                // Stable insertion by key: the order within the bucket is
                // the array's.
                for (uint32_t i = 1; i < m; ++i) {
                    KeyIndex v = k[i];
                    uint32_t j = i;
                    for (; j > 0 && k[j - 1].key > v.key; --j) k[j] = k[j - 1];
                    k[j] = v;
                }
            } else if (m <= static_cast<uint32_t>(kCompareMax)) {
                std::sort(k, k + m);
            } else {
                radixSortKeys(k, k + m, m);
            }
            for (uint32_t i = 0; i < m; ++i) to[i] = from[k[i].index];
        }
    }
};

// Sorts the array in parts as SortInParts says; false, with the array as it
// was, when it cannot (too little memory, sites not in file order, values
// that are not finite, or a bucket with more than a quarter of the sites,
// which the radix sort on one thread handles better). After a sort, *spare
// is the scratch array (nsites records, each written by the scatter).
bool sortSitesInParts(Site* sites, int32_t nsites, int parts, void** spare) {
    SortInParts r;
    r.sites = sites;
    r.n = static_cast<size_t>(nsites);
    r.parts = parts < kMaxSortParts ? parts : kMaxSortParts;
    for (int t = 0; t <= r.parts; ++t) r.slice[t] = r.n * static_cast<size_t>(t) / static_cast<size_t>(r.parts);
    auto each = [&r](void (*step)(void*, int)) { runInParts(r.parts, step, &r); };
    each([](void* c, int t) { static_cast<SortInParts*>(c)->survey(t); });
    float xlo = r.xmin[0], xhi = r.xmax[0], lo = r.ymin[0], hi = r.ymax[0];
    for (int t = 0; t < r.parts; ++t) {
        if (!r.plain[t]) return false;
        xlo = std::min(xlo, r.xmin[t]);
        xhi = std::max(xhi, r.xmax[t]);
        lo = std::min(lo, r.ymin[t]);
        hi = std::max(hi, r.ymax[t]);
    }
    if (lo == hi) {
        r.byX = true;
        lo = xlo;
        hi = xhi;
    }
    r.buckets = static_cast<uint32_t>(std::min<size_t>(std::max<size_t>(r.n / 16, 1), size_t{1} << 19));
    r.low = lo;
    double span = static_cast<double>(hi) - static_cast<double>(lo);
    r.scale = span > 0 ? r.buckets / span : 0;
    r.counts = static_cast<uint32_t*>(calloc(static_cast<size_t>(r.parts) * r.buckets, sizeof(uint32_t)));
    r.start = static_cast<uint32_t*>(malloc((r.buckets + size_t{1}) * sizeof(uint32_t)));
    r.scratch = static_cast<Site*>(malloc(r.n * sizeof(Site)));
    bool ok = r.counts != nullptr && r.start != nullptr && r.scratch != nullptr;
    uint32_t largest = 0;
    if (ok) {
        each([](void* c, int t) { static_cast<SortInParts*>(c)->count(t); });
        // Where each bucket starts, and within it where each part's sites go.
        uint32_t run = 0;
        for (uint32_t b = 0; b < r.buckets; ++b) {
            r.start[b] = run;
            for (int t = 0; t < r.parts; ++t) {
                uint32_t& c = r.counts[static_cast<size_t>(t) * r.buckets + b];
                uint32_t k = c;
                c = run;
                run += k;
            }
            largest = std::max(largest, run - r.start[b]);
        }
        r.start[r.buckets] = run;
        ok = largest <= std::max<size_t>(r.n / 4, kCompareMax);
    }
    for (int t = 0; ok && t < r.parts; ++t) {
        r.keys[t] = static_cast<KeyIndex*>(malloc(2 * size_t{largest} * sizeof(KeyIndex)));
        ok = r.keys[t] != nullptr;
    }
    if (ok) {
        // Each part sorts the buckets that start in its share of the array.
        r.firstBucket[0] = 0;
        r.firstBucket[r.parts] = r.buckets;
        for (int t = 1; t < r.parts; ++t)
            r.firstBucket[t] = static_cast<uint32_t>(
                std::lower_bound(r.start, r.start + r.buckets, static_cast<uint32_t>(r.slice[t])) - r.start);
        each([](void* c, int t) { static_cast<SortInParts*>(c)->scatter(t); });
        each([](void* c, int t) { static_cast<SortInParts*>(c)->sortBuckets(t); });
    }
    for (int t = 0; t < r.parts; ++t) free(r.keys[t]);
    if (ok)
        *spare = r.scratch;
    else
        free(r.scratch);
    free(r.start);
    free(r.counts);
    return ok;
}

}  // namespace

void SiteArray::sortSites() {
    int parts = nsites > 1 ? partsFor(nsites, partMinSites) : 1;
    sortParts = std::min(parts, kMaxSortParts);
    free(spare);
    spare = nullptr;
    spareBytes = 0;
    if (parts > 1 && sortSitesInParts(sites, nsites, parts, &spare)) {
        spareBytes = static_cast<size_t>(nsites) * sizeof(Site);
        return;
    }
    sortParts = 1;
    if (radixSortSites(sites, nsites, &spare))
        spareBytes = spare != nullptr ? static_cast<size_t>(nsites) * sizeof(Site) : 0;
    else
        std::sort(sites, sites + nsites, sweepOrder);
}

int scomp(const Site* ss1, const Site* ss2) {
    uint64_t k1 = sweepKey(*ss1), k2 = sweepKey(*ss2);
    if (k1 < k2) return -1;
    if (k1 > k2) return 1;
    return 0;
}

}  // namespace tpe
