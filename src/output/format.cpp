// Exact "%f" and "%i" formatting.
//
// A finite double is m * 2^e with an integer mantissa m < 2^53. Then
// v * 10^6 = m * 5^6 * 2^(e+6): the product m * 5^6 is a 67-bit integer and
// the power of two is a plain shift, so v * 10^6 is known exactly as an
// integer part and a remainder. Below 2^44 the rounded v * 10^6 stays under
// 2^44 * 10^6 < 2^64, so one 64-bit integer carries every digit; larger
// values (rare in output) go through std::to_chars, which is exact too.
#include "output/format.h"

#include <charconv>
#include <cstring>

namespace tpe {
namespace {

// "00" .. "99": two decimal digits per entry.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

// Values whose biased exponent is below this are under 2^44 and take the
// exact integer path.
constexpr unsigned kFastExpLimit = 1023 + 44;

// 5^6: 10^6 without its factor 2^6, which joins the binary exponent.
constexpr uint32_t kFive6 = 15625;

// Writes the two digits of x < 100 at p.
inline void putPair(char* p, uint32_t x) { std::memcpy(p, kPairs + 2 * x, 2); }

// Number of decimal digits of x, at least one.
inline int digitCount(uint32_t x) {
    if (x < 10) return 1;
    if (x < 100) return 2;
    if (x < 1000) return 3;
    if (x < 10000) return 4;
    if (x < 100000) return 5;
    if (x < 1000000) return 6;
    if (x < 10000000) return 7;
    if (x < 100000000) return 8;
    if (x < 1000000000) return 9;
    return 10;
}

// Writes x in decimal without leading zeros; returns the end.
inline char* putU32(char* out, uint32_t x) {
    char* end = out + digitCount(x);
    char* p = end;
    while (x >= 100) {
        p -= 2;
        putPair(p, x % 100);
        x /= 100;
    }
    if (x >= 10)
        putPair(p - 2, x);
    else
        p[-1] = static_cast<char>('0' + x);
    return end;
}

// Writes exactly eight digits of x < 10^8, with leading zeros.
inline void put8(char* p, uint32_t x) {
    uint32_t hi = x / 10000, lo = x % 10000;
    putPair(p, hi / 100);
    putPair(p + 2, hi % 100);
    putPair(p + 4, lo / 100);
    putPair(p + 6, lo % 100);
}

// Writes x in decimal without leading zeros; returns the end.
inline char* putU64(char* out, uint64_t x) {
    if (x <= UINT32_MAX) return putU32(out, static_cast<uint32_t>(x));
    uint64_t top = x / 100000000;
    char* p = putU64(out, top);
    put8(p, static_cast<uint32_t>(x - top * 100000000));
    return p + 8;
}

// Writes ".dddddd" for f < 10^6; returns the end.
inline char* putDecimals(char* out, uint32_t f) {
    uint32_t hi = f / 10000, lo = f % 10000;
    out[0] = '.';
    putPair(out + 1, hi);
    putPair(out + 3, lo / 100);
    putPair(out + 5, lo % 100);
    return out + 7;
}

// TPE_FORMAT_NO_INT128 forces the 32-bit-pieces multiply on any target, to
// test it.
#if defined(__SIZEOF_INT128__) && !defined(TPE_FORMAT_NO_INT128)

// The full 128-bit product of two 64-bit values, as high and low halves.
inline void mul64x64(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
    unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    hi = static_cast<uint64_t>(p >> 64);
    lo = static_cast<uint64_t>(p);
}

#else

// The full 128-bit product of two 64-bit values, from 32-bit pieces.
inline void mul64x64(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
    uint64_t a0 = a & 0xffffffffu, a1 = a >> 32;
    uint64_t b0 = b & 0xffffffffu, b1 = b >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    lo = (mid << 32) | (p00 & 0xffffffffu);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

#endif

// hi:lo / 2^s rounded to an integer, ties to even, for hi:lo < 2^67,
// 3 <= s <= 67 and a quotient below 2^64.
inline uint64_t shiftRound(uint64_t hi, uint64_t lo, unsigned s) {
    if (s > 64) {
        // Values below 2^-16 only: drop three bits, keeping whether any was set.
        lo = (lo >> 3) | (hi << 61) | ((lo & 7) != 0);
        hi = 0;
        s -= 3;
    }
    uint64_t q = (lo >> 1 >> (s - 1)) | (hi << (64 - s));
    uint64_t rest = lo << (64 - s);  // the remainder, moved up to the top bit
    // Round up above one half, and at exactly one half when q is odd.
    return q + (rest > (uint64_t{1} << 63) - (q & 1));
}

// Copies a short literal and returns the end.
inline char* putText(char* out, const char* s, size_t n) {
    std::memcpy(out, s, n);
    return out + n;
}

}  // namespace

char* formatFixed6(char* out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ff;
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);

    if (biased == 0x7ff) {
        if (fraction != 0) return negative ? putText(out, "-nan", 4) : putText(out, "nan", 3);
        return negative ? putText(out, "-inf", 4) : putText(out, "inf", 3);
    }
    if (biased >= kFastExpLimit) {
        // Sign included; the buffer has room for the longest result.
        return std::to_chars(out, out + kFixed6Max, v, std::chars_format::fixed, 6).ptr;
    }

    *out = '-';  // kept only for negative values; no branch on a random sign
    out += negative;
    // v = m * 2^e with e = max(biased, 1) - 1075, and v * 10^6 = m * 5^6 /
    // 2^s with s = -(e + 6) >= 3. When s >= 68 the product m * 5^6 < 2^67 is
    // below half of 2^s, so v * 10^6 rounds to zero.
    const unsigned s = 1069 - (biased == 0 ? 1 : biased);
    uint64_t scaled = 0;
    if (s < 68) {
        const uint64_t m = fraction | (uint64_t{1} << 52);  // biased > 0 here
        uint64_t hi, lo;
        mul64x64(m, kFive6, hi, lo);
        scaled = shiftRound(hi, lo, s);
    }
    const uint64_t whole = scaled / 1000000;
    out = putU64(out, whole);
    return putDecimals(out, static_cast<uint32_t>(scaled - whole * 1000000));
}

char* formatInt(char* out, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    if (v < 0) {
        *out++ = '-';
        u = 0u - u;
    }
    return putU32(out, u);
}

}  // namespace tpe
