// Reading the site file into the unsorted site array, and the three steps of
// a run's reading together (readsites).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "defs.h"
#include "input/linereader.h"
#include "input/sitefile.h"

namespace tpe {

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
    if (nsites == sitesCapacity && !growSiteArray(realloc)) throw OutOfMemory{};
    Site* t = &sites[nsites];
    t->pos.x = s.x;
    t->pos.y = s.y;
    t->number = nsites;
    t->id = s.id;
    t->refCount = 0;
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
    SiteLine s;
    SiteLineFields fields;
    while (in.next(&lb, &le)) {
        ++lineNumber;
        int f;
        if (lineHook == nullptr) {
            f = scanSiteLine(lb, le, &s);
        } else {
            f = scanSiteLine(lb, le, &s, &fields);
            lineHook(lineHookContext, SiteLineSeen{lineNumber, lb, le, f, &s, &fields});
        }
        if (f == LineOk)
            storeSite(s);
        else
            noteDrop(lineNumber, f);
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
}

}  // namespace tpe
