// The "%i" and "%f" scanners of the site file: extents, values, saturation,
// float32 rounding at the edges of the range and at midpoints, and random
// comparison against the C library's strtoll and strtof.
#include "input/scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// A text in a heap block of exactly its length, with no terminator, so that
// AddressSanitizer catches a scanner that reads at or past the end.
struct ExactBuffer {
    // An empty text skips the copy but still gets a block, so begin() equals end() and neither is
    // null. The scanner then meets a range of zero bytes rather than a null pointer.
    explicit ExactBuffer(const std::string& s) : size(s.size()), data(new char[s.size()]) {
        if (size != 0) std::memcpy(data.get(), s.data(), size);
    }
    const char* begin() const { return data.get(); }
    const char* end() const { return data.get() + size; }
    size_t size;
    std::unique_ptr<char[]> data;
};

// What one scanInt call gave. The value and overflow fields mean something when ok is true; on a
// refusal used stays -1 and the tests look no further than ok.
struct IntScan {
    bool ok;
    long used;
    int64_t value;
    bool overflow;
};

// The float counterpart of IntScan. It has no overflow flag because an out-of-range number shows
// in the value itself, as an infinity or a signed zero.
struct FloatScan {
    bool ok;
    long used;
    float value;
};

// Runs scanInt over the whole of s, with the end of the block as the end of the line, and turns
// the returned pointer into a count of characters.
IntScan scanIntText(const std::string& s) {
    ExactBuffer b(s);
    // The starting values are ones a small case does not expect: a scanner that reports success
    // without storing its results leaves 12345 and a raised overflow flag, and the comparison
    // fails.
    IntScan r{false, -1, 12345, true};
    const char* q = tpe::scanInt(b.begin(), b.end(), &r.value, &r.overflow);
    if (q != nullptr) {
        r.ok = true;
        // Counted from the start of the text, so leading blanks, the sign and any 0x prefix are
        // included: " 42" gives 3.
        r.used = q - b.begin();
    }
    return r;
}

// Same scheme as scanIntText: an exact block, a starting value that gives away a missing store,
// and the extent counted from the start of the text.
FloatScan scanFloatText(const std::string& s) {
    ExactBuffer b(s);
    FloatScan r{false, -1, 12345.0f};
    const char* q = tpe::scanFloat(b.begin(), b.end(), &r.value);
    if (q != nullptr) {
        r.ok = true;
        r.used = q - b.begin();
    }
    return r;
}

// Comparing bits rather than floats tells -0 from 0, which == treats as equal. Copying the bytes
// avoids reading a float through a pointer of another type.
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Inverse of bitsOf. For finite non-negative floats, consecutive patterns are consecutive values,
// so floatOfBits(1) is the smallest subnormal and adding 1 to a pattern steps to the next float.
float floatOfBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Hex form of a float for failure messages.
std::string hexOf(float f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a (0x%08x)", static_cast<double>(f), static_cast<unsigned>(bitsOf(f)));
    return buf;
}

// The exact decimal of the midpoint between the float lo and the next float
// up (2^128 above FLT_MAX), as "d.ddd...e+XX" without trailing zeros.
std::string midpointText(float lo) {
    // Above FLT_MAX nextafter gives infinity, which has no midpoint. The power 2^128, where the
    // next float would lie if the exponent went on, stands in and gives 2^128 - 2^103.
    double hi = lo == FLT_MAX ? std::ldexp(1.0, 128) : static_cast<double>(std::nextafter(lo, INFINITY));
    // Exact in double: a float32 midpoint needs one bit more than the 24 of a float, and even the
    // smallest, 2^-150, is well inside double's normal range.
    double mid = static_cast<double>(lo) + (hi - static_cast<double>(lo)) / 2;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.200e", mid);  // exact: every midpoint has < 200 digits
    std::string s(buf);
    size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    while (mant.back() == '0') mant.pop_back();
    return mant + s.substr(e);
}

// Moves a midpoint text just below itself (its last digit is never 0).
std::string justBelow(const std::string& mid, int nines) {
    size_t e = mid.find('e');
    std::string m = mid.substr(0, e);
    // The last digit drops by one and the nines fill the gap again: 1.5e+00 with two nines becomes
    // 1.499e+00. More nines bring the text closer to the midpoint, still below it.
    --m.back();
    return m + std::string(static_cast<size_t>(nines), '9') + mid.substr(e);
}

