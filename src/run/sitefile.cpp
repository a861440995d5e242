// Reading the site file into the sorted site array, the working window, and
// the stream of distinct sites for the sweep.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output/output.h"
#include "run/scan.h"
#include "run/sitefile.h"

namespace tpe {

Site* sites;
int32_t nsites;
int32_t sitesCapacity;
int32_t siteidx;
int32_t boundaryType;
double areaBuffer = 2.0;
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

namespace {

// Reads a file line by line through one large buffer; every physical line
// is handed out whole, whatever its length.
struct LineReader {
    FILE* file = nullptr;
    char* buf = nullptr;
    size_t cap = 0;
    size_t begin = 0;  // start of the unread bytes in buf
    size_t end = 0;    // end of the bytes read into buf
    bool eof = false;
    bool failed = false;

    ~LineReader() {
        free(buf);
        if (file != nullptr) fclose(file);
    }

    // Refills buf, keeping its unread bytes; false when nothing more comes.
    bool fill() {
        if (eof) return false;
        if (begin > 0) {
            memmove(buf, buf + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        if (end == cap) {
            size_t grown = cap == 0 ? (size_t{1} << 20) : cap * 2;
            char* b = static_cast<char*>(realloc(buf, grown));
            if (b == nullptr) throw OutOfMemory{};
            buf = b;
            cap = grown;
        }
        size_t got = fread(buf + end, 1, cap - end, file);
        if (got == 0) {
            if (ferror(file)) failed = true;
            eof = true;
            return false;
        }
        end += got;
        return true;
    }

    // Hands out the next line without its line feed; false at the end.
    bool next(const char** lineBegin, const char** lineEnd) {
        size_t searched = begin;
        for (;;) {
            const void* lf = end > searched ? memchr(buf + searched, '\n', end - searched) : nullptr;
            if (lf != nullptr) {
                const char* l = static_cast<const char*>(lf);
                *lineBegin = buf + begin;
                *lineEnd = l;
                begin = static_cast<size_t>(l - buf) + 1;
                return true;
            }
            size_t pending = end - begin;
            if (!fill()) {
                if (end == begin) return false;
                *lineBegin = buf + begin;
                *lineEnd = buf + end;
                begin = end;
                return true;
            }
            searched = begin + pending;
        }
    }
};

// The header's fields: the boundary type and the four numbers.
struct Header {
    int32_t type;
    float v[4];
};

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

// Notes a dropped site line in the host's report.
void noteDrop(int64_t lineNumber, int fault) {
    if (readReport == nullptr) return;
    int64_t k = readReport->dropped++;
    if (k < ReadReport::kFirstDrops) {
        readReport->dropLine[k] = lineNumber;
        readReport->dropFault[k] = fault;
    }
}

// Stores a site as the next element of the array, growing it in steps of
// 4000 records.
void storeSite(const SiteLine& s) {
    Site* t = &sites[nsites];
    t->pos.x = s.x;
    t->pos.y = s.y;
    t->number = nsites;
    t->id = s.id;
    t->refCount = 0;
    ++nsites;
    if (nsites % 4000 == 0) {
        void* grown = realloc(sites, (static_cast<size_t>(nsites) + 4000) * sizeof(Site));
        if (grown == nullptr) throw OutOfMemory{};
        sites = static_cast<Site*>(grown);
        sitesCapacity = nsites + 4000;
    }
}

// Sweep order, with the file position deciding among sites at one position
// so that the result never depends on how the sort treats equal elements.
bool sweepOrder(const Site& a, const Site& b) {
    if (a.pos.y != b.pos.y) return a.pos.y < b.pos.y;
    if (a.pos.x != b.pos.x) return a.pos.x < b.pos.x;
    return a.number < b.number;
}

// The working window derived from the sites, widened by the buffer factor.
void windowFromSites() {
    xmin = xmax = sites[0].pos.x;
    for (int32_t i = 1; i < nsites; ++i) {
        double x = sites[i].pos.x;
        if (x < xmin) xmin = x;
        if (x > xmax) xmax = x;
    }
    ymin = sites[0].pos.y;
    ymax = sites[nsites - 1].pos.y;
    double k = 2.0 * areaBuffer;
    xmin = xmin - std::fabs(xmax - xmin) * k;
    xmax = xmax + std::fabs(xmax - xmin) * k;
    ymin = ymin - std::fabs(ymax - ymin) * k;
    ymax = ymax + std::fabs(ymax - ymin) * k;
}

}  // namespace

int scanSiteLine(const char* p, const char* end, SiteLine* out) {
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

int readsites(const char* Fname) {
    nsites = 0;
    sites = static_cast<Site*>(myalloc(4000 * sizeof(Site)));
    sitesCapacity = 4000;
    bufferPts = static_cast<int32_t*>(myalloc(100 * sizeof(int32_t)));
    bufferCapacity = 100;
    if (readReport != nullptr) *readReport = ReadReport{};

    LineReader in;
    in.file = fopen(Fname, "rb");
    if (in.file == nullptr) return 0;

    const char* lb;
    const char* le;
    if (!in.next(&lb, &le)) {
        // An empty file, or one that cannot be read (a directory): no sites.
        if (readReport != nullptr) {
            readReport->opened = !in.failed;
            readReport->headerFault = HeaderEmptyFile;
        }
        return 0;
    }
    if (readReport != nullptr) readReport->opened = true;
    if (le - lb >= 3 && memcmp(lb, "\xEF\xBB\xBF", 3) == 0) {
        lb += 3;
        if (readReport != nullptr) readReport->byteOrderMark = true;
    }
    Header h;
    int fault = scanHeader(lb, le, &h);
    if (readReport != nullptr) readReport->headerFault = fault;
    if (fault != HeaderOk) return 0;
    boundaryType = h.type;
    if (boundaryType == 0) areaBuffer = static_cast<double>(h.v[0]) / 100 + 1;

    int64_t lineNumber = 1;
    SiteLine s;
    while (in.next(&lb, &le)) {
        ++lineNumber;
        int f = scanSiteLine(lb, le, &s);
        if (f == LineOk) storeSite(s);
        else noteDrop(lineNumber, f);
    }
    if (readReport != nullptr) readReport->siteLines = lineNumber - 1;

    std::sort(sites, sites + nsites, sweepOrder);

    if (boundaryType == 0) {
        if (nsites > 0) windowFromSites();
    } else {
        xmin = h.v[0];
        ymin = h.v[1];
        xmax = h.v[2];
        ymax = h.v[3];
    }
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
