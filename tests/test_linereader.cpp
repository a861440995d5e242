// The line reader: a line longer than its buffer is handed out in a bounded
// form that must scan exactly as the whole line does, as a site line and as
// a header line: the same verdict, the same id and bit for bit the same
// numbers. The lines are read from a file with tiny buffers (so that nearly
// every line takes the long-line path) and compared with the scanners run on
// the whole line.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input/linereader.h"
#include "input/scan.h"
#include "input/sitefile.h"
#include "testutil.h"

namespace {

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// A line's scan as a site line and as a header line (after the byte-order
// mark, as the reader takes the first line), in comparable form.
struct Scanned {
    int siteFault;
    int32_t id = 0;
    uint32_t x = 0, y = 0;
    int headerFault;
    int32_t type = 0;
    uint32_t v[4] = {0, 0, 0, 0};

    Scanned(const char* b, const char* e) {
        tpe::SiteLine s{};
        siteFault = tpe::scanSiteLine(b, e, &s);
        if (siteFault == tpe::LineOk) {
            id = s.id;
            x = bitsOf(s.x);
            y = bitsOf(s.y);
        }
        if (e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) b += 3;
        tpe::Header h{};
        headerFault = tpe::scanHeader(b, e, &h);
        if (headerFault == tpe::HeaderOk) {
            type = h.type;
            for (int i = 0; i < 4; ++i) v[i] = bitsOf(h.v[i]);
        }
    }
    bool operator==(const Scanned& o) const {
        return siteFault == o.siteFault && id == o.id && x == o.x && y == o.y &&
               headerFault == o.headerFault && type == o.type && std::memcmp(v, o.v, sizeof v) == 0;
    }
};

std::string shown(const std::string& line) {
    if (line.size() <= 160) return line;
    return line.substr(0, 80) + "...(" + std::to_string(line.size()) + " bytes)..." +
           line.substr(line.size() - 60);
}

// Writes the lines to a file and reads them back with a buffer of capacity
// bytes; every line must scan as the line itself does.
void expectSameScans(const std::vector<std::string>& lines, size_t capacity) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    std::string path = testutil::writeFile(testutil::scratchPath("lines.txt"), text);
    tpe::LineReader in(capacity);
    in.file = fopen(path.c_str(), "rb");
    ASSERT_NE(in.file, nullptr);
    const char* b;
    const char* e;
    size_t i = 0;
    int differ = 0;
    while (in.next(&b, &e)) {
        ASSERT_LT(i, lines.size());
        const std::string& whole = lines[i];
        if (whole.size() < capacity) {
            EXPECT_EQ(std::string(b, e), whole) << "a line that fits is handed out as it stands";
        }
        Scanned got(b, e), want(whole.data(), whole.data() + whole.size());
        if (!(got == want) && ++differ <= 10) {
            ADD_FAILURE() << "capacity " << capacity << ", line " << i + 1 << " \"" << shown(whole)
                          << "\" kept as \"" << shown(std::string(b, e)) << "\": site fault " << got.siteFault
                          << " vs " << want.siteFault << ", id " << got.id << " vs " << want.id << ", x "
                          << std::hex << got.x << " vs " << want.x << ", y " << got.y << " vs " << want.y
                          << std::dec << ", header fault " << got.headerFault << " vs " << want.headerFault;
        }
        ++i;
    }
    EXPECT_EQ(i, lines.size());
    EXPECT_EQ(differ, 0);
}

// The exact decimal digits of a double (as %e prints it, exactly, with glibc)
// without trailing zeros, and its power of ten: v = d1.d2d3... * 10^exp10.
void exactDigits(double v, std::string* digits, int* exp10) {
    char buf[512];
    snprintf(buf, sizeof buf, "%.200e", v);
    const char* e = strchr(buf, 'e');
    *exp10 = atoi(e + 1);
    std::string d;
    for (const char* p = buf; p < e; ++p)
        if (*p >= '0' && *p <= '9') d += *p;
    while (d.size() > 1 && d.back() == '0') d.pop_back();
    *digits = d;
}