// Moves a midpoint text just above itself.
std::string justAbove(const std::string& mid, int zeros) {
    size_t e = mid.find('e');
    // The extra digits go before the exponent, so the scale is unchanged: 1.5e+00 with two zeros
    // becomes 1.5001e+00.
    return mid.substr(0, e) + std::string(static_cast<size_t>(zeros), '0') + "1" + mid.substr(e);
}

// The limits that scanInt must store when a number is beyond int64, by its sign, along with the
// overflow flag.
const int64_t kMax = INT64_MAX;
const int64_t kMin = INT64_MIN;

// Each row fixes three things apart from the value: whether anything converts, where reading
// stops, and whether the number saturated. A saturated number is still read through its last
// digit, so the 19 digits of 9223372036854775808 give used 19.
TEST(ScanInt, ExtentsValuesAndOverflow) {
    struct Case {
        const char* text;
        bool ok;
        long used;
        int64_t value;
        bool overflow;
    };
    const Case cases[] = {
        {"5", true, 1, 5, false},
        {"-5", true, 2, -5, false},
        {"+7", true, 2, 7, false},
        {"-0", true, 2, 0, false},
        {"12abc", true, 2, 12, false},
        {"1e5", true, 1, 1, false},
        {" \t\r\v\f42 ", true, 7, 42, false},
        // A leading 0 means octal, ending at the first non-octal digit.
        {"09 1.5", true, 1, 0, false},
        {"010", true, 3, 8, false},
        {"0777", true, 4, 511, false},
        {"0778", true, 3, 63, false},
        {"-017", true, 4, -15, false},
        {"00x1", true, 2, 0, false},
        // 0x needs a hex digit after it; otherwise the 0 alone is read.
        {"0x", true, 1, 0, false},
        {"0X", true, 1, 0, false},
        {"+0x", true, 2, 0, false},
        {"-0xg", true, 2, 0, false},
        {"0x-1", true, 1, 0, false},
        {"0X1A", true, 4, 26, false},
        {"0x1g", true, 3, 1, false},
        {"0xabcdefABCDEF", true, 14, 0xabcdefabcdefLL, false},
        {"-0x10", true, 5, -16, false},
        {"0xFFFFFFFF", true, 10, 4294967295LL, false},
        {"-2147483649", true, 11, -2147483649LL, false},
        // Edges of int64 in all three bases.
        {"9223372036854775807", true, 19, kMax, false},
        {"9223372036854775808", true, 19, kMax, true},
        {"-9223372036854775808", true, 20, kMin, false},
        {"-9223372036854775809", true, 20, kMin, true},
        {"18446744073709551616", true, 20, kMax, true},
        {"-99999999999999999999999", true, 24, kMin, true},
        {"0x7fffffffffffffff", true, 18, kMax, false},
        {"0x8000000000000000", true, 18, kMax, true},
        {"-0x8000000000000000", true, 19, kMin, false},
        {"-0x8000000000000001", true, 19, kMin, true},
        {"0x10000000000000000", true, 19, kMax, true},
        {"0777777777777777777777", true, 22, kMax, false},
        {"01000000000000000000000", true, 23, kMax, true},
        {"-01000000000000000000000", true, 24, kMin, false},
        // Nothing converts.
        {"", false, -1, 0, false},
        {" \t ", false, -1, 0, false},
        {"-", false, -1, 0, false},
        {"+", false, -1, 0, false},
        {"- 5", false, -1, 0, false},
        {"+-5", false, -1, 0, false},
        {"x", false, -1, 0, false},
        {"x12", false, -1, 0, false},
        {"abc", false, -1, 0, false},
        {".5", false, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("input \"") + c.text + "\"");
        IntScan r = scanIntText(c.text);
        // Fatal on purpose of order: if the two disagree on whether a number is there, the fields
        // compared below would be leftovers from scanIntText.
        ASSERT_EQ(r.ok, c.ok);
        // A refused text has no extent or value to check; the -1 and 0 in those rows are fillers.
        if (!c.ok) continue;
        EXPECT_EQ(r.used, c.used);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.overflow, c.overflow);
    }
}

