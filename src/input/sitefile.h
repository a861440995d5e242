// The site file: reading it into the run's site array, with the report for
// hosts. The variables it fills are in defs.h. Includes the other parts of
// the input: the header and site-line scanners, the sort, the working window
// and the stream of distinct sites.
#ifndef THIESSEN_SITEFILE_H
#define THIESSEN_SITEFILE_H

#include <cstddef>
#include <cstdint>

#include "defs.h"
#include "input/header.h"
#include "input/siteline.h"
#include "input/sort.h"
#include "input/stream.h"
#include "input/window.h"

namespace tpe {

// What the reader made of a site file, for hosts that report on it. The
// reader fills it when readReport points at one; the library leaves it null.
struct ReadReport {
    bool opened;         // the file could be opened and read
    bool byteOrderMark;  // a UTF-8 byte-order mark was skipped
    int headerFault;     // HeaderOk when the header was taken
    int64_t siteLines;   // lines after the header
    int64_t dropped;     // site lines dropped
    static constexpr int kFirstDrops = 5;
    int64_t dropLine[kFirstDrops];  // 1-based line numbers in the file
    int dropFault[kFirstDrops];
};
extern ReadReport* readReport;

// Enlarges the site array, through reallocate (realloc or a stand-in with
// its contract), by half its capacity, or by the largest of the smaller
// halvings of that step down to one record that can be had; the contents
// are kept. False, with the array as it was, when not even one record more
// can be had.
bool growSiteArray(void* (*reallocate)(void*, size_t));

int readsites(const char* Fname);
// The three steps of readsites, for a host that times them one by one:
// readSiteLines, sortSites (sort.h) and setWorkingWindow (window.h).
// readSiteLines reads the header and the site lines into the unsorted
// array; it gives the header's boundary type and four numbers, and is false
// when there is no header.
bool readSiteLines(const char* Fname, int32_t* type, float window[4]);
// Releases the run's site array.
void releaseSites();

}  // namespace tpe

#endif
