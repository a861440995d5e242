// Number scanners for the site file. The extent of each number is found here,
// character by character; the decimal-to-float32 conversion of that extent is
// left to std::from_chars, with an exact fallback for the cases it reports as
// out of range.
#include "input/scan.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace tpe {

namespace {

// The parts of a decimal number as found by scanFloat: the digits before and
// after the point and the exponent written after the e (0 when absent).
struct DecimalText {
    const char* intBegin;
    const char* intEnd;
    const char* fracBegin;
    const char* fracEnd;
    int64_t exponent;
};

// A nonzero decimal value as its significant digits d1 d2 ... dn (d1 != 0, no
// trailing zeros) and the power of ten of d1: value = d1.d2...dn * 10^lead.
struct Significand {
    std::string digits;
    int64_t lead;
};

// Reads the exponent digits [p, end), saturating at kExponentCap.
int64_t readExponentDigits(const char* p, const char* end) {
    int64_t e = 0;
    for (; p < end; ++p) {
        if (e < kExponentCap) e = e * 10 + (*p - '0');
    }
    return e;
}

// The significant digits of the number; empty digits when it is zero.
Significand significandOf(const DecimalText& t) {
    Significand s;
    s.lead = 0;
    int64_t pointPos = t.intEnd - t.intBegin;  // digits before the point
    int64_t index = 0;                         // position in int+frac digits
    bool started = false;
    auto take = [&](char c) {
        if (!started && c == '0') {
            ++index;
            return;
        }
        if (!started) {
            started = true;
            s.lead = pointPos - 1 - index + t.exponent;
        }
        s.digits.push_back(c);
        ++index;
    };
    for (const char* q = t.intBegin; q < t.intEnd; ++q) take(*q);
    for (const char* q = t.fracBegin; q < t.fracEnd; ++q) take(*q);
    while (!s.digits.empty() && s.digits.back() == '0') s.digits.pop_back();
    return s;
}

// The exact decimal form of a positive finite double.
Significand significandOfDouble(double v) {
    int binExp = 0;
    double frac = std::frexp(v, &binExp);  // v = frac * 2^binExp, frac in [0.5, 1)
    uint64_t odd = static_cast<uint64_t>(std::ldexp(frac, 53));
    int64_t e2 = binExp - 53;  // v = odd * 2^e2
    while ((odd & 1) == 0) {
        odd >>= 1;
        ++e2;
    }
    // Little-endian decimal digits of odd * 2^e2 (e2 >= 0) or odd * 5^-e2
    // (e2 < 0, the value then being that integer times 10^e2).
    std::vector<unsigned> digits;
    for (uint64_t n = odd; n != 0; n /= 10) digits.push_back(static_cast<unsigned>(n % 10));
    unsigned factor = e2 >= 0 ? 2 : 5;
    for (int64_t i = 0; i < (e2 >= 0 ? e2 : -e2); ++i) {
        unsigned carry = 0;
        for (unsigned& d : digits) {
            unsigned x = d * factor + carry;
            d = x % 10;
            carry = x / 10;
        }
        if (carry != 0) digits.push_back(carry);
    }
    Significand s;
    s.lead = static_cast<int64_t>(digits.size()) - 1 + (e2 >= 0 ? 0 : e2);
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        s.digits.push_back(static_cast<char>('0' + *it));
    }
    while (!s.digits.empty() && s.digits.back() == '0') s.digits.pop_back();
    return s;
}

// Compares two nonzero decimal values exactly: -1, 0 or +1.
int compareSignificands(const Significand& a, const Significand& b) {
    if (a.lead != b.lead) return a.lead < b.lead ? -1 : 1;
    int c = a.digits.compare(b.digits);  // no trailing zeros: plain order works
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Rounds the nonzero decimal magnitude x to float32 from d, its correctly
// rounded double. Rounding through the double is exact unless d lands on the
// midpoint between two adjacent floats; then x is compared with that
// midpoint exactly and ties go to the even float.
float roundViaDouble(double d, const Significand& x) {
    float lo;   // the float next below or at d
    double hi;  // the float next above lo, 2^128 past FLT_MAX
    if (d > static_cast<double>(FLT_MAX)) {
        lo = FLT_MAX;
    } else {
        float f = static_cast<float>(d);
        if (static_cast<double>(f) == d) return f;
        lo = static_cast<double>(f) > d ? std::nextafter(f, 0.0f) : f;
    }
    hi = lo == FLT_MAX ? std::ldexp(1.0, 128)
                       : static_cast<double>(std::nextafter(lo, static_cast<float>(INFINITY)));
    double mid = static_cast<double>(lo) + (hi - static_cast<double>(lo)) / 2;
    int side;
    if (d != mid) {
        side = d < mid ? -1 : 1;
    } else {
        side = compareSignificands(x, significandOfDouble(mid));
    }
    if (side == 0) {
        uint32_t bits;
        std::memcpy(&bits, &lo, sizeof bits);
        side = (bits & 1) == 0 ? -1 : 1;
    }
    if (side < 0) return lo;
    return lo == FLT_MAX ? static_cast<float>(INFINITY) : static_cast<float>(hi);
}

// Magnitude of the decimal [first, last) when std::from_chars reports it as
// out of the float32 range. Goes through the double conversion and decides
// the midpoint cases exactly; a value out of the double range too is zero or
// infinite by the position of its first significant digit.
float convertOutOfRange(const char* first, const char* last, const DecimalText& t) {
    Significand x = significandOf(t);
    if (x.digits.empty()) return 0.0f;
    double d = 0;
    auto r = std::from_chars(first, last, d, std::chars_format::general);
    if (r.ec != std::errc() || d == 0 || std::isinf(d)) {
        return x.lead < 0 ? 0.0f : static_cast<float>(INFINITY);
    }
    return roundViaDouble(d, x);
}

// 10^0 to 10^22: the powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^-0 to 10^-22, each the double nearest to it.
constexpr double kNearestPowersOfOneTenth[] = {1e-0,  1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                               1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                               1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};

}  // namespace