// The digit count has no limit. Leading zeros must not count towards overflow, and digits after
// saturation must still be consumed, or the next field of the line would start in the middle of a
// number.
TEST(ScanInt, ArbitrarilyLongDigitStrings) {
    const std::string zeros(10000, '0');
    // The leading 0 makes this octal; reading ends at the blank, after 10000 zeros and the 5.
    IntScan r = scanIntText(zeros + "5 7");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.used, 10001);
    EXPECT_EQ(r.value, 5);  // octal, still 5
    EXPECT_FALSE(r.overflow);

    // The extent is 1 for the sign, 2 for the prefix, 10000 zeros and 2 digits, 10005 in all.
    r = scanIntText("-0x" + zeros + "ff");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.used, 10005);
    EXPECT_EQ(r.value, -255);
    EXPECT_FALSE(r.overflow);

    r = scanIntText("1" + zeros + "9");  // saturated early, read to the end
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.used, 10002);
    EXPECT_EQ(r.value, kMax);
    EXPECT_TRUE(r.overflow);

    // No leading 0, so these are decimal sevens. The sign decides which limit is stored, and it
    // adds one to the 5000 digits read.
    r = scanIntText("-" + std::string(5000, '7'));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.used, 5001);
    EXPECT_EQ(r.value, kMin);
    EXPECT_TRUE(r.overflow);
}

TEST(ScanInt, StopsAtTheGivenEnd) {
    // The digits go on in memory, but the line ends earlier.
    const char text[] = "123456 0x1f";
    int64_t v = 0;
    // Starts raised so that the check below proves the call clears the flag, not just that it
    // leaves it alone.
    bool o = true;
    EXPECT_EQ(tpe::scanInt(text, text + 3, &v, &o), text + 3);
    EXPECT_EQ(v, 123);
    EXPECT_FALSE(o);
    // "0x" cut before its digit: only the 0 is read.
    EXPECT_EQ(tpe::scanInt(text + 7, text + 9, &v, &o), text + 8);
    EXPECT_EQ(v, 0);
    // The range holds the single blank before 0x1f, so skipping blanks reaches the end and nothing
    // converts.
    EXPECT_EQ(tpe::scanInt(text + 6, text + 7, &v, &o), nullptr);
}

// Builds texts from optional blanks, sign, prefix, zeros and a run from one of four alphabets,
// then requires the same acceptance, extent, value and overflow as strtoll.
TEST(ScanInt, RandomAgainstStrtoll) {
    // A fixed seed: the engine's sequence is set by the C++ standard, so a failing input comes up
    // again on the next run.
    std::mt19937_64 rng(20240611);
    // Gives 0 to n - 1; n must be above 0, as it is the divisor.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    const char* const spaces = " \t\r\v\f";
    const char* const alphabets[] = {"0123456789", "01234567", "0123456789abcdefABCDEF",
                                     "0123456789abcdefxXgG+-. "};
    int failures = 0;
    // Stops after ten mismatches, so one broken rule does not flood the log with thousands of
    // inputs.
    for (int i = 0; i < 30000 && failures < 10; ++i) {
        std::string s;
        for (int k = pick(3); k > 0; --k) s += spaces[pick(5)];
        // Values 0 and 3 add no sign, so about half the texts are unsigned.
        int sign = pick(4);
        if (sign == 1) s += '-';
        if (sign == 2) s += '+';
        int prefix = pick(5);
        if (prefix == 1) s += '0';
        if (prefix == 2) s += "0x";
        if (prefix == 3) s += "0X";
        if (pick(6) == 0) s += std::string(static_cast<size_t>(pick(30)), '0');
        const char* alphabet = alphabets[pick(4)];
        size_t alen = std::strlen(alphabet);
        // Up to 21 characters usually, which straddles the 19 decimal digits of the int64 limits;
        // one text in ten may reach 59 and go far beyond them.
        int len = pick(10) == 0 ? pick(60) : pick(22);
        for (int k = 0; k < len; ++k) s += alphabet[rng() % alen];
        // Newer C libraries read 0b as a binary prefix; the site file does not.
        for (size_t k = 0; k + 1 < s.size(); ++k) {
            // The replacement keeps the length. After a lone 0 the c ends the number, and inside a
            // hexadecimal number it is a digit as b was.
            if (s[k] == '0' && (s[k + 1] == 'b' || s[k + 1] == 'B')) s[k + 1] = 'c';
        }

        // strtoll sets errno on overflow but does not clear it on success, so without this an
        // earlier ERANGE would mark every later text as overflowing.
        errno = 0;
        char* endp = nullptr;
        // Base 0 makes strtoll choose octal, decimal or hexadecimal from the prefix, as the site
        // file's scanner does. Out of range it returns the int64 limit of the number's sign, so
        // saturated values compare directly.
        long long ref = std::strtoll(s.c_str(), &endp, 0);
        bool refOverflow = errno == ERANGE;
        bool refOk = endp != s.c_str();

        IntScan r = scanIntText(s);
        // Agreeing that nothing converts is already a match; extent, value and flag are compared
        // when both sides read a number.
        bool same = r.ok == refOk;
        if (same && refOk) {
            same = r.used == endp - s.c_str() && r.value == ref && r.overflow == refOverflow;
        }
        if (!same) {
            ++failures;
            ADD_FAILURE() << "input \"" << s << "\": got ok=" << r.ok << " used=" << r.used
                          << " value=" << r.value << " overflow=" << r.overflow << "; strtoll ok=" << refOk
                          << " used=" << (endp - s.c_str()) << " value=" << ref
                          << " overflow=" << refOverflow;
        }
    }
}

