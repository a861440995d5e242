// The header line of a site file, scanned as "%i %f %f %f %f".
#include "input/header.h"

#include <cmath>

#include "input/scan.h"

namespace tpe {

const char* headerFaultText(int fault) {
    switch (fault) {
        case HeaderOk: return "taken";
        case HeaderEmptyFile: return "the file is empty";
        case HeaderNoType: return "no boundary type at the start of the header line";
        case HeaderTypeRange: return "the boundary type does not fit a 32-bit integer";
        case HeaderMissingField: return "fewer numbers than the boundary type needs";
        case HeaderNotFinite: return "a number is too large for single precision";
    }
    return "unknown";
}

// Scans the header line as "%i %f %f %f %f"; returns HeaderOk when it yields
// every field its boundary type uses, each within range.
int scanHeader(const char* p, const char* end, Header* h) {
    int64_t type;
    bool overflow;
    p = scanInt(p, end, &type, &overflow);
    if (p == nullptr) return HeaderNoType;
    if (overflow || type < INT32_MIN || type > INT32_MAX) return HeaderTypeRange;
    h->type = static_cast<int32_t>(type);
    int needed = h->type == 0 ? 1 : 4;
    int got = 0;
    while (got < 4) {
        const char* q = scanFloat(p, end, &h->v[got]);
        if (q == nullptr) break;
        p = q;
        ++got;
    }
    if (got < needed) return HeaderMissingField;
    for (int i = 0; i < needed; ++i)
        if (!std::isfinite(h->v[i])) return HeaderNotFinite;
    return HeaderOk;
}

}  // namespace tpe
