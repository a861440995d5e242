// The site-file reader: header, site lines, the sorted array, the working
// window and the stream of distinct sites.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/sitefile.h"
#include "testutil.h"

namespace {

// Reads text as a site file with the library's reader, with a report.
struct Read {
    tpe::SiteArray& I;
    tpe::ReadReport report{};
    Read(tpe::SiteArray& in, const std::string& text) : I(in) {
        std::string path = testutil::writeFile(testutil::scratchPath("sites.txt"), text);
        I.readReport = &report;
        I.readsites(path.c_str());
        I.readReport = nullptr;
        I.siteidx = 0;
    }
    ~Read() { I.releaseSites(); }
    // Ids in the order the site stream delivers them.
    std::vector<int> stream() {
        std::vector<int> ids;
        while (tpe::Site* s = I.nextone()) ids.push_back(s->id);
        return ids;
    }
};

TEST(SiteFile, WorkedExampleGivesWindowBufferAndStream) {
    tpe::SiteArray I;
    Read r(I, "0 50 0 0 0\n7 0 0\n8 4 0\n9 2 3\n10 2 3\n11 1 1\n");
    EXPECT_EQ(I.boundaryType, 0);
    EXPECT_EQ(I.areaBuffer, 1.5);
    EXPECT_EQ(I.nsites, 5);
    EXPECT_EQ(I.xmin, -12.0);
    EXPECT_EQ(I.xmax, 52.0);
    EXPECT_EQ(I.ymin, -9.0);
    EXPECT_EQ(I.ymax, 39.0);
    // Of the two sites at (2, 3) the one whose line comes first is delivered.
    EXPECT_EQ(r.stream(), (std::vector<int>{7, 8, 11, 9}));
    EXPECT_EQ(I.nextone(), nullptr);
    // number keeps the file position through the sort.
    EXPECT_EQ(I.sites[2].id, 11);
    EXPECT_EQ(I.sites[2].number, 4);
}

TEST(SiteFile, BufferPercentageScalesTheWindow) {
    tpe::SiteArray I;
    struct Case {
        const char* header;
        double xmin, xmax, ymin, ymax, areaBuffer;
    } cases[] = {
        // k = 2: left bound out by 4*2, right bound by |4 - (-8)| * 2.
        {"0 0 0 0 0", -8, 28, -4, 14, 1.0},
        // k = 0: the window is exactly the span of the sites.
        {"0 -100 0 0 0", 0, 4, 0, 2, 0.0},
        // The last three fields are not used for boundary type 0.
        {"0 -100", 0, 4, 0, 2, 0.0},
    };
    for (const Case& c : cases) {
        Read r(I, std::string(c.header) + "\n1 0 0\n2 4 2\n3 1 1\n");
        EXPECT_EQ(I.areaBuffer, c.areaBuffer) << c.header;
        EXPECT_EQ(I.xmin, c.xmin) << c.header;
        EXPECT_EQ(I.xmax, c.xmax) << c.header;
        EXPECT_EQ(I.ymin, c.ymin) << c.header;
        EXPECT_EQ(I.ymax, c.ymax) << c.header;
    }
}

TEST(SiteFile, BoundaryTypeOneTakesTheWindowAsReadAndKeepsTheBuffer) {
    tpe::SiteArray I;
    { Read r(I, "0 50\n1 0 0\n"); }
    Read r(I, "1 -1 -2 3 2\n7 0 0\n8 4 0\n9 2 3\n");
    EXPECT_EQ(I.boundaryType, 1);
    EXPECT_EQ(I.areaBuffer, 1.5);
    EXPECT_EQ(I.xmin, -1.0);
    EXPECT_EQ(I.ymin, -2.0);
    EXPECT_EQ(I.xmax, 3.0);
    EXPECT_EQ(I.ymax, 2.0);
    EXPECT_EQ(I.nsites, 3);
}

TEST(SiteFile, IdsFollowTheirBase) {
    tpe::SiteArray I;
    struct Case {
        const char* line;
        int id;
        float x, y;
    } cases[] = {
        {"010 1 2", 8, 1, 2},
        {"0x1A 1 2", 26, 1, 2},
        {"0X1a 1 2", 26, 1, 2},
        {"-5 1 2", -5, 1, 2},
        {"+7 1 2", 7, 1, 2},
        // The 9 ends the octal number and becomes x; the 2.5 is ignored.
        {"09 1.5 2.5", 0, 9, 1.5f},
        {"-0x10 1 2", -16, 1, 2},
    };
    for (const Case& c : cases) {
        Read r(I, std::string("0 0\n") + c.line + "\n");
        ASSERT_EQ(I.nsites, 1) << c.line;
        EXPECT_EQ(I.sites[0].id, c.id) << c.line;
        EXPECT_EQ(I.sites[0].pos.x, c.x) << c.line;
        EXPECT_EQ(I.sites[0].pos.y, c.y) << c.line;
    }
}

TEST(SiteFile, XDifferingBeyondSinglePrecisionIsOnePosition) {
    tpe::SiteArray I;
    Read r(I, "0 0\n1 1.00000001 5\n2 1.00000002 5\n3 2 0\n");
    EXPECT_EQ(I.nsites, 3);
    EXPECT_EQ(r.stream(), (std::vector<int>{3, 1}));
}

TEST(SiteFile, LineEndsTabsAndTrailingTextReadAlike) {
    const std::string plain = "0 10 0 0 0\n1 0 0\n2 10 0\n3 5 10\n";
    const char* variants[] = {
        "0 10 0 0 0\r\n1 0 0\r\n2 10 0\r\n3 5 10\r\n",
        "0 10 0 0 0\n1 0 0\n2 10 0\n3 5 10",
        "0\t10\t0\t0\t0\n\t1\t0\t0\n  2 10 0 trailing words\n3 5 10 7 8 9\n",
        "0 10 0 0 0 extra\n1 0 0\r\n2 10 0\n3 5 10\r",
    };
    std::string expected = testutil::runOn(plain);
    ASSERT_FALSE(expected.empty());
    for (const char* v : variants) EXPECT_EQ(testutil::runOn(v), expected) << v;
}

TEST(SiteFile, SiteArrayKeepsIdsAndOrderAcrossManyEnlargements) {
    tpe::SiteArray I;
    // 10^5 sites on a 317-wide lattice, in file order from the top row down
    // and right to left within a row, with ids scrambled: the array is
    // enlarged many times while reading, and the sort must reverse the file.
    constexpr int n = 100000, width = 317;
    auto idOf = [](int i) { return static_cast<int>((static_cast<long long>(i) * 7919 + 13) % 1000003); };
    std::string text = "1 -1 -1 400 400\n";
    for (int i = 0; i < n; ++i) {
        int k = n - 1 - i;  // position in sweep order
        text += std::to_string(idOf(i)) + " " + std::to_string(k % width) + " " + std::to_string(k / width) +
                "\n";
    }
    Read r(I, text);
    ASSERT_EQ(I.nsites, n);
    ASSERT_GE(I.sitesCapacity, n);
    for (int k = 0; k < n; ++k) {
        const tpe::Site& s = I.sites[k];
        int i = n - 1 - k;
        ASSERT_EQ(s.number, i) << k;
        ASSERT_EQ(s.id, idOf(i)) << k;
        ASSERT_EQ(s.pos.x, static_cast<float>(k % width)) << k;
        ASSERT_EQ(s.pos.y, static_cast<float>(k / width)) << k;
    }
    std::vector<int> ids = r.stream();
    ASSERT_EQ(ids.size(), static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) ASSERT_EQ(ids[k], idOf(n - 1 - k)) << k;
}

TEST(SiteFile, SiteArrayIsEnlargedOnlyForASiteThatNeedsRoom) {
    tpe::SiteArray I;
    auto file = [](int n) {
        std::string s = "0 0\n";
        for (int i = 0; i < n; ++i)
            s += std::to_string(i) + " " + std::to_string(i % 97) + " " + std::to_string(i / 97) + "\n";
        return s;
    };
    {
        // The first 4000 sites fill the first array exactly.
        Read r(I, file(4000));
        EXPECT_EQ(I.nsites, 4000);
        EXPECT_EQ(I.sitesCapacity, 4000);
    }
    {
        Read r(I, file(4001));
        EXPECT_EQ(I.nsites, 4001);
        EXPECT_GT(I.sitesCapacity, 4001);
        EXPECT_EQ(I.sites[4000].pos.y, 41.0f);
        EXPECT_EQ(I.sites[4000].id, 4000);
    }
}

// A stand-in for realloc that refuses blocks above a size and logs the
// record counts asked for.
size_t reallocLimit;
std::vector<size_t>* reallocAsked;
void* limitedRealloc(void* p, size_t bytes) {
    reallocAsked->push_back(bytes / sizeof(tpe::Site));
    return bytes > reallocLimit ? nullptr : realloc(p, bytes);
}

TEST(SiteFile, SiteArrayFallsBackToSmallerStepsBeforeGivingUp) {
    tpe::SiteArray I;
    struct Case {
        size_t limitRecords;  // the largest block the stand-in grants
        bool grown;
        int32_t capacity;
        std::vector<size_t> asked;
    };
    const Case cases[] = {
        {100000, true, 1500, {1500}},
        {1200, true, 1125, {1500, 1250, 1125}},
        {1001, true, 1001, {1500, 1250, 1125, 1062, 1031, 1015, 1007, 1003, 1001}},
        {1000, false, 1000, {1500, 1250, 1125, 1062, 1031, 1015, 1007, 1003, 1001}},
    };
    for (const Case& c : cases) {
        I.nsites = 1000;
        I.sitesCapacity = 1000;
        I.sites = static_cast<tpe::Site*>(malloc(1000 * sizeof(tpe::Site)));
        for (int i = 0; i < 1000; ++i) I.sites[i] = tpe::Site{{float(i), float(-i)}, i, 0, 5 * i};
        std::vector<size_t> asked;
        reallocAsked = &asked;
        reallocLimit = c.limitRecords * sizeof(tpe::Site);
        EXPECT_EQ(I.growSiteArray(limitedRealloc), c.grown) << c.limitRecords;
        EXPECT_EQ(I.sitesCapacity, c.capacity) << c.limitRecords;
        EXPECT_EQ(asked, c.asked) << c.limitRecords;
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(I.sites[i].pos.x, float(i));
            ASSERT_EQ(I.sites[i].id, 5 * i);
        }
        I.releaseSites();
        I.nsites = 0;
    }
}