// Mostly about where reading stops. An incomplete exponent is handed back whole: in 1e+ the extent
// is 1, leaving both the e and the sign unread.
TEST(ScanFloat, Extents) {
    struct Case {
        const char* text;
        bool ok;
        long used;
        float value;
    };
    const Case cases[] = {
        {"5", true, 1, 5.0f},
        {"5.", true, 2, 5.0f},
        {".5", true, 2, 0.5f},
        {"5.25", true, 4, 5.25f},
        {"-5", true, 2, -5.0f},
        {"+7", true, 2, 7.0f},
        {"-.5e1", true, 5, -5.0f},
        {"+.25E+1", true, 7, 2.5f},
        {"1.5.5", true, 3, 1.5f},
        {"09 1.5", true, 2, 9.0f},
        {"007.5", true, 5, 7.5f},
        {"2e5", true, 3, 200000.0f},
        {"2E-3", true, 4, 0.002f},
        {"2e05x", true, 4, 200000.0f},
        {"5.e1", true, 4, 50.0f},
        {"1e5e5", true, 3, 100000.0f},
        {"1.5e3.2", true, 5, 1500.0f},
        // The exponent counts only with a digit after the e and its sign.
        {"1e", true, 1, 1.0f},
        {"2e", true, 1, 2.0f},
        {"1e+", true, 1, 1.0f},
        {"2e+", true, 1, 2.0f},
        {"1E-", true, 1, 1.0f},
        {"1e-x", true, 1, 1.0f},
        {"1e 5", true, 1, 1.0f},
        {"1.e", true, 2, 1.0f},
        // Decimal only: no hexadecimal and no words.
        {"0x1p3", true, 1, 0.0f},
        {"0X10", true, 1, 0.0f},
        {" \t\r\v\f-1.25 ", true, 10, -1.25f},
        {"", false, -1, 0.0f},
        {"  ", false, -1, 0.0f},
        {".", false, -1, 0.0f},
        {"-.", false, -1, 0.0f},
        {"+", false, -1, 0.0f},
        {"-", false, -1, 0.0f},
        {"- 5", false, -1, 0.0f},
        {"+-5", false, -1, 0.0f},
        {".e5", false, -1, 0.0f},
        {"e5", false, -1, 0.0f},
        {"nan", false, -1, 0.0f},
        {"-inf", false, -1, 0.0f},
        {"infinity", false, -1, 0.0f},
        {"INF", false, -1, 0.0f},
        {"x1", false, -1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("input \"") + c.text + "\"");
        FloatScan r = scanFloatText(c.text);
        ASSERT_EQ(r.ok, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(r.used, c.used);
        // Bits, not ==, so the sign of a zero counts; the hex form in the message shows a
        // difference of one unit that a short decimal would hide.
        EXPECT_EQ(bitsOf(r.value), bitsOf(c.value)) << hexOf(r.value);
    }
}

// Rounding at both ends of float32. 2^-150 is about 7.006e-46, so 7e-46 falls to 0 and 7.1e-46
// rises to 2^-149; at the top, the midpoint after FLT_MAX is the first value to become infinity.
// Huge exponents must neither wrap nor turn a zero into something else, and the sign survives in
// each result.
TEST(ScanFloat, EdgesOfTheRange) {
    const float inf = INFINITY;
    const float tiny = floatOfBits(1);                 // 2^-149
    const std::string mid0 = midpointText(0.0f);       // 2^-150
    const std::string midTop = midpointText(FLT_MAX);  // 2^128 - 2^103
    struct Case {
        std::string text;
        float value;
    };
    const Case cases[] = {
        {"1e39", inf},
        {"-1e39", -inf},
        {"1e99999999999999999999999", inf},
        {"-0.0001e+99999999999", -inf},
        {"1e-50", 0.0f},
        {"-1e-60", -0.0f},
        {"-0", -0.0f},
        {"0e999999", 0.0f},
        {"-0.000e-7", -0.0f},
        {"1e-99999999999999999999", 0.0f},
        {"-1000e-99999999999", -0.0f},
        {"1.4e-45", tiny},
        {"-1.4e-45", -tiny},
        {"1e-45", tiny},
        {"7.1e-46", tiny},
        {"7e-46", 0.0f},
        {"1.17549435e-38", FLT_MIN},
        {"1.1754942e-38", floatOfBits(0x007fffff)},  // the largest subnormal
        {"3.4028235e38", FLT_MAX},
        {"3.4028236e38", inf},
        {"-3.4028236e38", -inf},
        {"340282356779733661637539395458142568447", FLT_MAX},
        {"340282356779733661637539395458142568448", inf},  // midpoint: ties to even
        {"340282356779733661637539395458142568448.0000000001", inf},
        {midTop, inf},
        {justBelow(midTop, 40), FLT_MAX},
        {"-" + midTop, -inf},
        // The midpoint between 0 and 2^-149 ties to 0; anything above it is 2^-149.
        {mid0, 0.0f},
        {"-" + mid0, -0.0f},
        {justBelow(mid0, 30), 0.0f},
        {justAbove(mid0, 30), tiny},
        {"-" + justAbove(mid0, 30), -tiny},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input \"" + c.text + "\"");
        FloatScan r = scanFloatText(c.text);
        ASSERT_TRUE(r.ok);
        // The whole text is consumed even when the value saturates or vanishes.
        EXPECT_EQ(r.used, static_cast<long>(c.text.size()));
        EXPECT_EQ(bitsOf(r.value), bitsOf(c.value)) << hexOf(r.value) << " vs " << hexOf(c.value);
        // Holds the table itself to the C library, so a wrong expected value shows up as well as a
        // wrong scan.
        EXPECT_EQ(bitsOf(r.value), bitsOf(std::strtof(c.text.c_str(), nullptr)));
    }
}