// A decimal with the given significant digits and power of ten, written in
// one of several shapes: scientific, positional with the leading zeros
// written out, or with extra leading zeros and a shifted exponent.
std::string writeDecimal(const std::string& digits, int exp10, int shape) {
    switch (shape % 3) {
        case 0: return digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(exp10);
        case 1:
            if (exp10 < 0) return "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + digits;
            if (static_cast<size_t>(exp10) + 1 < digits.size())
                return digits.substr(0, exp10 + 1) + "." + digits.substr(exp10 + 1);
            return digits + std::string(exp10 + 1 - digits.size(), '0');
        default: return "000" + digits + "e" + std::to_string(exp10 - static_cast<int>(digits.size()) + 1);
    }
}

TEST(LineReader, ShortAndTrickyLinesScanAsWhole) {
    std::vector<std::string> lines = {
        "",
        " ",
        "\t\r",
        "1 2 3",
        "  -7\t+1.5  2.5e3  junk",
        "0 10",
        "0 10 0 0 0",
        "1 -1 -2 3 2",
        "010 1 2",
        "0x1A 1 2",
        "0X1a 1 2",
        "0x 1 2",
        "0xg 1 2",
        "0x",
        "0",
        "09 1.5 2.5",
        "-0x80000000 1 2",
        "2147483647 1 2",
        "2147483648 1 2",
        "-2147483648 1 2",
        "+5 .5 5.",
        "5 . 1",
        "5 1 .",
        "5 1e 2",
        "5 1e+ 2",
        "5 1e+3 2E-3",
        "5 1e3x 2",
        "5 1 2e",
        "5 1 2e-",
        "5 1 2e+7",
        "5 -0 -0.0",
        "5 1,2 3",
        "5\t1\t2\r",
        "\xEF\xBB\xBF"
        "0 10",
        "\xEF\xBB\xBF"
        " 1 2 3",
        "\xEF\xBB"
        "0 10",
        "x 1 2",
        "- 1 2",
        "5 - 2",
        "5 +- 2",
        "5 --2 3",
        "12abc 3 4",
        "12 3abc 4",
        "1 2 3 4 5 6 7",
        "1 2 3 4 5e",
        "0 1e39",
        "0 -1e39",
        "1 1 2 3 1e39",
        "5 nan 1",
        "5 inf 1",
        "5 1e-46 7e-46",
        "5 3.4028235e38 3.4028236e38",
        "1.0 32.38 9.05",
        "0008 5.8 30.45",
        "00 00 00",
        "0x0 0 0",
        "0x000 1 1",
        "5 0e99999 1",
        std::string("5 1\0 2", 6),
        "5 1 2\v\f",
    };
    for (size_t cap : {4, 7, 16, 1 << 20}) {
        SCOPED_TRACE(cap);
        expectSameScans(lines, cap);
    }
}

TEST(LineReader, RandomLinesScanAsWhole) {
    std::mt19937 rng(20261223);
    const std::string alphabet = "0123456789012345678900000 \t\r.eE+-xXaf\xEF";
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) {
        int n = static_cast<int>(rng() % 48);
        std::string l;
        // Most lines start like a site line, so that the later fields are
        // reached as well.
        if (rng() % 2) l = std::to_string(rng() % 100) + " " + std::to_string(rng() % 1000) + ".";
        for (int k = 0; k < n; ++k) l += alphabet[rng() % alphabet.size()];
        lines.push_back(l);
    }
    expectSameScans(lines, 8);
}