TEST(SiteFile, OverLongLineIsOneLine) {
    tpe::SiteArray I;
    // 400 characters of padding: read in 299-character pieces, the rest of
    // the line would become a site line of its own.
    std::string pad(400, ' ');
    {
        Read r(I, "0 0\n1 5 5" + pad + "7 8 9\n2 6 6\n" + pad + "3 1 1\n");
        EXPECT_EQ(I.nsites, 3);
        EXPECT_EQ(r.stream(), (std::vector<int>{3, 1, 2}));
        EXPECT_EQ(r.report.dropped, 0);
    }
    // An over-long header line does not spill into the first site line.
    Read h(I, "1 0 0 10 10" + pad + "99 4 4\n1 2 2\n");
    EXPECT_EQ(I.nsites, 1);
    EXPECT_EQ(I.xmax, 10.0);
}

TEST(SiteFile, LinesWithoutIdAndPositionAreDroppedAndNotCounted) {
    tpe::SiteArray I;
    {
        Read r(I,
               "0 0\n"
               "1 0 0\n"
               "\n"                // line 3: blank
               "words here\n"      // line 4
               "2,3,4\n"           // line 5: commas
               "5 1.5\n"           // line 6: no y
               "0xFFFFFFFF 1 1\n"  // line 7: id beyond int32
               "6 1e39 1\n"        // line 8: x beyond float32
               "7 2 -1e39\n"       // line 9
               "8 3 3\n"
               "  \t \r\n");  // line 11: white space only
        EXPECT_EQ(I.nsites, 2);
        EXPECT_EQ(r.stream(), (std::vector<int>{1, 8}));
        EXPECT_EQ(r.report.siteLines, 10);
        EXPECT_EQ(r.report.dropped, 8);
        const int64_t lines[] = {3, 4, 5, 6, 7};
        const int faults[] = {tpe::LineBlank, tpe::LineNoId, tpe::LineNoX, tpe::LineNoY, tpe::LineIdRange};
        for (int i = 0; i < tpe::ReadReport::kFirstDrops; ++i) {
            EXPECT_EQ(r.report.dropLine[i], lines[i]);
            EXPECT_EQ(r.report.dropFault[i], faults[i]);
        }
    }
    // The largest int32 id is kept, the next one is not.
    Read edge(I, "0 0\n2147483647 1 1\n-2147483648 2 2\n2147483648 3 3\n");
    EXPECT_EQ(I.nsites, 2);
}