TEST(ScanFloat, RoundsDirectlyNotThroughDouble) {
    // Each text lies just off a float32 midpoint, close enough that its
    // double is the midpoint itself; the double would then tie to the even
    // neighbour, which is on the wrong side.
    struct Case {
        std::string text;
        float value;
    };
    const float one = 1.0f;
    // First row: the text is 1e-32 above 1 + 2^-24, far less than double can resolve there, so the
    // double is the midpoint and ties down to 1, while the right answer is the next float up. The
    // second row mirrors it from just below 1 + 3 * 2^-24, where the tie would go up. The others
    // repeat this among subnormals, near FLT_MAX and at the smallest normal.
    const Case cases[] = {
        {"1.00000005960464477539062500000001", std::nextafter(one, 2.0f)},
        {"1.00000017881393432617187499999999", std::nextafter(one, 2.0f)},
        {justBelow(midpointText(floatOfBits(1)), 25), floatOfBits(1)},  // subnormal
        {justAbove(midpointText(floatOfBits(2)), 25), floatOfBits(3)},
        {justBelow(midpointText(floatOfBits(0x7f7ffffd)), 25), floatOfBits(0x7f7ffffd)},
        {justAbove(midpointText(floatOfBits(0x00800000)), 25), floatOfBits(0x00800001)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input \"" + c.text + "\"");
        float viaDouble = static_cast<float>(std::strtod(c.text.c_str(), nullptr));
        // Checks that the row does its job: if going through double gave the right float too,
        // passing would prove nothing about direct rounding.
        ASSERT_NE(bitsOf(viaDouble), bitsOf(c.value)) << "not a double-rounding case";
        FloatScan r = scanFloatText(c.text);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(bitsOf(r.value), bitsOf(c.value)) << hexOf(r.value);
        // Rounding to nearest with ties to even is symmetric about zero, so the negated text must
        // give the negated float.
        FloatScan n = scanFloatText("-" + c.text);
        EXPECT_EQ(bitsOf(n.value), bitsOf(-c.value)) << hexOf(n.value);
    }
}

