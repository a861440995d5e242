// The sites and the clip window of a run, as the library derives them from
// the site file.
#ifndef THIESSEN_TOOLS_SITEDATA_H
#define THIESSEN_TOOLS_SITEDATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace cells {

struct Window {
    double x0, y0, x1, y1;  // left, bottom, right, top
};

// A site as read (single-precision coordinates, widened).
struct CellSite {
    int32_t id;
    double x, y;
    int32_t sameAs;  // index of the site whose position it shares and which the sweep takes instead, or -1
};

struct SiteData {
    std::vector<CellSite> sites;  // in file order
    Window clip;
    int32_t boundaryType;
    float header[4];  // the header's four numbers, as read
};

// The buffer factor a run holds after a site file of boundary type 0 with
// the buffer percentage *bufferPercent (read in single precision); the
// library's initial factor when bufferPercent is null.
double heldBufferFactor(const double* bufferPercent);

// Reads the site file with the library's reader and derives the clip window.
// For a boundary type other than 0 the buffer factor is
// heldBufferFactor(bufferPercent). On
// failure returns false and sets *error.
bool loadSites(const char* path, const double* bufferPercent, SiteData* out, std::string* error);

}  // namespace cells

#endif
