// The site array of a run and the input's state around it: the header's
// boundary type and buffer factor, the host's report, the working window and
// the cursor of the stream of distinct sites. Each run has its own.
#ifndef THIESSEN_SITES_H
#define THIESSEN_SITES_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "defs.h"

namespace tpe {

// What the reader made of a site file, for hosts that report on it. The
// reader fills it when the site array's readReport points at one; a run of
// the entry point leaves it null.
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

struct SiteLine;
struct SiteLineFields;
struct LineReader;

// What a host sees of one site line as the reader takes it: its number in
// the file (1-based), its text (as the line reader hands it out), the scan's
// outcome and where the scan found its fields.
struct SiteLineSeen {
    int64_t lineNumber;
    const char* begin;
    const char* end;
    int fault;  // LineOk or why the line was dropped (input/siteline.h)
    const SiteLine* site;
    const SiteLineFields* fields;
};

struct SiteArray {
    Site* sites = nullptr;
    int32_t nsites = 0;
    int32_t sitesCapacity = 0;  // records the array has room for
    int32_t boundaryType = 0;
    // The buffer factor of this run: a header of boundary type 0 sets it.
    // When the array belongs to a run of the entry point, exchangeBuffer is
    // the run's exchange with the factor that persists from run to run
    // (run/run.h): called with the boundary type and this array's factor
    // as soon as a header is taken, it gives the factor the run uses.
    // Without it (a host's reader) the array keeps its own.
    double areaBuffer = kInitialAreaBuffer;
    double (*exchangeBuffer)(int32_t type, double factor) = nullptr;
    ReadReport* readReport = nullptr;
    // When set, sees every site line as it is read (a host's checks).
    void (*lineHook)(void* context, const SiteLineSeen& line) = nullptr;
    void* lineHookContext = nullptr;
    // How many threads the reading and the sort may use: 0 lets them
    // choose (the calling thread alone for small files and arrays, or with
    // one usable CPU), 1 keeps them on the calling thread, more asks for up
    // to that many. The result is the same in every case.
    int inputThreads = 0;
    // The fewest bytes of site lines, and sites of the array, that make a
    // part of their own (tests lower them to put the parts' boundaries
    // everywhere in small files).
    int64_t partMinBytes = int64_t{1} << 19;
    int32_t partMinSites = 1 << 15;
    // How many parts the last reading and the last sort were made in (1:
    // on the calling thread alone, also when the parts gave way to it).
    int readParts = 0, sortParts = 0;
    // How the reading gets and enlarges the arrays of sites (realloc's
    // contract; tests put a stand-in that runs out in its place).
    void* (*reallocate)(void*, size_t) = realloc;
    // The last sort's scratch memory, every byte of it written by the sort
    // (malloc's; none when the sort had no scratch or it was taken): the
    // run hands it on to the sweep's record pools, whose records then come
    // from memory the system has already given the process.
    void* spare = nullptr;
    size_t spareBytes = 0;
    // The working window (window.cpp).
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    // The cursor of the site stream (stream.cpp).
    int32_t siteidx = 0;

    SiteArray() = default;
    SiteArray(const SiteArray&) = delete;
    SiteArray& operator=(const SiteArray&) = delete;
    ~SiteArray() { releaseSites(); }

    // Reading (sitefile.cpp). readSiteLines reads the header and the site
    // lines into the unsorted array; it gives the header's boundary type and
    // four numbers, and is false when there is no header. readsites makes
    // the three steps of a run's reading: readSiteLines, sortSites and
    // setWorkingWindow.
    bool readSiteLines(const char* Fname, int32_t* type, float window[4]);
    void readsites(const char* Fname);
    // Takes a header: its boundary type, and its buffer factor for type 0,
    // exchanged through exchangeBuffer when that is set.
    void takeHeader(int32_t type, float first);
    // Enlarges the array as growRecords does (defs.h).
    bool growSiteArray(void* (*reallocate)(void*, size_t));
    // Releases the array and the sort's scratch memory.
    void releaseSites();

    // Sorts the array into sweep order (sort.cpp).
    void sortSites();

    // Sets the working window for the boundary type, from the sorted sites
    // or from the header's four numbers (window.cpp).
    void setWorkingWindow(int32_t type, const float window[4]);
    Window workingWindow() const { return Window{xmin, xmax, ymin, ymax}; }

    // The next site of the sorted array that is not at the position of the
    // one before it, or none when the array is used up (stream.cpp).
    Site* nextone();

    // The threads the reading and the sort use for work of this size.
    int partsFor(int64_t amount, int64_t minPerPart) const;

  private:
    void noteDrop(int64_t lineNumber, int fault);
    void storeSite(const SiteLine& s);
    // Takes one site line: stores its site or notes it dropped.
    void takeLine(int64_t lineNumber, const char* begin, const char* end);
    // Reads the site lines after the header on several threads when the
    // file is large enough (sitefile.cpp). True when every line is read;
    // false when the reader is to go on alone from where it stands.
    bool readLinesInParts(const char* Fname, LineReader& in, int64_t& lineNumber);
};

}  // namespace tpe

#endif