// Digits thousands of places out still count, and the exponent must be weighed against the digit
// count before deciding on overflow or underflow: a 1 with 5000 zeros and e-5000 is exactly 1, and
// 15 after 5000 decimal zeros with e5001 is 1.5.
TEST(ScanFloat, LongDigitStrings) {
    const std::string zeros(5000, '0');
    const std::string half = "1.000000059604644775390625";  // 1 + 2^-24, a midpoint
    const float above1 = std::nextafter(1.0f, 2.0f);
    struct Case {
        std::string text;
        float value;
    };
    const Case cases[] = {
        {half + zeros, 1.0f},
        {half + zeros + "1", above1},
        {half + zeros + "1e0", above1},
        {"0.000000059604644775390625" + zeros + "1e7", 0.59604645f},
        {zeros + "1" + zeros + "e-5000", 1.0f},
        {"0." + zeros + "15e5001", 1.5f},
        {"1" + zeros + "e-5038", 1e-38f},
        {"-" + zeros + "." + zeros + "e99999", -0.0f},
        {"1" + zeros, INFINITY},
        {"0." + zeros + "1", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input of " + std::to_string(c.text.size()) + " characters");
        // The added field makes the scanner stop at the blank rather than at the end of the block;
        // used must still equal the length without it.
        FloatScan r = scanFloatText(c.text + " 1");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.used, static_cast<long>(c.text.size()));
        EXPECT_EQ(bitsOf(r.value), bitsOf(c.value)) << hexOf(r.value);
        EXPECT_EQ(bitsOf(r.value), bitsOf(std::strtof(c.text.c_str(), nullptr)));
    }
}

TEST(ScanFloat, StopsAtTheGivenEnd) {
    // Unlike ExactBuffer, this array goes on past the ends given below, so a scanner that ignored
    // its end would read more digits and return a different pointer or value.
    const char text[] = "1.5e3 125";
    float v = 0;
    EXPECT_EQ(tpe::scanFloat(text, text + 4, &v), text + 3);  // "1.5e": e unread
    EXPECT_EQ(v, 1.5f);
    EXPECT_EQ(tpe::scanFloat(text, text + 2, &v), text + 2);  // "1."
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(tpe::scanFloat(text + 6, text + 8, &v), text + 8);  // "12"
    EXPECT_EQ(v, 12.0f);
    EXPECT_EQ(tpe::scanFloat(text + 1, text + 2, &v), nullptr);  // "."
}

