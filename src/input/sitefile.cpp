// Reading the site file into the sorted site array, the working window, and
// the stream of distinct sites for the sweep.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "defs.h"
#include "input/linereader.h"
#include "input/scan.h"
#include "input/sitefile.h"

namespace tpe {

Site* sites;
int32_t nsites;
int32_t sitesCapacity;
int32_t siteidx;
int32_t boundaryType;
double areaBuffer = kInitialAreaBuffer;
double xmin, xmax, ymin, ymax;
ReadReport* readReport;

const char* headerFaultText(int fault) {
    switch (fault) {
        case HeaderOk: return "taken";
        case HeaderEmptyFile: return "the file is empty";
        case HeaderNoType: return "no boundary type at the start of the header line";
        case HeaderTypeRange: return "the boundary type does not fit a 32-bit integer";
        case HeaderMissingField: return "fewer numbers than the boundary type needs";
        case HeaderNotFinite: return "a number is too large for single precision";
    }
    return "unknown";
}

const char* lineFaultText(int fault) {
    switch (fault) {
        case LineOk: return "taken";
        case LineBlank: return "blank line";
        case LineNoId: return "no integer id";
        case LineIdRange: return "id does not fit a 32-bit integer";
        case LineNoX: return "no x";
        case LineNoY: return "no y";
        case LineNotFinite: return "coordinate too large for single precision";
    }
    return "unknown";
}

// Scans the header line as "%i %f %f %f %f"; returns HeaderOk when it yields
// every field its boundary type uses, each within range.
int scanHeader(const char* p, const char* end, Header* h) {
    int64_t type;
    bool overflow;
    p = scanInt(p, end, &type, &overflow);
    if (p == nullptr) return HeaderNoType;
    if (overflow || type < INT32_MIN || type > INT32_MAX) return HeaderTypeRange;
    h->type = static_cast<int32_t>(type);
    int needed = h->type == 0 ? 1 : 4;
    int got = 0;
    while (got < 4) {
        const char* q = scanFloat(p, end, &h->v[got]);
        if (q == nullptr) break;
        p = q;
        ++got;
    }
    if (got < needed) return HeaderMissingField;
    for (int i = 0; i < needed; ++i)
        if (!std::isfinite(h->v[i])) return HeaderNotFinite;
    return HeaderOk;
}

namespace {

// Notes a dropped site line in the host's report.
void noteDrop(int64_t lineNumber, int fault) {
    if (readReport == nullptr) return;
    int64_t k = readReport->dropped++;
    if (k < ReadReport::kFirstDrops) {
        readReport->dropLine[k] = lineNumber;
        readReport->dropFault[k] = fault;
    }
}

// Stores a site as the next element of the array, enlarging the array
// first when it is full.
void storeSite(const SiteLine& s) {
    if (nsites == sitesCapacity && !growSiteArray(realloc)) throw OutOfMemory{};
    Site* t = &sites[nsites];
    t->pos.x = s.x;
    t->pos.y = s.y;
    t->number = nsites;
    t->id = s.id;
    t->refCount = 0;
    ++nsites;
}

// Sweep order, with the file position deciding among sites at one position
// so that the result never depends on how the sort treats equal elements.
bool sweepOrder(const Site& a, const Site& b) {
    if (a.pos.y != b.pos.y) return a.pos.y < b.pos.y;
    if (a.pos.x != b.pos.x) return a.pos.x < b.pos.x;
    return a.number < b.number;
}

// A float32 as an unsigned key in the order of the float comparisons: the
// two zeros as one key, negative values below positive ones. (Sites hold
// no values that are not numbers.)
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

// Sorts the site array into sweepOrder by a stable radix sort on sweepKey,
// eleven bits per pass from the lowest, skipping the passes in which every
// key has the same digit. Stability settles equal positions by the array's
// order, which is the file order (number) as the reader leaves it; when
// the array is not in that order, or the scratch array cannot be had,
// returns false and leaves the array alone.
bool radixSortSites() {
    constexpr int kBits = 11, kPasses = 6, kDigits = 1 << kBits;
    size_t n = static_cast<size_t>(nsites);
    if (n < 2) return true;
    for (size_t i = 0; i < n; ++i)
        if (sites[i].number != static_cast<int32_t>(i)) return false;
    Site* scratch = static_cast<Site*>(malloc(n * sizeof(Site)));
    if (scratch == nullptr) return false;
    static uint32_t counts[kPasses][kDigits];  // runs do not overlap
    memset(counts, 0, sizeof counts);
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
    free(scratch);
    return true;
}

// 10^0 to 10^22: the powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^-0 to 10^-22, each the double nearest to it.
constexpr double kNearestPowersOfOneTenth[] = {1e-0,  1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                               1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                               1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};

bool isDecimal(char c) { return c >= '0' && c <= '9'; }

// Reads a number of the plainest form, [sign] digits [. digits] with one to
// nineteen digits, at p, and rounds it to float32 as scanFloat does. With w
// the digits (at most 2^53) and k the decimals (at most 22), the value is
// w / 10^k. The product of w and the double nearest 10^-k is within two
// units in the last place of that value, so it rounds to the same float32
// unless it lies within a few units of a point halfway between two float32
// values; then the division of the exact operands w and 10^k gives the
// correctly rounded double, which rounds to the same float32 unless it is
// such a halfway point itself. Returns the position after the number, or
// nullptr when the number is not of this form, has more digits, is a
// halfway case or lies outside the normal float32 range: scanFloat then
// decides.
const char* quickFloat(const char* p, const char* end, float* value) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    uint64_t w = 0;
    const char* digits = p;
    while (p < end && isDecimal(*p)) w = w * 10 + static_cast<uint64_t>(*p++ - '0');
    ptrdiff_t count = p - digits;
    ptrdiff_t decimals = 0;
    if (p < end && *p == '.') {
        const char* fraction = ++p;
        while (p < end && isDecimal(*p)) w = w * 10 + static_cast<uint64_t>(*p++ - '0');
        decimals = p - fraction;
        count += decimals;
    }
    // Nineteen digits cannot overflow w.
    if (count == 0 || count > 19 || w > (uint64_t{1} << 53) || decimals > 22) return nullptr;
    double d = static_cast<double>(w);
    if (decimals > 0) d *= kNearestPowersOfOneTenth[decimals];
    float f = 0.0f;
    if (d != 0) {
        if (!(d >= static_cast<double>(FLT_MIN) && d <= static_cast<double>(FLT_MAX))) return nullptr;
        // The 29 fraction bits below float32 precision, against one half.
        const uint64_t half = uint64_t{1} << 28, low = (uint64_t{1} << 29) - 1;
        uint64_t bits;
        memcpy(&bits, &d, sizeof bits);
        if ((bits & low) - (half - 4) <= 8) {
            d = static_cast<double>(w) / kExactPowersOfTen[decimals];
            memcpy(&bits, &d, sizeof bits);
            if ((bits & low) == half) return nullptr;
        }
        f = static_cast<float>(d);
    }
    *value = negative ? -f : f;
    return p;
}

// The plainest site line: a decimal id of at most nine digits without a
// leading zero, then x and y in the plainest form, each of the three ended
// by field white space (y also by the end of the line). Fills *out and
// returns true for such a line, with the values the general scanners give;
// returns false for any other line, which the general scanners then read.
bool quickSiteLine(const char* p, const char* end, SiteLine* out) {
    p = skipSpace(p, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p < '1' || *p > '9') return false;
    int32_t id = 0;
    for (int n = 0; p < end && isDecimal(*p); ++p) {
        if (++n > 9) return false;
        id = id * 10 + (*p - '0');
    }
    if (p == end || !isFieldSpace(*p)) return false;
    float x, y;
    p = quickFloat(skipSpace(p, end), end, &x);
    if (p == nullptr || p == end || !isFieldSpace(*p)) return false;
    p = quickFloat(skipSpace(p, end), end, &y);
    if (p == nullptr || (p != end && !isFieldSpace(*p))) return false;
    out->id = negative ? -id : id;
    out->x = x;
    out->y = y;
    return true;
}

}  // namespace

