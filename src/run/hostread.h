// The internal interface through which the library's own hosts (the
// command-line host and its cells commands) learn what a run makes of a
// site file: the reader's report, each site line as the reader scans it,
// the sites in sweep order and the clip window; and through which the
// command-line host makes the run on what it read, so that it reads the
// file once. Everything comes back in storage the caller owns; reading
// changes nothing that outlasts it (the persistent buffer factor included).
#ifndef THIESSEN_HOSTREAD_H
#define THIESSEN_HOSTREAD_H

#include <cstdint>
#include <cstdlib>

#include "defs.h"
#include "input/linereader.h"
#include "input/scan.h"
#include "input/sitefile.h"
#include "run/platform.h"

namespace tpe {

// Also for hosts, from input/sitefile.h: the header and site-line scanners
// (scanHeader, scanSiteLine with the fields it found), the HeaderFault and
// LineFault reasons with headerFaultText / lineFaultText, and
// firstAtPosition; from input/linereader.h: LineReader, the reader's
// bounded line reader.

// A site file as a run reads it.
struct SiteFile {
    ReadReport report{};             // what the reader made of the file
    bool outOfMemory = false;        // the file's sites could not be held
    int32_t boundaryType = 0;        // the header's boundary type
    float header[4] = {0, 0, 0, 0};  // the header's four numbers
    Site* sites = nullptr;           // nsites sites in sweep order; number is the
    int32_t nsites = 0;              // position in the file (0-based)

    SiteFile() = default;
    SiteFile(const SiteFile&) = delete;
    SiteFile& operator=(const SiteFile&) = delete;
    ~SiteFile() { free(sites); }
};

// Reads the site file at path into *out as a run reads it; hook, when given,
// sees every site line as it is scanned (with context). False when the file
// cannot be opened or read, or when memory runs out (outOfMemory set); a
// rejected header is no failure here (report.headerFault tells it).
bool readSiteFile(const char* path, SiteFile* out,
                  void (*hook)(void* context, const SiteLineSeen& line) = nullptr, void* context = nullptr);

// What a run wrote besides its bytes.
struct RunCounts {
    int64_t edgeGroups;  // groups of four edge lines
    int64_t hullIds;     // hull-id lines
};

// The entry point's run on the site file that f was read from by
// readSiteFile (path names it, for the same-file test): the same steps on
// the sites f holds, so the file is not read again. Writes Out as
// tpeThiessenRun(path, Out) would (the persistent buffer factor taken and
// set as it does) and returns what it returns; counts, when given, gets what
// the run wrote. f holds no sites afterwards.
int runSiteFile(const char* path, SiteFile* f, const char* Out, RunCounts* counts = nullptr);

// The buffer factor a run of boundary type 1 or 2 would clip with now (the
// one the last boundary-type-0 run of this process left, or the initial
// one).
double persistentAreaBuffer();

// The clip window of a run on f when the run holds the buffer factor
// bufferFactor before it reads f (a header of boundary type 0 sets its own
// factor). For boundary type 0 f must hold a site.
Window clipWindowOf(const SiteFile& f, double bufferFactor);

}  // namespace tpe

#endif
