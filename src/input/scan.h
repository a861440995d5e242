// Number scanners for the site file: the "%i" and "%f" conversions of the
// site-file format, applied to a line held in memory.
#ifndef THIESSEN_SCAN_H
#define THIESSEN_SCAN_H

#include <cstdint>

namespace tpe {

// True for the white space that separates fields within a line: space, tab,
// carriage return, vertical tab and form feed. The line feed ends a line and
// never reaches the scanners.
inline bool isFieldSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Skips field white space from p up to end.
inline const char* skipSpace(const char* p, const char* end) {
    while (p < end && isFieldSpace(*p)) ++p;
    return p;
}

// "%i": skips white space, then reads an optional sign and an integer whose
// base comes from its prefix (0x/0X hexadecimal, a leading 0 octal, else
// decimal). Returns the position after the longest matching prefix, or
// nullptr when nothing converts. *value is the mathematical value; when it
// does not fit int64, *value saturates and *overflow is set (both always set
// on success).
const char* scanInt(const char* p, const char* end, int64_t* value, bool* overflow);

// "%f": skips white space, then reads an optional sign, digits with an
// optional fraction and an optional exponent (counted only when digits
// follow the e and its sign). Decimal only. Returns the position after the
// number, or nullptr when nothing converts. *value is the value rounded to
// the nearest float32 (infinite when too large, zero or subnormal when too
// small).
const char* scanFloat(const char* p, const char* end, float* value);

}  // namespace tpe

#endif
