// formatFixed6 and formatInt against the C library's "%f" and "%d".
#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "output/format.h"

namespace {

// One heap buffer of exactly the documented size, so that AddressSanitizer
// sees any write past kFixed6Max.
char* fixedBuffer() {
    // The array is allocated on the first call and reused by every later one, so each formatted
    // text overwrites the one before and must be copied out first.
    static std::unique_ptr<char[]> buf(new char[tpe::kFixed6Max]);
    return buf.get();
}

std::string ours(double v) {
    char* b = fixedBuffer();
    // The end pointer fixes the length of the copy, so no terminating zero is relied on and bytes
    // left from a longer earlier result stay out of the string.
    char* end = tpe::formatFixed6(b, v);
    return std::string(b, end);
}

std::string reference(double v) {
    // DBL_MAX prints 309 integer digits, a point and six decimals; with a sign and the terminator
    // that makes 318 bytes, so nothing is cut off and n is the true length.
    char b[400];
    int n = std::snprintf(b, sizeof b, "%f", v);
    return std::string(b, n);
}

std::string bitsOf(double v) {
    uint64_t u;
    // Copying the bytes keeps the sign of zero and the payload of a NaN, which a decimal print of
    // the value could lose.
    std::memcpy(&u, &v, sizeof u);
    char b[40];
    std::snprintf(b, sizeof b, "0x%016" PRIx64, u);
    return b;
}

double fromBits(uint64_t u) {
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Compares one value; reports it with its bit pattern. Returns true on a match.
bool matches(double v) {
    // The texts are compared, not the numbers, so "-0.000000" against "0.000000" is a mismatch and
    // a NaN can match, though it never equals itself.
    std::string got = ours(v), want = reference(v);
    if (got == want) return true;
    ADD_FAILURE() << "value " << bitsOf(v) << ": got \"" << got << "\", want \"" << want << "\"";
    return false;
}

// Runs matches() over values, giving up after a few failures.
void expectAllMatch(const std::vector<double>& values) {
    // Only mismatches raise the count, since && skips the increment after a match; the tenth one
    // ends the run, which keeps a broken formatter from flooding the log.
    int failures = 0;
    for (double v : values)
        if (!matches(v) && ++failures >= 10) return;
}

// v with its two neighbours on each side, and the negatives of all five.
void addWithNeighbours(std::vector<double>& out, double v) {
    double lo = v, hi = v;
    // Each pass moves one representable double further out on both sides. From DBL_MAX the upper
    // neighbour is infinity and stays there; from 0 the neighbours are the smallest subnormals.
    for (int i = 0; i < 2; ++i) {
        lo = std::nextafter(lo, -INFINITY);
        hi = std::nextafter(hi, INFINITY);
        out.push_back(lo);
        out.push_back(hi);
    }
    out.push_back(v);
    // The size is taken before the negatives go in, so the loop covers just the five values added
    // above and does not chase its own output; one call adds ten values.
    size_t n = out.size();
    for (size_t i = n - 5; i < n; ++i) out.push_back(-out[i]);
}

TEST(FormatFixed6, KnownResults) {
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0.000000"},
        {-0.0, "-0.000000"},
        {-1e-9, "-0.000000"},
        {-4.9e-7, "-0.000000"},
        {1.0, "1.000000"},
        {-1.5, "-1.500000"},
        {0.0078125, "0.007812"},  // 7812.5 millionths exactly: to even, down
        {0.0234375, "0.023438"},  // 23437.5 exactly: to even, up
        {-0.0078125, "-0.007812"},
        {1e15 + 0.5, "1000000000000000.500000"},
        {123456.7890625, "123456.789062"},  // exact tie at the sixth decimal
        {0.1, "0.100000"},
        {0.0000005, "0.000000"},  // the double is just below 5e-7
        {0.0000015, "0.000002"},  // the double is just above 1.5e-6
        {2147483648.0, "2147483648.000000"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0), "-nan"},
    };
    // The expected texts are literals, so this test still holds the formatter to fixed results if
    // the C library's own output differs.
    for (const Case& c : cases) EXPECT_EQ(ours(c.v), c.text) << bitsOf(c.v);
}

