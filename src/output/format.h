// Exact number formatting for the output file: "%f" (fixed point, six
// decimals) and "%i" (signed decimal), written into a caller's buffer.
#ifndef THIESSEN_FORMAT_H
#define THIESSEN_FORMAT_H

#include <cstdint>

namespace tpe {

// Room that formatFixed6 may need for one value: sign, up to 309 integer
// digits, the point and six decimals.
constexpr int kFixed6Max = 330;

// Room that formatInt may need: sign and ten digits.
constexpr int kIntMax = 12;

// Writes v as "%f" does: the exact binary value rounded to six decimals,
// ties to even, no exponent; a minus sign for every negative value and for
// negative zero ("-0.000000"); "inf"/"-inf"/"nan"/"-nan" for values that are
// not finite. Returns the position after the last character written.
char* formatFixed6(char* out, double v);

// Writes v as a signed decimal integer. Returns the position after it.
char* formatInt(char* out, int32_t v);

}  // namespace tpe

#endif
