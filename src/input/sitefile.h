// The site file, the run's sorted site array, the working window and the
// stream of distinct sites that feeds the sweep. The variables they fill are
// in defs.h.
#ifndef THIESSEN_SITEFILE_H
#define THIESSEN_SITEFILE_H

#include <cstddef>
#include <cstdint>

#include "defs.h"

namespace tpe {

// Why a header line was not taken.
enum HeaderFault : int {
    HeaderOk = 0,
    HeaderEmptyFile,     // the file holds no bytes at all
    HeaderNoType,        // no boundary type at the start of the line
    HeaderTypeRange,     // the boundary type does not fit int32
    HeaderMissingField,  // fewer numbers than the boundary type uses
    HeaderNotFinite,     // a number the boundary type uses is beyond float32
};

// Why a site line was dropped.
enum LineFault : int {
    LineOk = 0,
    LineBlank,      // nothing but white space
    LineNoId,       // no integer at the start of the line
    LineIdRange,    // the id does not fit int32
    LineNoX,        // no number after the id
    LineNoY,        // no number after x
    LineNotFinite,  // x or y is beyond float32
};

const char* headerFaultText(int fault);
const char* lineFaultText(int fault);

// What the reader made of a site file, for hosts that report on it. The
// reader fills it when readReport points at one; the library leaves it null.
struct ReadReport {
    bool opened;          // the file could be opened and read
    bool byteOrderMark;   // a UTF-8 byte-order mark was skipped
    int headerFault;      // HeaderOk when the header was taken
    int64_t siteLines;    // lines after the header
    int64_t dropped;      // site lines dropped
    static constexpr int kFirstDrops = 5;
    int64_t dropLine[kFirstDrops];  // 1-based line numbers in the file
    int dropFault[kFirstDrops];
};
extern ReadReport* readReport;

// Outcome of scanning one site line.
struct SiteLine {
    int32_t id;
    float x, y;
};
// Scans a site line held in [p, end) (without its line feed) as " %i %f %f".
// Returns LineOk and fills *out, or the reason the line is dropped.
int scanSiteLine(const char* p, const char* end, SiteLine* out);

// Enlarges the site array, through reallocate (realloc or a stand-in with
// its contract), by half its capacity, or by the largest of the smaller
// halvings of that step down to one record that can be had; the contents
// are kept. False, with the array as it was, when not even one record more
// can be had.
bool growSiteArray(void* (*reallocate)(void*, size_t));

// The header's fields: the boundary type and the four numbers.
struct Header {
    int32_t type;
    float v[4];
};
// Scans the header line held in [p, end) as "%i %f %f %f %f"; returns
// HeaderOk when it yields every field its boundary type uses, each within
// range.
int scanHeader(const char* p, const char* end, Header* h);

int readsites(const char* Fname);
// The three steps of readsites, for a host that times them one by one.
// readSiteLines reads the header and the site lines into the unsorted
// array; it gives the header's boundary type and four numbers, and is false
// when there is no header.
bool readSiteLines(const char* Fname, int32_t* type, float window[4]);
// Sorts the site array into sweep order.
void sortSites();
// Sets the working window for the boundary type, from the sorted sites or
// from the header's four numbers.
void setWorkingWindow(int32_t type, const float window[4]);
// The working window of boundary type 0: the extent of the n sorted sites
// at s (n > 0), widened by the buffer factor.
Window windowFromSites(const Site* s, int32_t n, double buffer);
int scomp(const Site* ss1, const Site* ss2);
Site* nextone();
// Releases the run's site array.
void releaseSites();

}  // namespace tpe

#endif