TEST(LineReader, LongDigitStringsAtHalfwayPointsScanAsWhole) {
    // Points halfway between two float32 values, exactly, with long runs of
    // zeros after them: exactly on the point (ties to even), just above (a
    // 1 far out), just below (the last digit lowered, nines far out).
    std::mt19937 rng(7);
    std::vector<float> floats = {1.0f,
                                 0.5f,
                                 3.0f,
                                 FLT_MAX,
                                 std::nextafter(FLT_MAX, 0.0f),
                                 FLT_MIN,
                                 std::nextafter(0.0f, 1.0f),
                                 2 * std::nextafter(0.0f, 1.0f),
                                 std::nextafter(FLT_MIN, 0.0f),
                                 16777216.0f,
                                 1e-40f,
                                 123456.789f};
    for (int i = 0; i < 40; ++i) {
        uint32_t b = rng() % 0x7F800000u;
        float f;
        std::memcpy(&f, &b, sizeof f);
        floats.push_back(f);
    }
    std::vector<std::string> lines;
    int shape = 0;
    for (float f : floats) {
        double lo = f, hi = f == FLT_MAX ? std::ldexp(1.0, 128) : std::nextafter(f, INFINITY);
        double mid = lo + (hi - lo) / 2;
        std::string digits;
        int exp10;
        exactDigits(mid, &digits, &exp10);
        for (size_t zeros : {size_t{150}, size_t{1000}, size_t{6000}}) {
            std::string below = digits;
            size_t k = below.size() - 1;
            while (below[k] == '0') --k;
            --below[k];
            std::vector<std::string> variants = {digits + std::string(zeros, '0'),
                                                 digits + std::string(zeros, '0') + "1",
                                                 below + std::string(zeros, '9')};
            for (const std::string& v : variants) {
                std::string num = writeDecimal(v, exp10, shape++);
                lines.push_back("7 " + num + " -" + num);
                lines.push_back("1 " + num + " 2 3 " + num + " tail");
                lines.push_back("0 -" + num);
            }
        }
    }
    expectSameScans(lines, 64);
}

TEST(LineReader, LongFieldsOfEveryKindScanAsWhole) {
    auto rep = [](const char* s, size_t n) {
        std::string r;
        for (size_t i = 0; i < n; ++i) r += s;
        return r;
    };
    std::vector<std::string> lines;
    for (size_t n : {size_t{10}, size_t{40}, size_t{300}, size_t{5000}}) {
        lines.push_back("1" + std::string(n, '0') + " 1 2");                       // a long decimal id
        lines.push_back("0" + std::string(n, '0') + "7 1 2");                      // octal, leading zeros
        lines.push_back("0" + std::string(n, '0') + "8 1 2");                      // octal ended by an 8
        lines.push_back("-0x" + std::string(n, '0') + "1F 1 2");                   // hex, leading zeros
        lines.push_back("0x" + std::string(n, '0') + " 1 2");                      // hex, all zeros
        lines.push_back("0x" + std::string(n, 'f') + " 1 2");                      // hex overflow
        lines.push_back("5" + std::string(n, ' ') + "1\t" + rep("\t ", n) + "2");  // long white space
        lines.push_back("5 1 2 " + std::string(n, 'j'));                           // a long tail
        lines.push_back(rep(" ", n));                                              // blank
        lines.push_back("5 1e" + std::string(n, '0') + "5 2");                     // long exponent
        lines.push_back("5 1e-" + std::string(n, '9') + " 2");                     // huge negative exponent
        lines.push_back("5 1e+" + std::string(n, '9') + " 2");                     // huge exponent
        lines.push_back("5 0." + std::string(n, '0') + "1 2");                     // leading zeros
        lines.push_back("5 " + std::string(n, '0') + "1." + std::string(n, '0') + "e-2 2");
        lines.push_back("5 " + std::string(n, '9') + " " + std::string(n, '9') + ".5e-" +
                        std::to_string(n));                                         // many integer digits
        lines.push_back("5 " + std::string(n, '0') + " -." + std::string(n, '0'));  // zeros
        lines.push_back("5 1." + std::string(n, '3') + "e" + std::string(n, '0') + "2x 7");
        lines.push_back("0 " + std::string(n, '1') + "e-" + std::to_string(n + 30));
        lines.push_back(
            "\xEF\xBB\xBF"
            "1 " +
            std::string(n, '2') + " 0 1e" + std::string(n, '0') + " 4");
    }
    for (size_t cap : {5, 64, 1024}) {
        SCOPED_TRACE(cap);
        expectSameScans(lines, cap);
    }
}

}  // namespace
