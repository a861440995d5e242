// Number scanners for the site file: the "%i" and "%f" conversions of the
// site-file format, applied to a line held in memory, and a quick "%f" for
// the plainest numbers.
#ifndef THIESSEN_SCAN_H
#define THIESSEN_SCAN_H

#include <cstdint>

namespace tpe {

// True for the white space that separates fields within a line: space, tab,
// carriage return, vertical tab and form feed. The line feed ends a line and
// never reaches the scanners.
inline bool isFieldSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The value at which scanFloat stops adding exponent digits: far beyond any
// exponent that matters, yet small enough that adding a line length cannot
// overflow. The bounded line reader keeps an exponent with the same cap.
constexpr int64_t kExponentCap = INT64_C(1000000000000000);

// True for a decimal digit.
inline bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Value of c as a digit of the given base (8, 10 or 16), or -1. Locale-free.
inline int digitValue(char c, int base) {
    int d;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    else
        return -1;
    return d < base ? d : -1;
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
// on success). *base, when asked for, gets the base the prefix chose.
const char* scanInt(const char* p, const char* end, int64_t* value, bool* overflow, int* base = nullptr);

// "%f": skips white space, then reads an optional sign, digits with an
// optional fraction and an optional exponent (counted only when digits
// follow the e and its sign). Decimal only. Returns the position after the
// number, or nullptr when nothing converts. *value is the value rounded to
// the nearest float32 (infinite when too large, zero or subnormal when too
// small).
const char* scanFloat(const char* p, const char* end, float* value);

// Reads a number of the plainest form, [sign] digits [. digits] with one to
// nineteen digits, at p, and rounds it to float32 as scanFloat does. With w
// the digits (at most 2^53) and k the decimals (at most 22), the value is
// w / 10^k. The product of w and the double nearest 10^-k is within two
// units in the last place of that value, so it rounds to the same float32
// unless it lies within a few units of a point halfway between two float32
// values; then the division of the exact operands w and 10^k gives the
// correctly rounded double, which rounds to the same float32 unless it is
// such a halfway point itself. Returns the position after the number, or
// nullptr when the number is not of this form, has more digits, is a
// halfway case or lies outside the normal float32 range: scanFloat then
// decides.
const char* quickFloat(const char* p, const char* end, float* value);

}  // namespace tpe

#endif