TEST(SiteFile, RejectedHeaderLeavesStateAsIfTheFileWereMissing) {
    tpe::SiteArray I;
    struct Case {
        const char* text;
        int fault;
    } cases[] = {
        {"", tpe::HeaderEmptyFile},
        {"\n1 0 0\n2 4 4\n", tpe::HeaderNoType},
        {"type 0\n1 0 0\n2 4 4\n", tpe::HeaderNoType},
        {"0\n1 0 0\n2 4 4\n", tpe::HeaderMissingField},
        {"1 0 0 5\n1 0 0\n2 4 4\n", tpe::HeaderMissingField},
        {"4294967296 10\n1 0 0\n2 4 4\n", tpe::HeaderTypeRange},
        {"0 1e39\n1 0 0\n2 4 4\n", tpe::HeaderNotFinite},
        {"1 0 0 1e40 5\n1 0 0\n2 4 4\n", tpe::HeaderNotFinite},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testutil::runOn(c.text), "") << c.text;
        { Read set(I, "1 -3 -4 5 6\n"); }
        { Read set2(I, "0 30\n"); }  // areaBuffer 1.3, window kept from before
        Read r(I, c.text);
        EXPECT_EQ(r.report.headerFault, c.fault) << c.text;
        EXPECT_EQ(I.nsites, 0) << c.text;
        EXPECT_EQ(I.boundaryType, 0) << c.text;
        EXPECT_DOUBLE_EQ(I.areaBuffer, 1.3) << c.text;
        EXPECT_EQ(I.xmin, -3.0) << c.text;
        EXPECT_EQ(I.ymax, 6.0) << c.text;
    }
}