const char* scanInt(const char* p, const char* end, int64_t* value, bool* overflow, int* baseOut) {
    p = skipSpace(p, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (p < end && *p == '0') {
        if (end - p >= 3 && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2], 16) >= 0) {
            base = 16;
            p += 2;
        } else {
            base = 8;  // the 0 itself is the first octal digit
        }
    }
    const uint64_t limit = negative ? UINT64_C(0x8000000000000000) : UINT64_C(0x7FFFFFFFFFFFFFFF);
    uint64_t magnitude = 0;
    bool tooBig = false;
    const char* digitsBegin = p;
    for (int d; p < end && (d = digitValue(*p, base)) >= 0; ++p) {
        if (tooBig) continue;
        uint64_t ub = static_cast<uint64_t>(base);
        uint64_t ud = static_cast<uint64_t>(d);
        if (magnitude > (limit - ud) / ub)
            tooBig = true;
        else
            magnitude = magnitude * ub + ud;
    }
    if (p == digitsBegin) return nullptr;
    if (baseOut != nullptr) *baseOut = base;
    *overflow = tooBig;
    if (tooBig) {
        *value = negative ? INT64_MIN : INT64_MAX;
    } else if (negative) {
        *value = magnitude == UINT64_C(0x8000000000000000) ? INT64_MIN : -static_cast<int64_t>(magnitude);
    } else {
        *value = static_cast<int64_t>(magnitude);
    }
    return p;
}

const char* scanFloat(const char* p, const char* end, float* value) {
    p = skipSpace(p, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    DecimalText t;
    const char* first = p;  // the number without its sign
    t.intBegin = p;
    while (p < end && isDecimalDigit(*p)) ++p;
    t.intEnd = p;
    t.fracBegin = t.fracEnd = p;
    if (p < end && *p == '.') {
        ++p;
        t.fracBegin = p;
        while (p < end && isDecimalDigit(*p)) ++p;
        t.fracEnd = p;
    }
    if (t.intBegin == t.intEnd && t.fracBegin == t.fracEnd) return nullptr;
    t.exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool expNegative = false;
        if (q < end && (*q == '+' || *q == '-')) {
            expNegative = *q == '-';
            ++q;
        }
        if (q < end && isDecimalDigit(*q)) {
            const char* expBegin = q;
            while (q < end && isDecimalDigit(*q)) ++q;
            int64_t e = readExponentDigits(expBegin, q);
            t.exponent = expNegative ? -e : e;
            p = q;
        }
    }
    float magnitude = 0;
    auto r = std::from_chars(first, p, magnitude, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != p) magnitude = convertOutOfRange(first, p, t);
    *value = negative ? -magnitude : magnitude;
    return p;
}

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
const char* quickFloat(const char* p, const char* end, float* value) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    uint64_t w = 0;
    const char* digits = p;
    while (p < end && isDecimalDigit(*p)) w = w * 10 + static_cast<uint64_t>(*p++ - '0');
    ptrdiff_t count = p - digits;
    ptrdiff_t decimals = 0;
    if (p < end && *p == '.') {
        const char* fraction = ++p;
        while (p < end && isDecimalDigit(*p)) w = w * 10 + static_cast<uint64_t>(*p++ - '0');
        decimals = p - fraction;
        count += decimals;
    }
    // Nineteen digits cannot overflow w.
    if (count == 0 || count > 19 || w > (uint64_t{1} << 53) || decimals > 22) return nullptr;
    double d = static_cast<double>(w);
    if (decimals > 0) d *= kNearestPowersOfOneTenth[decimals];
    float f = 0.0f;
    if (d != 0) {
        if (!(d >= static_cast<double>(FLT_MIN) && d <= static_cast<double>(FLT_MAX))) return nullptr;
        // The 29 fraction bits below float32 precision, against one half.
        const uint64_t half = uint64_t{1} << 28, low = (uint64_t{1} << 29) - 1;
        uint64_t bits;
        memcpy(&bits, &d, sizeof bits);
        if ((bits & low) - (half - 4) <= 8) {
            d = static_cast<double>(w) / kExactPowersOfTen[decimals];
            memcpy(&bits, &d, sizeof bits);
            if ((bits & low) == half) return nullptr;
        }
        f = static_cast<float>(d);
    }
    *value = negative ? -f : f;
    return p;
}

}  // namespace tpe