bool growSiteArray(void* (*reallocate)(void*, size_t)) {
    // The largest array whose size in bytes fits a size_t and whose count
    // fits nsites.
    constexpr size_t kMaxRecords = std::min(SIZE_MAX / sizeof(Site), static_cast<size_t>(INT32_MAX));
    size_t capacity = static_cast<size_t>(sitesCapacity);
    if (capacity >= kMaxRecords) return false;
    // Half the array at a time keeps the copies of a moving array linear in
    // the number of sites. When that much cannot be had, each smaller half
    // of the step is tried in turn, down to room for one more site.
    for (size_t step = std::max<size_t>(capacity / 2, 1);; step /= 2) {
        size_t records = std::min(capacity + step, kMaxRecords);
        void* grown = reallocate(sites, records * sizeof(Site));
        if (grown != nullptr) {
            sites = static_cast<Site*>(grown);
            sitesCapacity = static_cast<int32_t>(records);
            return true;
        }
        if (step == 1) return false;
    }
}

int scanSiteLine(const char* p, const char* end, SiteLine* out) {
    if (quickSiteLine(p, end, out)) return LineOk;
    p = skipSpace(p, end);
    if (p == end) return LineBlank;
    int64_t id;
    bool overflow;
    p = scanInt(p, end, &id, &overflow);
    if (p == nullptr) return LineNoId;
    if (overflow || id < INT32_MIN || id > INT32_MAX) return LineIdRange;
    p = scanFloat(p, end, &out->x);
    if (p == nullptr) return LineNoX;
    p = scanFloat(p, end, &out->y);
    if (p == nullptr) return LineNoY;
    if (!std::isfinite(out->x) || !std::isfinite(out->y)) return LineNotFinite;
    out->id = static_cast<int32_t>(id);
    return LineOk;
}

