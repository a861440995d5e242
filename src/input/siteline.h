// A site line of a site file: its fields and its scanner.
#ifndef THIESSEN_SITELINE_H
#define THIESSEN_SITELINE_H

#include <cstdint>

namespace tpe {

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

const char* lineFaultText(int fault);

// Outcome of scanning one site line.
struct SiteLine {
    int32_t id;
    float x, y;
};

// Where the scan found the fields of a site line, for a host that tells
// what the line's text became: each field as [begin, end) in the line, its
// sign included, or begin == nullptr for a field the scan did not reach or
// could not convert; and the base the id's prefix chose (8, 10 or 16).
struct SiteLineFields {
    const char* idBegin;
    const char* idEnd;
    int idBase;
    const char* xBegin;
    const char* xEnd;
    const char* yBegin;
    const char* yEnd;
};

// Scans a site line held in [p, end) (without its line feed) as " %i %f %f".
// Returns LineOk and fills *out, or the reason the line is dropped; from
// LineNoX on, out->id holds the id, and for LineNotFinite out->x and out->y
// hold what x and y became (one of them infinite). With fields, also tells
// where each field lies.
int scanSiteLine(const char* p, const char* end, SiteLine* out, SiteLineFields* fields = nullptr);

}  // namespace tpe

#endif
