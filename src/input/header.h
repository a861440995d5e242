// The header line of a site file: its fields and its scanner.
#ifndef THIESSEN_HEADER_H
#define THIESSEN_HEADER_H

#include <cstdint>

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

const char* headerFaultText(int fault);

// The header's fields: the boundary type and the four numbers.
struct Header {
    int32_t type;
    float v[4];
};
// Scans the header line held in [p, end) as "%i %f %f %f %f"; returns
// HeaderOk when it yields every field its boundary type uses, each within
// range.
int scanHeader(const char* p, const char* end, Header* h);

}  // namespace tpe

#endif