TEST(FormatFixed6, EdgeValuesMatchPrintf) {
    std::vector<double> values;
    const double edges[] = {0.0,
                            0.5e-6,
                            1.5e-6,
                            2.5e-6,
                            4.5e-6,
                            0.5,
                            0.999999,
                            0.9999995,
                            0.99999949999999,
                            9.9999995,
                            99999.9999995,
                            1.0,
                            DBL_MIN,
                            DBL_MIN / 2,
                            DBL_TRUE_MIN,
                            DBL_MAX,
                            1e308,
                            std::ldexp(1.0, 44),  // first value past the exact integer path
                            std::ldexp(1.0, 53),
                            std::ldexp(1.0, 64),
                            std::ldexp(1.0, -20),  // around the shortest shift that can round up
                            std::ldexp(1.0, -21),
                            std::ldexp(1.0, -22),
                            static_cast<double>(FLT_MAX),
                            static_cast<double>(FLT_MIN),
                            static_cast<double>(FLT_TRUE_MIN),
                            static_cast<double>(0.1f),
                            static_cast<double>(1234.5678f),
                            static_cast<double>(-9999.999f),
                            static_cast<double>(16777215.0f),
                            4294967295.0,
                            4294967296.0,
                            1e13 + 0.75,
                            17592186044415.5};
    for (double v : edges) addWithNeighbours(values, v);
    expectAllMatch(values);
}

TEST(FormatFixed6, PowersOfTenAndTwoMatchPrintf) {
    std::vector<double> values;
    // The range runs past both ends of double: 1e-325 reads as 0 and 5e308 as infinity, so
    // underflow and overflow are covered too.
    for (int k = -325; k <= 308; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "1e%d", k);
        addWithNeighbours(values, std::strtod(text, nullptr));
        // Halfway points of the sixth decimal at each scale.
        std::snprintf(text, sizeof text, "5e%d", k);
        addWithNeighbours(values, std::strtod(text, nullptr));
    }
    // 2^-1074 is the smallest subnormal and 2^1023 the largest finite power of two, so every
    // binary exponent is visited.
    for (int k = -1074; k <= 1023; ++k) addWithNeighbours(values, std::ldexp(1.0, k));
    expectAllMatch(values);
}

// Exact ties of the sixth decimal are the odd multiples of 2^-7; both
// rounding directions and the values just beside them.
TEST(FormatFixed6, ExactTiesRoundToEven) {
    std::mt19937_64 rng(7);
    std::vector<double> values;
    for (int bitsWide = 1; bitsWide <= 53; ++bitsWide) {
        for (int i = 0; i < 200; ++i) {
            // The shift leaves bitsWide random bits; setting the lowest makes a odd and setting
            // the highest makes it exactly that wide. Width 3 gives 5 or 7, and 5/128 = 0.0390625
            // is 39062.5 millionths, a tie that goes to the even 39062. Up to 53 bits the cast to
            // double is exact, so no tie is lost.
            uint64_t a = (rng() >> (64 - bitsWide)) | 1 | (uint64_t{1} << (bitsWide - 1));
            addWithNeighbours(values, std::ldexp(static_cast<double>(a), -7));
        }
    }
    expectAllMatch(values);
}