bool readSiteLines(const char* Fname, int32_t* type, float window[4]) {
    nsites = 0;
    sites = static_cast<Site*>(myalloc(4000 * sizeof(Site)));
    sitesCapacity = 4000;
    if (readReport != nullptr) *readReport = ReadReport{};

    LineReader in;
    in.file = fopen(Fname, "rb");
    if (in.file == nullptr) return false;

    const char* lb;
    const char* le;
    if (!in.next(&lb, &le)) {
        // An empty file, or one that cannot be read (a directory): no sites.
        if (readReport != nullptr) {
            readReport->opened = !in.failed;
            readReport->headerFault = HeaderEmptyFile;
        }
        return false;
    }
    if (readReport != nullptr) readReport->opened = true;
    if (le - lb >= 3 && memcmp(lb, "\xEF\xBB\xBF", 3) == 0) {
        lb += 3;
        if (readReport != nullptr) readReport->byteOrderMark = true;
    }
    Header h{};
    int fault = scanHeader(lb, le, &h);
    if (readReport != nullptr) readReport->headerFault = fault;
    if (fault != HeaderOk) return false;
    boundaryType = h.type;
    if (boundaryType == 0) areaBuffer = static_cast<double>(h.v[0]) / 100 + 1;
    *type = h.type;
    for (int i = 0; i < 4; ++i) window[i] = h.v[i];

    int64_t lineNumber = 1;
    SiteLine s;
    while (in.next(&lb, &le)) {
        ++lineNumber;
        int f = scanSiteLine(lb, le, &s);
        if (f == LineOk) storeSite(s);
        else noteDrop(lineNumber, f);
    }
    if (readReport != nullptr) readReport->siteLines = lineNumber - 1;
    return true;
}

void sortSites() {
    if (!radixSortSites()) std::sort(sites, sites + nsites, sweepOrder);
}

Window windowFromSites(const Site* s, int32_t n, double buffer) {
    Window w;
    w.xmin = w.xmax = s[0].pos.x;
    for (int32_t i = 1; i < n; ++i) {
        double x = s[i].pos.x;
        if (x < w.xmin) w.xmin = x;
        if (x > w.xmax) w.xmax = x;
    }
    w.ymin = s[0].pos.y;
    w.ymax = s[n - 1].pos.y;
    double k = 2.0 * buffer;
    w.xmin = w.xmin - std::fabs(w.xmax - w.xmin) * k;
    w.xmax = w.xmax + std::fabs(w.xmax - w.xmin) * k;
    w.ymin = w.ymin - std::fabs(w.ymax - w.ymin) * k;
    w.ymax = w.ymax + std::fabs(w.ymax - w.ymin) * k;
    return w;
}

void setWorkingWindow(int32_t type, const float window[4]) {
    if (type == 0) {
        if (nsites > 0) {
            Window w = windowFromSites(sites, nsites, areaBuffer);
            xmin = w.xmin;
            xmax = w.xmax;
            ymin = w.ymin;
            ymax = w.ymax;
        }
    } else {
        xmin = window[0];
        ymin = window[1];
        xmax = window[2];
        ymax = window[3];
    }
}

int readsites(const char* Fname) {
    int32_t type;
    float window[4];
    if (!readSiteLines(Fname, &type, window)) return 0;
    sortSites();
    setWorkingWindow(type, window);
    return 0;
}

int scomp(const Site* ss1, const Site* ss2) {
    if (ss1->pos.y < ss2->pos.y) return -1;
    if (ss1->pos.y > ss2->pos.y) return 1;
    if (ss1->pos.x < ss2->pos.x) return -1;
    if (ss1->pos.x > ss2->pos.x) return 1;
    return 0;
}

Site* nextone() {
    if (siteidx >= nsites) return nullptr;
    while (siteidx != 0 && sites[siteidx].pos.x == sites[siteidx - 1].pos.x &&
           sites[siteidx].pos.y == sites[siteidx - 1].pos.y) {
        ++siteidx;
        if (siteidx >= nsites) return nullptr;
    }
    ++siteidx;
    return &sites[siteidx - 1];
}

void releaseSites() {
    free(sites);
    sites = nullptr;
    sitesCapacity = 0;
}

}  // namespace tpe
