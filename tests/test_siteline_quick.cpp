// The site-line scanner's quick path for plain lines must give exactly what
// the general scanners give, for every line: the same verdict, the same id
// and bit for bit the same coordinates. The reference below composes the
// general scanners as " %i %f %f"; the lines are random plain ones, lines at
// and near the float32 halfway points, and lines just outside the plain
// form (octal and hex ids, exponents, signs, junk, long digit strings).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input/scan.h"
#include "input/sitefile.h"

namespace {

// " %i %f %f" through the general scanners alone.
int referenceScan(const char* p, const char* end, tpe::SiteLine* out) {
    p = tpe::skipSpace(p, end);
    if (p == end) return tpe::LineBlank;
    int64_t id;
    bool overflow;
    p = tpe::scanInt(p, end, &id, &overflow);
    if (p == nullptr) return tpe::LineNoId;
    if (overflow || id < INT32_MIN || id > INT32_MAX) return tpe::LineIdRange;
    p = tpe::scanFloat(p, end, &out->x);
    if (p == nullptr) return tpe::LineNoX;
    p = tpe::scanFloat(p, end, &out->y);
    if (p == nullptr) return tpe::LineNoY;
    if (!std::isfinite(out->x) || !std::isfinite(out->y)) return tpe::LineNotFinite;
    out->id = static_cast<int32_t>(id);
    return tpe::LineOk;
}

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Scans line both ways and compares; returns false (after a failure
// message) when they differ.
bool sameScan(const std::string& line) {
    tpe::SiteLine got{}, want{};
    const char* b = line.data();
    const char* e = b + line.size();
    int g = tpe::scanSiteLine(b, e, &got);
    int w = referenceScan(b, e, &want);
    EXPECT_EQ(g, w) << "line \"" << line << "\"";
    if (g != w) return false;
    if (g != tpe::LineOk) return true;
    EXPECT_EQ(got.id, want.id) << "line \"" << line << "\"";
    EXPECT_EQ(bitsOf(got.x), bitsOf(want.x)) << "line \"" << line << "\": " << got.x << " vs " << want.x;
    EXPECT_EQ(bitsOf(got.y), bitsOf(want.y)) << "line \"" << line << "\": " << got.y << " vs " << want.y;
    return got.id == want.id && bitsOf(got.x) == bitsOf(want.x) && bitsOf(got.y) == bitsOf(want.y);
}

std::string printed(const char* format, double v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

TEST(SiteLineQuick, HandPickedLinesMatchTheGeneralScanners) {
    const char* lines[] = {
        "1 2 3",
        "  7\t0.5\t-0.25",
        "+12 +3.5 -4.",
        "-5 .5 -.5",
        "1 0 -0",
        "3 -0.0 0.000",
        "42 2102.615 2606.586\r",
        "9 1e3 4",
        "9 1E-3 4",
        "9 1e 4",
        "9 4 1e+",
        "9 4 5e2",
        "010 1 2",
        "0x1A 1 2",
        "09 1.5 2.5",
        "0 1 2",
        "-0 1 2",
        "00 1 2",
        "1234567890 1 2",
        "123456789 1 2",
        "2147483648 1 2",
        "-2147483648 1 2",
        "1 16777217 2",
        "1 16777217.0000001 2",
        "1 16777219 2",
        "1 8388608.5 1",
        "1 8388609.5 1",
        "1 33554434 1",
        "1 33554438 1",
        "1 9007199254740993 1",
        "1 9007199254740992 1",
        "1 0.1 0.2",
        "1 0.30000001192092896 1",
        "1 3.4028235e38 1",
        "1 340282350000000000000000000000000000000 1",
        "1 340282356779733661637539395458142568448 1",
        "1 1.17549435e-38 1",
        "1 0.0000000000000000000000000000000000000117549435 1",
        "1 0.00000000000000000000001 1",
        "1 0.0000000000000000000001 1",
        "1 1234567890123456789 1",
        "1 12345678901234567890 1",
        "1 1.2.3 4",
        "1 2 3.4.5",
        "1 2 3abc",
        "1 2 3 trailing words",
        "1 2",
        "1",
        "",
        "   ",
        "\t\r",
        "a 1 2",
        "1 a 2",
        "1 2 a",
        "1,2,3",
        "1 - 2",
        "1 + 2 3",
        "1 . 2",
        "1 2 .",
        "5 1.5\t\t\t2.5   ",
        "7 2.5e",
        "7 2.5 3.5e7",
        "1 2 3\v",
        "1 2 3\f",
        "1\t2\r3",
        "12.5 3 4",
        "12a 3 4",
        "1 0x10 2",
        "1 inf 2",
        "1 nan 2",
        "1 1e39 2",
        "1 2 -1e39",
    };
    for (const char* l : lines) sameScan(l);
}

TEST(SiteLineQuick, RandomPlainLinesMatchTheGeneralScanners) {
    std::mt19937_64 rng(20261222);
    std::uniform_real_distribution<double> coord(-20000.0, 20000.0);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int32_t> id(-999999999, 999999999);
    const char* formats[] = {"%.0f", "%.1f",  "%.3f",  "%.6f",  "%.9g",
                             "%.7g", "%.12g", "%.15g", "%.17g", "%.20f"};
    long lines = 0;
    for (int i = 0; i < 300000; ++i) {
        double x = coord(rng), y = coord(rng);
        if (pick(rng) == 0) x = std::ldexp(x, pick(rng) * 10 - 45);
        if (pick(rng) == 0) y = std::trunc(y);
        std::string line = std::to_string(id(rng)) + (pick(rng) < 5 ? " " : "\t") +
                           printed(formats[pick(rng)], x) + " " + printed(formats[pick(rng)], y);
        if (pick(rng) == 0) line += "\r";
        if (!sameScan(line)) return;
        ++lines;
    }
    EXPECT_EQ(lines, 300000);
}

// Every digit count and decimal count the quick path takes: w from 1 to
// 2^53 with the point at every place.
TEST(SiteLineQuick, AllDigitAndDecimalCountsMatchTheGeneralScanners) {
    std::mt19937_64 rng(11);
    long lines = 0;
    for (int i = 0; i < 200000; ++i) {
        int bits = 1 + static_cast<int>(rng() % 53);
        uint64_t w = (rng() >> (64 - bits)) | 1;
        std::string digits = std::to_string(w);
        size_t k = static_cast<size_t>(rng() % 23);
        while (digits.size() <= k) digits.insert(digits.begin(), '0');
        std::string num =
            digits.substr(0, digits.size() - k) + (k ? "." + digits.substr(digits.size() - k) : "");
        if (rng() % 2) num = "-" + num;
        if (!sameScan("5 " + num + " " + num)) return;
        ++lines;
    }
    EXPECT_EQ(lines, 200000);
}

// Decimal strings at, just below and just above the points halfway between
// two adjacent float32 values: the cases a rounding through double can get
// wrong, and the ones ties-to-even decides.
TEST(SiteLineQuick, HalfwayPointsMatchTheGeneralScanners) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> exponent(-30, 60);
    std::uniform_int_distribution<uint32_t> mantissa(0, (1u << 23) - 1);
    int checked = 0;
    for (int i = 0; i < 100000; ++i) {
        float lo = std::ldexp(static_cast<float>((1u << 23) | mantissa(rng)), exponent(rng) - 23);
        float hi = std::nextafter(lo, FLT_MAX);
        if (!std::isfinite(hi)) continue;
        double mid = (static_cast<double>(lo) + static_cast<double>(hi)) / 2;  // exact
        for (const char* f : {"%.17g", "%.16g", "%.15g", "%.12f", "%.25f", "%.40f"}) {
            std::string num = printed(f, mid);
            if (!sameScan("1 " + num + " " + num)) return;
            ++checked;
        }
        // Exactly halfway, written out in full when it is short.
        char exact[200];
        std::snprintf(exact, sizeof exact, "%.80f", mid);
        std::string s = exact;
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
        if (!sameScan("2 " + s + " 1")) return;
        if (!sameScan("3 " + s + "1 1")) return;  // just above halfway
        ++checked;
    }
    EXPECT_GT(checked, 500000);
}

}  // namespace

namespace {

// The fields a host's warnings read: where the scan found the id, x and y,
// and the base of the id, on the quick path and on the general one alike.
TEST(SiteLineFields, TellWhereEachFieldLiesAndTheIdsBase) {
    struct Case {
        const char* line;
        int fault;
        const char* id;  // the field texts, "" for a field not reached
        int base;
        const char* x;
        const char* y;
    };
    const Case cases[] = {
        {"  12 3.5 -4", tpe::LineOk, "12", 10, "3.5", "-4"},    // quick path
        {"-7\t1e3\t+2.", tpe::LineOk, "-7", 10, "1e3", "+2."},  // general path
        {"010 1 2", tpe::LineOk, "010", 8, "1", "2"},
        {"0x1A 1 2 trailing", tpe::LineOk, "0x1A", 16, "1", "2"},
        {"0xg 1 2", tpe::LineNoX, "0", 8, "", ""},        // "0" then x at "xg"
        {"09 1.5 2.5", tpe::LineOk, "0", 8, "9", "1.5"},  // the 9 becomes x
        {"12.5 3", tpe::LineOk, "12", 10, ".5", "3"},     // the id's point starts x
        {"5 1.5", tpe::LineNoY, "5", 10, "1.5", ""},
        {"5 0,5 7", tpe::LineNoY, "5", 10, "0", ""},  // x ends inside its field
        {"6 1e39 1", tpe::LineNotFinite, "6", 10, "1e39", "1"},
        {"words", tpe::LineNoId, "", 10, "", ""},
        {"0xFFFFFFFF 1 1", tpe::LineIdRange, "0xFFFFFFFF", 16, "", ""},
    };
    auto text = [](const char* b, const char* e) { return b == nullptr ? std::string() : std::string(b, e); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const char* end = c.line + std::strlen(c.line);
        tpe::SiteLine s{};
        tpe::SiteLineFields f{};
        ASSERT_EQ(tpe::scanSiteLine(c.line, end, &s, &f), c.fault);
        EXPECT_EQ(text(f.idBegin, f.idEnd), c.id);
        if (f.idBegin != nullptr) {
            EXPECT_EQ(f.idBase, c.base);
        }
        EXPECT_EQ(text(f.xBegin, f.xEnd), c.x);
        EXPECT_EQ(text(f.yBegin, f.yEnd), c.y);
        tpe::SiteLine plain{};
        EXPECT_EQ(tpe::scanSiteLine(c.line, end, &plain), c.fault) << "the fields change no verdict";
        if (c.fault == tpe::LineOk) {
            EXPECT_EQ(plain.id, s.id);
            EXPECT_EQ(plain.x, s.x);
            EXPECT_EQ(plain.y, s.y);
        }
    }
}

}  // namespace
