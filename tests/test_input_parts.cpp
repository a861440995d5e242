// Reading a site file and sorting its sites in parts on several threads:
// the same sites, numbers, report and order as the reader and the sort on
// one thread give, wherever the parts' boundaries fall, and memory that
// runs out on a part ends the reading as it ends on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "input/linereader.h"
#include "input/sitefile.h"
#include "run/run.h"
#include "testutil.h"

namespace {

using tpe::Site;

// What a reading gave: the header, every stored site's fields, the report,
// or that memory ran out.
struct Reading {
    bool header = false;
    int32_t type = 0;
    float window[4] = {0, 0, 0, 0};
    double areaBuffer = 0;
    std::vector<Site> sites;
    tpe::ReadReport report{};
    bool outOfMemory = false;
    int parts = 0;  // the parts the reading was made in
};

Reading readWith(const std::string& path, int threads, int64_t partMinBytes,
                 void* (*reallocate)(void*, size_t) = realloc) {
    Reading r;
    tpe::SiteArray in;
    in.inputThreads = threads;
    in.partMinBytes = partMinBytes;
    in.reallocate = reallocate;
    in.readReport = &r.report;
    try {
        r.header = in.readSiteLines(path.c_str(), &r.type, r.window);
    } catch (const tpe::OutOfMemory&) {
        r.outOfMemory = true;
    }
    in.readReport = nullptr;
    r.parts = in.readParts;
    r.areaBuffer = in.areaBuffer;
    if (!r.outOfMemory) r.sites.assign(in.sites, in.sites + in.nsites);
    return r;
}

// The two readings agree in everything the reader hands on.
void expectSameReading(const Reading& want, const Reading& got) {
    ASSERT_EQ(got.outOfMemory, want.outOfMemory);
    EXPECT_EQ(got.header, want.header);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(0, memcmp(got.window, want.window, sizeof want.window));
    EXPECT_EQ(got.areaBuffer, want.areaBuffer);
    EXPECT_EQ(got.report.opened, want.report.opened);
    EXPECT_EQ(got.report.byteOrderMark, want.report.byteOrderMark);
    EXPECT_EQ(got.report.headerFault, want.report.headerFault);
    EXPECT_EQ(got.report.siteLines, want.report.siteLines);
    ASSERT_EQ(got.report.dropped, want.report.dropped);
    for (int64_t i = 0; i < std::min<int64_t>(want.report.dropped, tpe::ReadReport::kFirstDrops); ++i) {
        EXPECT_EQ(got.report.dropLine[i], want.report.dropLine[i]) << "drop " << i;
        EXPECT_EQ(got.report.dropFault[i], want.report.dropFault[i]) << "drop " << i;
    }
    ASSERT_EQ(got.sites.size(), want.sites.size());
    for (size_t i = 0; i < want.sites.size(); ++i) {
        const Site& a = want.sites[i];
        const Site& b = got.sites[i];
        ASSERT_EQ(0, memcmp(&a.pos, &b.pos, sizeof a.pos)) << "site " << i;
        ASSERT_EQ(a.id, b.id) << "site " << i;
        ASSERT_EQ(a.number, b.number) << "site " << i;
        ASSERT_EQ(b.number, static_cast<int32_t>(i));
        ASSERT_EQ(a.refCount, b.refCount) << "site " << i;
    }
}

// Reads text on one thread and in 2 to 8 parts, the first site line
// shifted by 0 to shifts-1 spaces so that the parts' boundaries (placed by
// bytes) fall on every character of the lines around them.
void expectPartsReadAsOne(const std::string& name, const std::string& header, const std::string& body,
                          int shifts, const std::vector<int>& partCounts) {
    for (int shift = 0; shift < shifts; ++shift) {
        std::string text = header + std::string(static_cast<size_t>(shift), ' ') + body;
        std::string path = testutil::writeFile(testutil::scratchPath("parts.txt"), text);
        // The bytes after the header line, one part at least for each.
        size_t headerEnd = text.find('\n');
        int64_t rest = headerEnd == std::string::npos ? 0 : static_cast<int64_t>(text.size() - headerEnd - 1);
        Reading one = readWith(path, 1, 1);
        ASSERT_EQ(one.parts, 1);
        for (int parts : partCounts) {
            SCOPED_TRACE(name + ", shift " + std::to_string(shift) + ", " + std::to_string(parts) + " parts");
            Reading got = readWith(path, parts, 1);
            expectSameReading(one, got);
            EXPECT_EQ(got.parts, rest >= 2 ? std::min<int64_t>(parts, rest) : 1);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

const std::vector<int> kEveryPartCount = {2, 3, 4, 5, 6, 7, 8};

TEST(InputParts, LinesOfEveryKindReadAsOnOneThread) {
    const std::string bom = "\xEF\xBB\xBF";
    static const char zeros[] = "1 0 0\n2 1\0 3\n\0\n3 4 4\n";
    struct Case {
        const char* name;
        std::string header;
        std::string body;
    } cases[] = {
        {"plain lines", "0 10\n", "1 0 0\n2 10 0\n3 5 10\n4 2.5 7.25\n5 -3 4\n"},
        {"carriage returns", "0 10\r\n", "1 0 0\r\n2 10 0\r\n3 5 10\r\n4 1 1\r\n"},
        {"no last line feed", "0 10\n", "1 0 0\n2 10 0\n3 5 10"},
        {"no last line feed after a carriage return", "0 10\n", "1 0 0\n2 10 0\r\n3 5 10\r"},
        {"blank lines and a blank last line", "0 10\n", "1 0 0\n\n2 10 0\n\n\n3 5 10\n\n"},
        {"lines that are dropped", "0 10\n",
         "1 0 0\nwords here\n2,3,4\n5 1.5\n0xFFFFFFFF 1 1\n6 1e39 1\n7 2 -1e39\n  \t \r\n8 3 3\n"
         "x\n9\n-\n10 .\n11 4 4\n"},
        {"more drops than the report keeps, across the parts", "0 10\n",
         "a\n1 0 0\nb\nc\n2 1 1\nd\n\ne\nf 1 2\n3 2 2\ng\nh\n4 3 3\ni\n"},
        {"ids in every base and signs", "1 -5 -5 20 20\n",
         "010 1 2\n0x1A 3 4\n0X1a 5 6\n-5 7 8\n+7 9 10\n09 1.5 2.5\n-0x10 11 12\n0x 1 2\n00 3 3\n"},
        {"numbers of every form", "0 0\n",
         "1 1e3 2E-2\n2 +1.5 -.5\n3 5. 6.\n4 1e 2\n5 3e+ 4\n6 0.000000000000000000000001 1\n"
         "7 123456789012345678901234567890 9\n8 1.00000001 5\n9 16777217 16777219\n"
         "10 3.4028235677973366e38 1\n11 1e-46 2\n12 -0 0\n"},
        {"white space and trailing text", "0 10\n",
         "\t1\t0\t0\n   2   10   0   trailing words\n3 5 10 7 8 9\n\v4\f1\f1\n5 2 2 # note\n"},
        {"a byte-order mark on the header and on a site line", bom + "0 10\n", "1 0 0\n" + bom + "2 1 1\n3 2 2\n"},
        {"zero bytes within lines", "0 10\n", std::string(zeros, sizeof zeros - 1)},
        {"only a header", "1 0 0 10 10\n", ""},
        {"a header without its line feed", "0 10", ""},
        {"one site line", "0 10\n", "7 1 2\n"},
    };
    for (const Case& c : cases) expectPartsReadAsOne(c.name, c.header, c.body, 12, kEveryPartCount);
}

// Lines longer than the reader's buffer are read through its bounded form;
// a part's boundary inside such a line, or just before or after it, changes
// nothing.
TEST(InputParts, LinesLongerThanTheBufferReadAsOnOneThread) {
    const size_t longer = tpe::LineReader::kDefaultCapacity + 1000;
    const std::string spaces(longer, ' ');
    std::string digits(longer, '7');
    digits[3] = '.';
    std::string garbage(longer, 'q');
    struct Case {
        const char* name;
        std::string header;
        std::string body;
    } cases[] = {
        {"white space between the fields", "0 10\n", "1 0 0\n2" + spaces + "5" + spaces + "6\n3 1 1\n"},
        {"a long number", "0 10\n", "1 0 0\n2 " + digits + " 4\n3 1 1\n"},
        {"text that is no site", "0 10\n", "1 0 0\n" + garbage + "\n3 1 1\n4 2 2\n"},
        {"a long last line without line feed", "0 10\n", "1 0 0\n2 3 3\n4 5 " + digits},
        {"a long header line", "1 0 0 10 10" + spaces + "99 4 4\n", "1 2 2\n3 4 4\n"},
        {"a line exactly as long as the buffer", "0 10\n",
         "1 0 0\n2 3 4" + std::string(tpe::LineReader::kDefaultCapacity - 5, ' ') + "\n5 6 6\n"},
        {"a line one shorter than the buffer", "0 10\n",
         "1 0 0\n2 3 4" + std::string(tpe::LineReader::kDefaultCapacity - 6, ' ') + "\n5 6 6\n"},
    };
    for (const Case& c : cases) expectPartsReadAsOne(c.name, c.header, c.body, 2, {2, 3, 4, 8});
}

// n site lines of every kind, drawn at random; the text of a site file
// without its header.
std::string mixedLines(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> kind(0, 19);
    std::uniform_real_distribution<double> coord(-5000, 5000);
    std::string s;
    char buf[128];
    for (size_t i = 0; i < n; ++i) {
        switch (kind(rng)) {
            case 0: s += "\n"; break;
            case 1: s += "not a site\r\n"; break;
            case 2: snprintf(buf, sizeof buf, "%zu %.3f\n", i, coord(rng)); s += buf; break;
            case 3: snprintf(buf, sizeof buf, "0x%zx %.9e %.2f\r\n", i, coord(rng), coord(rng)); s += buf; break;
            case 4: snprintf(buf, sizeof buf, "  %zu\t%.25f\t%.1f  tail\n", i, coord(rng), coord(rng)); s += buf; break;
            default: snprintf(buf, sizeof buf, "%zu %.4f %.4f\n", i, coord(rng), coord(rng)); s += buf; break;
        }
    }
    return s;
}

// Files of a few megabytes in parts of a quarter megabyte and more.
TEST(InputParts, LargeMixedFilesReadAsOnOneThread) {
    for (uint32_t seed : {1u, 2u}) {
        std::string body = mixedLines(150000, seed);
        if (seed == 2) body.pop_back();  // no last line feed
        std::string path = testutil::writeFile(testutil::scratchPath("mixed.txt"), "0 25\n" + body);
        Reading one = readWith(path, 1, int64_t{1} << 18);
        ASSERT_GT(one.sites.size(), 100000u);
        ASSERT_GT(one.report.dropped, 5);
        for (int parts : {2, 4, 8}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(parts) + " parts");
            Reading got = readWith(path, parts, int64_t{1} << 18);
            expectSameReading(one, got);
            EXPECT_EQ(got.parts, parts);
        }
    }
}

// A stand-in for realloc that refuses blocks above a limit; it is called
// from the parts' threads too.
std::atomic<size_t> blockLimit{0};
void* limitedRealloc(void* p, size_t bytes) { return bytes > blockLimit.load() ? nullptr : realloc(p, bytes); }

TEST(InputParts, MemoryThatRunsOutOnAPartEndsTheReadingAsOnOneThread) {
    std::string body = mixedLines(60000, 3);
    std::string path = testutil::writeFile(testutil::scratchPath("limited.txt"), "0 25\n" + body);
    Reading plenty = readWith(path, 1, 1);
    const size_t need = plenty.sites.size() * sizeof(Site);
    // Below what the whole array needs the reading runs out on one thread
    // and in parts alike; from there on both read every site.
    for (size_t limit : {size_t{0}, need / 8, need / 2, need - sizeof(Site), need, need + sizeof(Site), 4 * need}) {
        SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(need));
        blockLimit = limit;
        Reading one = readWith(path, 1, 1, limitedRealloc);
        EXPECT_EQ(one.outOfMemory, limit < need);
        for (int parts : {2, 4, 7}) {
            SCOPED_TRACE(std::to_string(parts) + " parts");
            expectSameReading(one, readWith(path, parts, 1, limitedRealloc));
        }
    }
}

// The whole run: memory that runs out while the parts read gives the
// defined message, an empty output and the result 1 on the calling thread.
TEST(InputParts, MemoryThatRunsOutWhileTheReadingIsInPartsEndsTheRun) {
    std::string text = "0 25\n" + mixedLines(60000, 4);
    std::string in = testutil::writeFile(testutil::scratchPath("limited-run.txt"), text);
    std::string out = testutil::scratchPath("limited-run.out");
    tpe::Run whole;
    whole.input.inputThreads = 1;
    ASSERT_EQ(tpe::runFiles(whole, in.c_str(), out.c_str()), 0);
    const std::string want = testutil::readFile(out);
    ASSERT_FALSE(want.empty());
    for (size_t limit : {size_t{1000} * sizeof(Site), size_t{20000} * sizeof(Site), size_t{1} << 30}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        blockLimit = limit;
        tpe::Run run;
        run.input.inputThreads = 4;
        run.input.partMinBytes = 1;
        run.input.reallocate = limitedRealloc;
        testutil::writeFile(out, "stale contents\n");
        testing::internal::CaptureStderr();
        int result = tpe::runFiles(run, in.c_str(), out.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        if (limit == size_t{1} << 30) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(testutil::readFile(out), want);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(testutil::readFile(out), "");
            EXPECT_EQ(err, "Insufficient memory processing site 0 (0 bytes in use)\n");
        }
    }
}

bool sweepOrderRef(const Site& a, const Site& b) {
    if (a.pos.y != b.pos.y) return a.pos.y < b.pos.y;
    if (a.pos.x != b.pos.x) return a.pos.x < b.pos.x;
    return a.number < b.number;
}

// Sorts the sites on one thread and in parts; both must give the
// comparison sort's order, element for element.
// spread: the sites spread over enough of their span of y that the sort
// is made in parts (else the parts give way to the sort on one thread).
void expectPartsSortAsOne(const std::string& name, const std::vector<Site>& in, bool spread) {
    std::vector<Site> want = in;
    std::stable_sort(want.begin(), want.end(), sweepOrderRef);
    for (int parts : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(name + ", " + std::to_string(in.size()) + " sites, " + std::to_string(parts) + " parts");
        std::vector<Site> work = in;
        tpe::SiteArray I;
        I.inputThreads = parts;
        I.partMinSites = 1;
        I.sites = work.data();
        I.nsites = static_cast<int32_t>(work.size());
        I.sortSites();
        I.sites = nullptr;
        I.nsites = 0;
        EXPECT_EQ(I.sortParts, spread ? std::min<int>(parts, static_cast<int>(in.size())) : 1);
        for (size_t i = 0; i < work.size(); ++i) {
            ASSERT_EQ(work[i].number, want[i].number) << "position " << i;
            ASSERT_EQ(work[i].id, want[i].id) << "position " << i;
            ASSERT_EQ(0, memcmp(&work[i].pos, &want[i].pos, sizeof want[i].pos)) << "position " << i;
        }
    }
}

// Sites in file order at the given positions.
std::vector<Site> sitesAt(const std::vector<std::pair<float, float>>& pos) {
    std::vector<Site> v(pos.size());
    for (size_t i = 0; i < pos.size(); ++i) {
        v[i].pos = {pos[i].first, pos[i].second};
        v[i].number = static_cast<int32_t>(i);
        v[i].id = static_cast<int32_t>(7 * i + 3);
        v[i].refCount = 0;
    }
    return v;
}

TEST(InputParts, SitesOfEveryDistributionSortAsOnOneThread) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-5000.0f, 5000.0f);
    std::normal_distribution<float> g(0.0f, 100.0f);
    std::uniform_real_distribution<double> angle(0, 6.283185307179586);
    std::uniform_int_distribution<int> small(0, 30);
    struct Case {
        const char* name;
        bool spread;
        std::function<std::pair<float, float>(size_t)> at;
    };
    const std::vector<float> extremes = {0.0f,   -0.0f,   1.0f,    -1.0f,   FLT_MAX, -FLT_MAX,
                                         1e-45f, -1e-45f, FLT_MIN, 3.0f,    1e30f,   -1e-30f};
    std::uniform_int_distribution<size_t> pick(0, extremes.size() - 1);
    const Case cases[] = {
        {"uniform", true, [&](size_t) { return std::make_pair(u(rng), u(rng)); }},
        {"gaussian", true, [&](size_t) { return std::make_pair(g(rng), g(rng)); }},
        {"integer grid with many ties", true,
         [&](size_t) { return std::make_pair(float(small(rng)), float(small(rng))); }},
        {"on a circle", true,
         [&](size_t) {
             double a = angle(rng);
             return std::make_pair(float(5000 * std::cos(a)), float(5000 * std::sin(a)));
         }},
        {"one y for all", true, [&](size_t) { return std::make_pair(u(rng), 3.0f); }},
        {"one x for all", true, [&](size_t) { return std::make_pair(3.0f, u(rng)); }},
        {"one position for all", false, [&](size_t) { return std::make_pair(1.0f, 2.0f); }},
        {"one y for all, x with many ties", true,
         [&](size_t) { return std::make_pair(float(small(rng)) - 15.0f, -0.0f); }},
        {"most at one y, a few spread", false,
         [&](size_t i) { return std::make_pair(u(rng), i % 97 == 0 ? u(rng) : 2.5f); }},
        {"two clusters far apart", false,
         [&](size_t i) { return std::make_pair(u(rng), (i % 2 ? 1e7f : -1e7f) + g(rng) / 100); }},
        {"zeros, signs and extreme magnitudes", false,
         [&](size_t) { return std::make_pair(extremes[pick(rng)], extremes[pick(rng)]); }},
        {"the two smallest y", false, [&](size_t i) { return std::make_pair(u(rng), i % 2 ? 1e-45f : 0.0f); }},
    };
    for (const Case& c : cases) {
        for (size_t n : {2u, 3u, 40u, 1000u, 70000u}) {
            std::vector<std::pair<float, float>> pos(n);
            for (size_t i = 0; i < n; ++i) pos[i] = c.at(i);
            // A few hundred sites are always sorted in parts.
            expectPartsSortAsOne(c.name, sitesAt(pos), c.spread || n <= 256);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(InputParts, SitesNotInFileOrderStillSortByPosition) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> small(0, 50);
    std::vector<std::pair<float, float>> pos(20000);
    for (auto& p : pos) p = {float(small(rng)), float(small(rng))};
    std::vector<Site> v = sitesAt(pos);
    std::shuffle(v.begin(), v.end(), rng);
    expectPartsSortAsOne("shuffled", v, false);
}

}  // namespace