TEST(FormatFixed6, RandomBitPatternsMatchPrintf) {
    std::mt19937_64 rng(20240611);
    std::vector<double> values;
    // Raw bit patterns spread evenly over the exponents, so huge, tiny, subnormal, infinite and
    // NaN values all can turn up.
    for (int i = 0; i < 300000; ++i) values.push_back(fromBits(rng()));
    // Exponents that land in the exact integer path, with random mantissas.
    for (int i = 0; i < 700000; ++i) {
        uint64_t u = rng();
        // The remainder is 0 to 77, so the biased exponent is 990 to 1067; less the bias of 1023
        // that is -33 to 44.
        uint64_t biased = 990 + (u >> 53) % 78;  // 2^-33 .. 2^44
        // The mask keeps the sign and the 52 mantissa bits and clears the exponent field, so the
        // chosen exponent can be put in with a plain or.
        values.push_back(fromBits((u & 0x800fffffffffffffull) | (biased << 52)));
    }
    expectAllMatch(values);
}

TEST(FormatFixed6, RandomFloat32ValuesMatchPrintf) {
    std::mt19937 rng(11);
    std::vector<double> values;
    for (int i = 0; i < 600000; ++i) {
        uint32_t u = static_cast<uint32_t>(rng());
        float f;
        std::memcpy(&f, &u, sizeof f);
        values.push_back(static_cast<double>(f));
    }
    // Random float patterns seldom have everyday magnitudes, so a second batch is drawn evenly
    // from -10000 to 10000.
    std::uniform_real_distribution<float> coord(-1e4f, 1e4f);
    for (int i = 0; i < 600000; ++i) values.push_back(static_cast<double>(coord(rng)));
    expectAllMatch(values);
}

TEST(FormatFixed6, RandomCoordinatesMatchPrintf) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> wide(-1e7, 1e7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> values;
    for (int i = 0; i < 600000; ++i) values.push_back(wide(rng));
    for (int i = 0; i < 300000; ++i) values.push_back(unit(rng));
    // Differences and midpoints of float32 coordinates, as line arithmetic
    // produces them.
    std::uniform_real_distribution<float> coord(-1e4f, 1e4f);
    for (int i = 0; i < 300000; ++i) {
        // The floats are widened before the arithmetic, so the result below is computed in double
        // and can carry bits that no float32 holds.
        double a = coord(rng), b = coord(rng), c = coord(rng);
        values.push_back((a + b) / 2 - c * (a - b) / 3);
    }
    expectAllMatch(values);
}

std::string intOurs(int32_t v) {
    char b[tpe::kIntMax];
    // The buffer has exactly kIntMax bytes, so the longest text, that of INT32_MIN, has to fit in
    // it.
    return std::string(b, tpe::formatInt(b, v));
}

std::string intReference(int32_t v) {
    char b[32];
    int n = std::snprintf(b, sizeof b, "%d", static_cast<int>(v));
    return std::string(b, n);
}

TEST(FormatInt, MatchesPrintf) {
    std::vector<int32_t> values = {
        0,     1,      -1,        9,          10,          -10,       99,        100,
        12345, -67890, 999999999, 1000000000, -1000000000, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    // Values around each power of ten are where the digit count changes, such as 99, 100 and 101.
    // The counter is 64 bits wide because the last step takes p to 10^10, beyond int32_t.
    for (int64_t p = 1; p <= 1000000000; p *= 10)
        for (int64_t d : {-1, 0, 1}) {
            values.push_back(static_cast<int32_t>(p + d));
            values.push_back(static_cast<int32_t>(-(p + d)));
        }
    std::mt19937 rng(5);
    for (int i = 0; i < 200000; ++i) values.push_back(static_cast<int32_t>(rng()));
    // The remainder is cast to signed before the subtraction; in unsigned arithmetic a small one
    // would wrap instead of going negative. The result lies in -10000 to 10000.
    for (int i = 0; i < 200000; ++i) values.push_back(static_cast<int32_t>(rng() % 20001) - 10000);
    int failures = 0;
    for (int32_t v : values) {
        std::string got = intOurs(v), want = intReference(v);
        EXPECT_EQ(got, want);
        if (got != want && ++failures >= 10) break;
    }
    // INT32_MIN has no positive counterpart in int32_t, so it is also checked against a literal,
    // apart from the C library.
    EXPECT_EQ(intOurs(INT32_MIN), "-2147483648");
}

}  // namespace
