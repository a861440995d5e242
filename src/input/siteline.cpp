// A site line of a site file, scanned as " %i %f %f": a quick path for the
// plainest lines, the general scanners for every other.
#include "input/siteline.h"

#include <cmath>

#include "input/scan.h"

namespace tpe {

const char* lineFaultText(int fault) {
    switch (fault) {
        case LineOk: return "taken";
        case LineBlank: return "blank line";
        case LineNoId: return "no integer id";
        case LineIdRange: return "id does not fit a 32-bit integer";
        case LineNoX: return "no x";
        case LineNoY: return "no y";
        case LineNotFinite: return "coordinate too large for single precision";
    }
    return "unknown";
}

namespace {

// The plainest site line: a decimal id of at most nine digits without a
// leading zero, then x and y in the plainest form, each of the three ended
// by field white space (y also by the end of the line). Fills *out and
// returns true for such a line, with the values the general scanners give;
// returns false for any other line, which the general scanners then read.
bool quickSiteLine(const char* p, const char* end, SiteLine* out, SiteLineFields* fields) {
    p = skipSpace(p, end);
    const char* idBegin = p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p < '1' || *p > '9') return false;
    int32_t id = 0;
    for (int n = 0; p < end && isDecimalDigit(*p); ++p) {
        if (++n > 9) return false;
        id = id * 10 + (*p - '0');
    }
    if (p == end || !isFieldSpace(*p)) return false;
    const char* idEnd = p;
    float x, y;
    const char* xBegin = skipSpace(p, end);
    p = quickFloat(xBegin, end, &x);
    if (p == nullptr || p == end || !isFieldSpace(*p)) return false;
    const char* xEnd = p;
    const char* yBegin = skipSpace(p, end);
    p = quickFloat(yBegin, end, &y);
    if (p == nullptr || (p != end && !isFieldSpace(*p))) return false;
    out->id = negative ? -id : id;
    out->x = x;
    out->y = y;
    if (fields != nullptr) *fields = SiteLineFields{idBegin, idEnd, 10, xBegin, xEnd, yBegin, p};
    return true;
}

}  // namespace

int scanSiteLine(const char* p, const char* end, SiteLine* out, SiteLineFields* fields) {
    if (quickSiteLine(p, end, out, fields)) return LineOk;
    SiteLineFields seen{nullptr, nullptr, 10, nullptr, nullptr, nullptr, nullptr};
    SiteLineFields& f = fields != nullptr ? *fields : seen;
    f = seen;
    p = skipSpace(p, end);
    if (p == end) return LineBlank;
    int64_t id;
    bool overflow;
    const char* q = scanInt(p, end, &id, &overflow, &f.idBase);
    if (q == nullptr) return LineNoId;
    f.idBegin = p;
    f.idEnd = q;
    if (overflow || id < INT32_MIN || id > INT32_MAX) return LineIdRange;
    out->id = static_cast<int32_t>(id);
    p = skipSpace(q, end);
    q = scanFloat(p, end, &out->x);
    if (q == nullptr) return LineNoX;
    f.xBegin = p;
    f.xEnd = q;
    p = skipSpace(q, end);
    q = scanFloat(p, end, &out->y);
    if (q == nullptr) return LineNoY;
    f.yBegin = p;
    f.yEnd = q;
    if (!std::isfinite(out->x) || !std::isfinite(out->y)) return LineNotFinite;
    return LineOk;
}

}  // namespace tpe