TEST(SiteFile, ByteOrderMarkIsSkipped) {
    tpe::SiteArray I;
    Read r(I,
           "\xEF\xBB\xBF"
           "1 0 0 10 10\n1 2 2\n2 3 3\n");
    EXPECT_TRUE(r.report.byteOrderMark);
    EXPECT_EQ(r.report.headerFault, tpe::HeaderOk);
    EXPECT_EQ(I.boundaryType, 1);
    EXPECT_EQ(I.nsites, 2);
}

TEST(SiteFile, ScompOrdersByYThenX) {
    tpe::Site a{{1, 2}, 0, 0, 0}, b{{0, 3}, 1, 0, 0}, c{{2, 2}, 2, 0, 0}, d{{1, 2}, 3, 0, 0};
    EXPECT_EQ(tpe::scomp(&a, &b), -1);
    EXPECT_EQ(tpe::scomp(&b, &a), 1);
    EXPECT_EQ(tpe::scomp(&a, &c), -1);
    EXPECT_EQ(tpe::scomp(&c, &a), 1);
    EXPECT_EQ(tpe::scomp(&a, &d), 0);
}

TEST(SiteFile, ScompIsTheComparisonOfTheStoredFloats) {
    // Negative values, the two zeros, subnormals and the extremes, against
    // the plain float comparisons by y, then x.
    const float v[] = {0.0f,           -0.0f,         1.0f, -1.0f, 1e-45f, -1e-45f,     1.17549435e-38f,
                       -3.4028235e38f, 3.4028235e38f, 0.5f, -0.5f, 2.5f,   1.00000012f, -1.00000012f,
                       123456.789f};
    auto reference = [](const tpe::Site& s, const tpe::Site& t) {
        if (s.pos.y < t.pos.y) return -1;
        if (s.pos.y > t.pos.y) return 1;
        if (s.pos.x < t.pos.x) return -1;
        if (s.pos.x > t.pos.x) return 1;
        return 0;
    };
    for (float ay : v)
        for (float ax : v)
            for (float by : v)
                for (float bx : {ax, -ax, 0.0f, 1.0f}) {
                    tpe::Site a{{ax, ay}, 0, 0, 0}, b{{bx, by}, 1, 0, 0};
                    ASSERT_EQ(tpe::scomp(&a, &b), reference(a, b))
                        << "(" << ax << ", " << ay << ") against (" << bx << ", " << by << ")";
                }
}

TEST(SiteFile, SingleSiteAndSharedCoordinateGiveDegenerateWindows) {
    tpe::SiteArray I;
    {
        Read r(I, "0 50\n1 3 4\n");
        EXPECT_EQ(I.xmin, 3.0);
        EXPECT_EQ(I.xmax, 3.0);
        EXPECT_EQ(I.ymin, 4.0);
        EXPECT_EQ(I.ymax, 4.0);
    }
    {
        Read r(I, "0 50\n1 3 0\n2 3 5\n3 3 9\n");
        EXPECT_EQ(I.xmin, I.xmax);
        EXPECT_LT(I.ymin, I.ymax);
    }
}

}  // namespace
