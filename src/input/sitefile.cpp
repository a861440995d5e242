// Reading the site file into the unsorted site array, and the three steps of
// a run's reading together (readsites).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "defs.h"
#include "input/linereader.h"
#include "input/parts.h"
#include "input/sitefile.h"

namespace tpe {

namespace {

// A site of a site line, not yet numbered.
inline void fillSite(Site& t, const SiteLine& s) {
    t.pos.x = s.x;
    t.pos.y = s.y;
    t.id = s.id;
    t.refCount = 0;
}

// The parts beyond this many would only share the memory bandwidth that
// the first ones use up.
constexpr int kMaxInputParts = 8;

// The most records a part's array starts with: a guess from the stretch's
// length, kept small enough that the parts' arrays do not take much of a
// 32-bit address space before they are filled.
constexpr int64_t kPartStartRecords = int64_t{1} << 18;

// The site lines that start in one stretch of the file, read on a thread
// of its own into an array of its own.
struct LinePart {
    int64_t from = 0, to = 0;  // file offsets; to < 0: the part runs to the end
    int64_t bytes = 0;         // the stretch's length as the file's size gave it
    Site* sites = nullptr;
    int32_t nsites = 0, capacity = 0;
    int64_t lines = 0, dropped = 0;
    int64_t dropLine[ReadReport::kFirstDrops] = {};  // 0-based within the part
    int dropFault[ReadReport::kFirstDrops] = {};
    bool failed = false;  // the part could not be read as a whole
};

// Reads part k (k >= 1): its stream stands one byte before the stretch,
// and the first line it hands out, the end of a line that belongs to the
// part before, is passed over. A line of the stretch is read whole, also
// when it runs on past the stretch's end.
void readLinePart(const char* path, LinePart& part, void* (*reallocate)(void*, size_t)) {
    try {
        LineReader in;
        in.file = fopen(path, "rb");
        if (in.file == nullptr || fseek(in.file, static_cast<long>(part.from - 1), SEEK_SET) != 0) {
            part.failed = true;
            return;
        }
        const char* lb;
        const char* le;
        const int64_t limit = part.to - (part.from - 1);
        if (in.next(&lb, &le)) {
            // Room for lines of 20 bytes, at most kPartStartRecords; the
            // array grows as the run's does.
            part.capacity = static_cast<int32_t>(std::min<int64_t>(part.bytes / 20 + 16, kPartStartRecords));
            part.sites = static_cast<Site*>(reallocate(nullptr, static_cast<size_t>(part.capacity) * sizeof(Site)));
            if (part.sites == nullptr) {
                part.failed = true;
                return;
            }
            SiteLine s;
            while ((part.to < 0 || in.position() < limit) && in.next(&lb, &le)) {
                int f = scanSiteLine(lb, le, &s);
                if (f == LineOk) {
                    if (part.nsites == part.capacity && !growRecords(part.sites, part.capacity, reallocate)) {
                        part.failed = true;
                        return;
                    }
                    fillSite(part.sites[part.nsites++], s);  // numbered when copied
                } else {
                    if (part.dropped < ReadReport::kFirstDrops) {
                        part.dropLine[part.dropped] = part.lines;
                        part.dropFault[part.dropped] = f;
                    }
                    ++part.dropped;
                }
                ++part.lines;
            }
        }
        if (in.failed) part.failed = true;
    } catch (...) {
        // Memory ran out: the reader goes on alone and meets it, or not.
        part.failed = true;
    }
}

// The reading in parts: part 0 is the reader of the header on the calling
// thread, which takes its lines into the run's array as the reader alone
// does; every other part reads into an array of its own.
struct PartsRead {
    SiteArray* array;
    const char* path;
    LineReader* in;
    int64_t* lineNumber;
    LinePart part[kMaxInputParts];
    std::exception_ptr failure;  // of part 0
    // The copy of parts 1 and on into the run's array.
    int32_t base[kMaxInputParts];
};

}  // namespace

int SiteArray::partsFor(int64_t amount, int64_t minPerPart) const {
    int threads = inputThreads;
    if (threads == 0) threads = usableCpus();
    if (threads > kMaxInputParts) threads = kMaxInputParts;
    if (threads < 2 || minPerPart <= 0) return 1;
    int64_t parts = amount / minPerPart;
    return parts < threads ? static_cast<int>(parts < 1 ? 1 : parts) : threads;
}

void SiteArray::takeLine(int64_t lineNumber, const char* lb, const char* le) {
    SiteLine s;
    int f;
    if (lineHook == nullptr) {
        f = scanSiteLine(lb, le, &s);
    } else {
        SiteLineFields fields;
        f = scanSiteLine(lb, le, &s, &fields);
        lineHook(lineHookContext, SiteLineSeen{lineNumber, lb, le, f, &s, &fields});
    }
    if (f == LineOk)
        storeSite(s);
    else
        noteDrop(lineNumber, f);
}

bool SiteArray::readLinesInParts(const char* Fname, LineReader& in, int64_t& lineNumber) {
    if (lineHook != nullptr || inputThreads == 1) return false;
    const int64_t start = in.position();
    const int64_t size = in.fileSize();
    if (size < 0 || size <= start) return false;
    const int parts = partsFor(size - start, partMinBytes);
    if (parts < 2) return false;

    PartsRead r;
    r.array = this;
    r.path = Fname;
    r.in = &in;
    r.lineNumber = &lineNumber;
    for (int k = 0; k < parts; ++k) {
        r.part[k].from = start + (size - start) * k / parts;
        int64_t next = start + (size - start) * (k + 1) / parts;
        r.part[k].to = k + 1 < parts ? next : -1;
        r.part[k].bytes = next - r.part[k].from;
    }
    runInParts(
        parts,
        [](void* c, int k) {
            PartsRead& r = *static_cast<PartsRead*>(c);
            if (k != 0) {
                readLinePart(r.path, r.part[k], r.array->reallocate);
                return;
            }
            try {
                const char* lb;
                const char* le;
                const int64_t to = r.part[0].to;
                while (r.in->position() < to && r.in->next(&lb, &le))
                    r.array->takeLine(++*r.lineNumber, lb, le);
            } catch (...) {
                r.failure = std::current_exception();
            }
        },
        &r);
    auto release = [&r, parts] {
        for (int k = 1; k < parts; ++k) free(r.part[k].sites);
    };
    if (r.failure) {
        release();
        std::rethrow_exception(r.failure);
    }
    // A part that failed, or a read error in part 0: the reader goes on
    // alone from the end of part 0 and meets what the parts met.
    bool whole = !in.failed;
    int64_t total = nsites;
    for (int k = 1; k < parts; ++k) {
        whole = whole && !r.part[k].failed;
        r.base[k] = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
        total += r.part[k].nsites;
    }
    if (whole && total > sitesCapacity) {
        void* grown = total <= INT32_MAX ? reallocate(sites, static_cast<size_t>(total) * sizeof(Site)) : nullptr;
        if (grown != nullptr) {
            sites = static_cast<Site*>(grown);
            sitesCapacity = static_cast<int32_t>(total);
        } else {
            whole = false;
        }
    }
    if (!whole) {
        release();
        return false;
    }
    // Parts 1 and on into the run's array, each on a thread of its own.
    runInParts(
        parts - 1,
        [](void* c, int j) {
            PartsRead& r = *static_cast<PartsRead*>(c);
            const LinePart& p = r.part[j + 1];
            Site* to = r.array->sites + r.base[j + 1];
            memcpy(to, p.sites, static_cast<size_t>(p.nsites) * sizeof(Site));
            for (int32_t i = 0; i < p.nsites; ++i) to[i].number = r.base[j + 1] + i;
        },
        &r);
    for (int k = 1; k < parts; ++k) {
        const LinePart& p = r.part[k];
        if (readReport != nullptr) {
            for (int64_t i = 0; i < p.dropped && i < ReadReport::kFirstDrops; ++i) {
                int64_t d = readReport->dropped + i;
                if (d >= ReadReport::kFirstDrops) break;
                readReport->dropLine[d] = lineNumber + 1 + p.dropLine[i];
                readReport->dropFault[d] = p.dropFault[i];
            }
            readReport->dropped += p.dropped;
        }
        lineNumber += p.lines;
    }
    nsites = static_cast<int32_t>(total);
    release();
    readParts = parts;
    return true;
}

// Notes a dropped site line in the host's report.
void SiteArray::noteDrop(int64_t lineNumber, int fault) {
    if (readReport == nullptr) return;
    int64_t k = readReport->dropped++;
    if (k < ReadReport::kFirstDrops) {
        readReport->dropLine[k] = lineNumber;
        readReport->dropFault[k] = fault;
    }
}

// Stores a site as the next element of the array, enlarging the array
// first when it is full.
void SiteArray::storeSite(const SiteLine& s) {
    if (nsites == sitesCapacity && !growSiteArray(reallocate)) throw OutOfMemory{};
    fillSite(sites[nsites], s);
    sites[nsites].number = nsites;
    ++nsites;
}

void SiteArray::takeHeader(int32_t type, float first) {
    boundaryType = type;
    if (boundaryType == 0) areaBuffer = static_cast<double>(first) / 100 + 1;
    if (exchangeBuffer != nullptr) areaBuffer = exchangeBuffer(boundaryType, areaBuffer);
}

bool SiteArray::growSiteArray(void* (*reallocate)(void*, size_t)) {
    return growRecords(sites, sitesCapacity, reallocate);
}

bool SiteArray::readSiteLines(const char* Fname, int32_t* type, float window[4]) {
    releaseSites();
    readParts = 1;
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
    takeHeader(h.type, h.v[0]);
    *type = h.type;
    for (int i = 0; i < 4; ++i) window[i] = h.v[i];

    int64_t lineNumber = 1;
    if (!readLinesInParts(Fname, in, lineNumber)) {
        while (in.next(&lb, &le)) takeLine(++lineNumber, lb, le);
    }
    if (readReport != nullptr) readReport->siteLines = lineNumber - 1;
    return true;
}

void SiteArray::readsites(const char* Fname) {
    int32_t type;
    float window[4];
    if (!readSiteLines(Fname, &type, window)) return;
    sortSites();
    setWorkingWindow(type, window);
}

void SiteArray::releaseSites() {
    free(sites);
    sites = nullptr;
    sitesCapacity = 0;
    free(spare);
    spare = nullptr;
    spareBytes = 0;
}

}  // namespace tpe