// One random decimal text of varied shape for the strtof comparison.
std::string randomDecimal(std::mt19937_64& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    auto digits = [&](int n) {
        std::string d;
        for (int k = 0; k < n; ++k) d += static_cast<char>('0' + pick(10));
        return d;
    };
    // The text is built left to right and must stay free of x, inf and nan: strtof accepts
    // hexadecimal and those words, the scanner refuses them, and the comparison would report false
    // failures.
    std::string s;
    for (int k = pick(3); k > 0; --k) s += " \t\r\v\f"[pick(5)];
    int sign = pick(3);
    if (sign == 1) s += '-';
    if (sign == 2) s += '+';

    // Shapes 0 and 1 get a quarter of the texts each; 2 and 3 both lead to the free-form branch,
    // which gets half.
    int shape = pick(4);
    if (shape == 0) {
        // A random float32 printed with a random number of digits.
        float f;
        // The mask clears the sign bit, since a sign may already be written. Patterns with all
        // exponent bits set are infinities or NaNs, which would print as words, so they are drawn
        // again.
        do f = floatOfBits(static_cast<uint32_t>(rng()) & 0x7fffffffu);
        while (!std::isfinite(f));
        char buf[128];
        // Nine significant digits identify a float32, so the range 0 to 11 yields both texts that
        // return the same float and shorter ones that round to another.
        int prec = pick(12);
        std::snprintf(buf, sizeof buf, pick(2) ? "%.*e" : "%.*g", prec, static_cast<double>(f));
        s += buf;
    } else if (shape == 1) {
        // Just below, at or just above the midpoint after a random float32.
        uint32_t bits;
        // Case 1 spans the border of subnormal and normal, from 50 patterns below 0x00800000 to 49
        // above it; case 2 takes the last hundred finite floats, FLT_MAX included; 3 and 4 take
        // any finite one. None reaches 0x7f800000, so midpointText gets a finite value.
        int where = pick(5);
        if (where == 0)
            bits = static_cast<uint32_t>(pick(0x00800000));  // subnormal
        else if (where == 1)
            bits = 0x00800000u - 50u + static_cast<uint32_t>(pick(100));
        else if (where == 2)
            bits = 0x7f7fffffu - static_cast<uint32_t>(pick(100));
        else
            bits = static_cast<uint32_t>(pick(0x7f800000));
        std::string mid = midpointText(floatOfBits(bits));
        int side = pick(3);
        if (side == 0)
            s += justBelow(mid, 1 + pick(30));
        else if (side == 1)
            s += mid;
        else
            s += justAbove(mid, pick(30));
    } else {
        // Free-form digits, fraction and exponent across the whole range.
        int intLen = pick(8) == 0 ? pick(300) : pick(12);
        int fracLen = pick(8) == 0 ? pick(300) : pick(12);
        if (pick(5) == 0) s += std::string(static_cast<size_t>(pick(40)), '0');
        s += digits(intLen);
        if (pick(3) != 0) {
            s += '.';
            if (pick(5) == 0) s += std::string(static_cast<size_t>(pick(40)), '0');
            s += digits(fracLen);
        }
        // Seven in ten get a full exponent, one in ten an e with no digits after it, and the rest
        // none.
        int ex = pick(10);
        if (ex < 7) {
            s += pick(2) ? 'e' : 'E';
            int range = pick(8) == 0 ? 460 : 60;
            // Taking intLen off offsets the size of the integer part, keeping the number within
            // about 10^-range to 10^range. With 10 integer digits and range 60 the exponent runs
            // from -70 to 50, which covers float32 and overshoots it at both ends.
            int value = pick(2 * range + 1) - range - intLen;
            if (value < 0)
                s += '-';
            else if (pick(2))
                s += '+';
            if (pick(4) == 0) s += std::string(static_cast<size_t>(pick(4)), '0');
            // The minus is already written, and zeros may follow it, so the magnitude alone goes
            // here: -7 can come out as -007.
            s += std::to_string(value < 0 ? -value : value);
        } else if (ex == 7) {
            s += "eE"[pick(2)];
            if (pick(2)) s += "+-"[pick(2)];
        }
    }
    // Some tails join the number and some do not: a point after 5 is read, after 1.5 it is left.
    // The pick below must match the number of entries, nine.
    const char* const tails[] = {"", " 7", ".", "e", "E+", "-", "+", ".5", "a"};
    s += tails[pick(9)];
    return s;
}

TEST(ScanFloat, RandomAgainstStrtof) {
    // strtof is the reference in the "C" locale, which a program starts in.
    ASSERT_STREQ(std::localeconv()->decimal_point, ".");
    std::mt19937_64 rng(7700417);
    int failures = 0;
    for (int i = 0; i < 40000 && failures < 10; ++i) {
        std::string s = randomDecimal(rng);
        char* endp = nullptr;
        float ref = std::strtof(s.c_str(), &endp);
        bool refOk = endp != s.c_str();
        FloatScan r = scanFloatText(s);
        bool same = r.ok == refOk;
        // No errno is needed here: strtof's overflow and underflow show in the returned bits,
        // including the sign of a zero.
        if (same && refOk) same = r.used == endp - s.c_str() && bitsOf(r.value) == bitsOf(ref);
        if (!same) {
            ++failures;
            ADD_FAILURE() << "input \"" << s << "\": got ok=" << r.ok << " used=" << r.used << " "
                          << hexOf(r.value) << "; strtof ok=" << refOk << " used=" << (endp - s.c_str())
                          << " " << hexOf(ref);
        }
    }
}

}  // namespace
