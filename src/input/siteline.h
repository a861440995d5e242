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
// Scans a site line held in [p, end) (without its line feed) as " %i %f %f".
// Returns LineOk and fills *out, or the reason the line is dropped.
int scanSiteLine(const char* p, const char* end, SiteLine* out);

}  // namespace tpe

#endif
