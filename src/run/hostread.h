// The internal interface through which the library's own hosts (the
// command-line host and its cells commands) learn what a run makes of a
// site file: the reader's report, the sites in sweep order and the clip
// window. Everything comes back in storage the caller owns; the host sets
// none of the library's variables.
#ifndef THIESSEN_HOSTREAD_H
#define THIESSEN_HOSTREAD_H

#include <cstdint>
#include <cstdlib>

#include "defs.h"
#include "input/linereader.h"
#include "input/sitefile.h"
#include "run/platform.h"

namespace tpe {

// Also for hosts, from input/sitefile.h: scanSiteLine, the scan of one site
// line as the reader makes it, with the LineFault reasons, and
// headerFaultText / lineFaultText; from input/linereader.h: LineReader, the
// reader's bounded line reader, for a host's own pass over the lines.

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

// Reads the site file at path into *out as a run reads it. False when the
// file cannot be opened or read, or when memory runs out (outOfMemory set);
// a rejected header is no failure here (report.headerFault tells it).
bool readSiteFile(const char* path, SiteFile* out);

// The clip window of a run on f when the run holds the buffer factor
// bufferFactor before it reads f (a header of boundary type 0 sets its own
// factor). For boundary type 0 f must hold a site.
Window clipWindowOf(const SiteFile& f, double bufferFactor);

}  // namespace tpe

#endif
