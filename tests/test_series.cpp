// The pieces of thiessen series that need no GIS library: cutting convex
// cells by an area feature held as a tree of boxes, and reading the series
// CSV in its two layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gis/seriesinput.h"
#include "gis/seriesoverlay.h"

namespace {

using gis::AreaTree;
using gis::Vec2;
using Ring = std::vector<Vec2>;

// Corners run counterclockwise as long as x0 < x1 and y0 < y1, and the first corner is not
// repeated at the end.
Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Walking the vertices backwards flips the orientation, so a hole built this way runs clockwise
// inside a counterclockwise outline.
Ring reversed(Ring r) { return Ring(r.rbegin(), r.rend()); }

// A wobbly ring of n vertices, counterclockwise.
Ring star(double cx, double cy, double r, int n, double wobble) {
    Ring out;
    for (int k = 0; k < n; ++k) {
        double t = 2 * M_PI * k / n;
        // The two waves together add at most 1.5 * wobble, so a wobble of 0.15 keeps the radius
        // within 0.775 to 1.225 of r. It stays positive while the angle only grows, which keeps
        // the ring from crossing itself.
        double rr = r * (1 + wobble * std::sin(7 * t) + 0.5 * wobble * std::cos(13 * t));
        out.push_back({cx + rr * std::cos(t), cy + rr * std::sin(t)});
    }
    return out;
}

// A feature, one convex cell and the area their overlap must have. Expected areas are often
// written as a difference or sum, so the hole's or each part's share stays visible.
struct CutCase {
    const char* what;
    std::vector<Ring> feature;
    Ring cell;
    double area;
};

TEST(SeriesOverlay, CutsCellsByFeaturesWithHolesAndParts) {
    // A 10 x 10 square with a 2 x 2 hole; two 2 x 2 squares apart.
    std::vector<Ring> holed{rect(0, 0, 10, 10), reversed(rect(4, 4, 6, 6))};
    std::vector<Ring> parts{rect(0, 0, 2, 2), rect(5, 0, 7, 2)};
    // Two of the sums by hand: the triangle below the diagonal has area 50 and the diagonal halves
    // the 2 x 2 hole, leaving 50 - 2. The cell from (1, -1) to (6, 1) meets each part in a 1 x 1
    // square, giving 1 + 1.
    std::vector<CutCase> cases = {
        {"a cell wholly inside, away from the hole", holed, {{1, 1}, {3, 1}, {1, 3}}, 2},
        {"a cell around the hole", holed, rect(3, 3, 7, 7), 16 - 4},
        {"a cell over part of the hole", holed, rect(5, 5, 8, 8), 9 - 1},
        {"a cell across the outline", holed, rect(-5, 2, 5, 3), 5},
        {"a cell outside", holed, rect(11, 11, 12, 12), 0},
        {"a cell covering everything", holed, rect(-1, -1, 11, 11), 96},
        {"a cell whose edge runs along the outline", holed, rect(0, 0, 10, 1), 10},
        {"a cell sharing the hole's edge", holed, rect(2, 4, 4, 6), 4},
        {"a cell touching the outline from outside", holed, rect(10, 0, 12, 10), 0},
        {"a triangle through the outline's corners", holed, {{0, 0}, {10, 0}, {10, 10}}, 50 - 2},
        {"a cell over both parts", parts, rect(1, -1, 6, 1), 1 + 1},
        {"a cell between the parts", parts, rect(2, 0, 5, 2), 0},
    };
    for (const CutCase& c : cases) {
        // A new tree for each case keeps a result from depending on cuts made before it; the
        // tiling test below covers many cuts of one tree.
        AreaTree tree(c.feature);
        EXPECT_NEAR(tree.cut(c.cell), c.area, 1e-12) << c.what;
    }
    EXPECT_NEAR(AreaTree(holed).area(), 96, 1e-12);
    EXPECT_NEAR(AreaTree(parts).area(), 8, 1e-12);
}

// A feature of many vertices (the tree is deep) cut by the cells of a
// tiling: the parts add up to the feature's area, each part is no larger
// than its cell, and a cell inside the hole gets nothing.
TEST(SeriesOverlay, TheCellsOfATilingShareTheWholeArea) {
    // The outline stays between 310 and 490 from (500, 500). The hole reaches at most 92 from
    // (520, 480), about 120 from the outline's centre, so it lies wholly inside and its area can
    // simply be subtracted.
    Ring outer = star(500, 500, 400, 3000, 0.15);
    Ring hole = reversed(star(520, 480, 80, 400, 0.1));
    std::vector<Ring> feature{outer, hole};
    AreaTree tree(feature);
    // The hole runs the other way from the outline, so the sign is dropped from each area before
    // subtracting.
    double want = std::fabs(gis::doubleArea(outer)) / 2 - std::fabs(gis::doubleArea(hole)) / 2;
    // The area is near half a million, so the tolerance is relative; it comes to roughly 5e-4 in
    // absolute terms.
    EXPECT_NEAR(tree.area(), want, 1e-9 * want);
    // Rectangles, each split into two triangles along alternating diagonals.
    for (int n : {7, 40}) {
        double total = 0;
        // The grid spans -50 to 1050 on both axes while the feature stays within 10 to 990. The
        // sum can equal the whole area only because no part of the feature sticks out of the grid.
        double step = 1100.0 / n;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // For n = 7 the step is not exact in binary, so x1 of one cell may differ in its
                // last bits from x0 of the next. Such slivers are far below the tolerance on the
                // total.
                double x0 = -50 + i * step, y0 = -50 + j * step, x1 = x0 + step, y1 = y0 + step;
                std::vector<Ring> cells;
                // Each of the four triangles is listed counterclockwise, and either pair fills its
                // rectangle without overlap, so nothing is counted twice.
                if ((i + j) % 2 == 0)
                    cells = {{{x0, y0}, {x1, y0}, {x1, y1}}, {{x0, y0}, {x1, y1}, {x0, y1}}};
                else
                    cells = {{{x0, y0}, {x1, y0}, {x0, y1}}, {{x1, y0}, {x1, y1}, {x0, y1}}};
                for (const Ring& c : cells) {
                    double a = tree.cut(c);
                    // The small slack here and in the upper bound allows for rounding when a cell
                    // misses the feature or lies wholly within it.
                    EXPECT_GE(a, -1e-9);
                    EXPECT_LE(a, std::fabs(gis::doubleArea(c)) / 2 + 1e-9);
                    total += a;
                }
            }
        EXPECT_NEAR(total, want, 1e-9 * want) << n << " x " << n << " rectangles";
    }
    EXPECT_NEAR(tree.cut(rect(515, 475, 525, 485)), 0, 1e-9) << "inside the hole";
    // This cell lies about 200 from the outline's centre, inside its smallest radius of 310, and
    // more than 200 from the hole's centre, so its full 10 x 10 area counts.
    EXPECT_NEAR(tree.cut(rect(300, 490, 310, 500)), 100, 1e-9) << "inside the feature";
}

// ---- the series reader

// A file of its own for each test (the tests run in parallel processes).
std::string writeFile(const std::string& text) {
    // The name comes from the running test, so this may be called only from within one. A second
    // call in the same test overwrites the file, which works because readAll is done with its
    // reader before the next text is written.
    std::string path = std::string(THIESSEN_BINARY_DIR) + "/series-test-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv";
    // Binary mode keeps the bytes as given; text mode may translate line ends on some platforms
    // and spoil the CRLF case.
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

struct ReadResult {
    bool opened = false;
    bool longLayout = false;
    std::vector<gis::SeriesStep> steps;
    std::string error;
    std::vector<std::string> unknown;
};

// Writes the text to a file and reads it to the end. The options are taken by value because their
// path is replaced here.
ReadResult readAll(const std::string& text, gis::SeriesOptions opt = {}) {
    opt.path = writeFile(text);
    ReadResult r;
    gis::SeriesReader reader;
    // Gauges A, B and C are 0, 1 and 2.
    auto lookup = [](const std::string& n) { return n == "A" ? 0 : n == "B" ? 1 : n == "C" ? 2 : -1; };
    r.opened = reader.open(opt, lookup, &r.error);
    // After a failed open only the error is filled in, and the steps stay empty.
    if (!r.opened) return r;
    r.longLayout = reader.longLayout();
    gis::SeriesStep s;
    // A return of 1 from next means a step was delivered; anything else ends the loop, and a
    // negative value counts as failure.
    int k;
    while ((k = reader.next(&s, &r.error)) == 1) r.steps.push_back(s);
    r.unknown = reader.takeUnknown();
    if (k < 0) r.steps.clear();
    return r;
}

using Values = std::vector<std::pair<int, double>>;

TEST(SeriesReader, ReadsBothLayoutsAndTheMissingValues) {
    gis::SeriesOptions minus;
    // The first case spells this value as -9999.0 in the file and still expects it to be missing,
    // so the match may not rest on identical text.
    minus.missing = {"-9999"};
    struct Case {
        const char* what;
        std::string text;
        gis::SeriesOptions opt;
        bool longLayout;
        std::vector<std::string> times;
        std::vector<Values> values;
    };
    // Values are expected in file order, not gauge order: d2 in the long case lists C before A and
    // yields {2, 3} then {0, 4}. A step whose values are all missing is still delivered, with an
    // empty list.
    std::vector<Case> cases = {
        {"wide, every missing text",
         "date,A,B,C\nd1,1,NA,\nd2,nan, 2.5 ,-9999.0\nd3,,,\n",
         minus,
         false,
         {"d1", "d2", "d3"},
         {{{0, 1}}, {{1, 2.5}}, {}}},
        {"wide, CRLF, a byte-order mark, quotes",
         "\xEF\xBB\xBFtime,\"A\",B\r\n\"d,1\",3,\"4\"\r\n",
         {},
         false,
         {"d,1"},
         {{{0, 3}, {1, 4}}}},
        {"wide, semicolons and decimal commas",
         "date;A;B\nd1;1,5;2\n",
         {},
         false,
         {"d1"},
         {{{0, 1.5}, {1, 2}}}},
        {"wide, a column GAUGES lacks and blank lines",
         "date,A,X\n\nd1,1,7\n\n",
         {},
         false,
         {"d1"},
         {{{0, 1}}}},
        {"long, absent rows and a missing text",
         "time,gauge,value\nd1,A,1\nd1,B,NaN\nd2,C,3\nd2,A,4\nd3,B,\n",
         {},
         true,
         {"d1", "d2", "d3"},
         {{{0, 1}}, {{2, 3}, {0, 4}}, {}}},
        {"long, by station, with another column",
         "station,date,value,flag\nA,d1,1,x\nB,d1,2,y\n",
         {},
         true,
         {"d1"},
         {{{0, 1}, {1, 2}}}},
    };
    for (const Case& c : cases) {
        ReadResult r = readAll(c.text, c.opt);
        ASSERT_TRUE(r.opened) << c.what << ": " << r.error;
        EXPECT_EQ(r.error, "") << c.what;
        EXPECT_EQ(r.longLayout, c.longLayout) << c.what;
        // The loop below indexes both lists by the same i, so a differing count must end the test
        // here.
        ASSERT_EQ(r.steps.size(), c.times.size()) << c.what;
        for (size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_EQ(r.steps[i].time, c.times[i]) << c.what;
            EXPECT_EQ(r.steps[i].values, c.values[i]) << c.what << ", step " << i;
        }
    }
    // X stands on two rows and Y on one; neither makes the read fail.
    ReadResult r = readAll("time,gauge,value\nd1,A,1\nd1,X,2\nd2,X,3\nd2,Y,4\n");
    EXPECT_EQ(r.unknown, (std::vector<std::string>{"X", "Y"})) << "each unknown gauge once";
}

// A long file whose steps are spread over it is read in batches of steps;
// however small the batches, the steps, their order and values are those of
// one batch holding everything, and a gauge twice in a step of a later batch
// is found with both lines.
TEST(SeriesReader, ReadsSpreadStepsInBatches) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> times;
        std::vector<Values> values;
        const char* message;  // the error, or empty
    };
    std::vector<Case> cases = {
        {"sorted by gauge",
         "time,gauge,value\nd1,A,1\nd2,A,2\nd3,A,3\nd1,B,4\nd2,B,\nd3,B,6\nd2,C,7\nd3,C,8\n",
         {"d1", "d2", "d3"},
         {{{0, 1}, {1, 4}}, {{0, 2}, {2, 7}}, {{0, 3}, {1, 6}, {2, 8}}},
         ""},
        {"a gauge's order puts a step first seen late before others",
         "time,gauge,value\nd2,A,2\nd3,A,3\nd1,B,4\nd2,B,5\nd1,X,9\n",
         {"d1", "d2", "d3"},
         {{{1, 4}}, {{0, 2}, {1, 5}}, {{0, 3}}},
         ""},
        {"a step without values among spread ones",
         "time,gauge,value\nd1,A,1\nd2,A,NA\nd3,A,3\nd1,B,4\nd3,B,6\n",
         {"d1", "d2", "d3"},
         {{{0, 1}, {1, 4}}, {}, {{0, 3}, {1, 6}}},
         ""},
        {"a gauge twice in the last step",
         "time,gauge,value\nd1,A,1\nd2,A,2\nd3,A,3\nd1,B,4\nd3,B,5\nd3,A,6\n",
         {},
         {},
         "line 7: gauge 'A' is given twice for time 'd3' (also on line 4)"},
    };
    for (const Case& c : cases)
        for (size_t perPass : {size_t(1), size_t(2), size_t(3), size_t(1) << 20}) {
            gis::SeriesOptions opt;
            // The largest setting exceeds the rows of any case and so acts as a single batch. A
            // setting of 1 is below the three values of d3 in the first case, yet that step must
            // still come out whole.
            opt.valuesPerPass = perPass;
            ReadResult r = readAll(c.text, opt);
            std::string what = std::string(c.what) + ", " + std::to_string(perPass) + " values a pass";
            // This holds for the error case too: the repeated gauge has to be reported while
            // stepping, not by open.
            ASSERT_TRUE(r.opened) << what << ": " << r.error;
            if (*c.message != '\0') {
                EXPECT_NE(r.error.find(c.message), std::string::npos) << what << ": " << r.error;
                continue;
            }
            EXPECT_EQ(r.error, "") << what;
            ASSERT_EQ(r.steps.size(), c.times.size()) << what;
            for (size_t i = 0; i < c.times.size(); ++i) {
                EXPECT_EQ(r.steps[i].time, c.times[i]) << what;
                EXPECT_EQ(r.steps[i].values, c.values[i]) << what << ", step " << i;
            }
        }
}

TEST(SeriesReader, RefusesBadInputWithItsLine) {
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    std::vector<Case> cases = {
        {"a gauge twice in a step", "time,gauge,value\nd1,A,1\nd1,B,2\nd1,A,3\n",
         "line 4: gauge 'A' is given twice for time 'd1' (also on line 2)"},
        {"a gauge twice in a step that comes back", "time,gauge,value\nd1,A,1\nd2,A,2\nd1,A,\n",
         "line 4: gauge 'A' is given twice for time 'd1' (also on line 2)"},
        {"a bad value in a file read whole", "time,gauge,value\nd1,A,1\nd2,A,2\nd1,B,?\n",
         "line 4, value: '?' is not a number"},
        {"a field that is no number", "date,A,B\nd1,1,2\nd2,x1,2\n", "line 3, gauge A: 'x1' is not a number"},
        {"an infinite value", "date,A\nd1,-inf\n", "line 2, gauge A: '-inf' is not a finite number"},
        {"a short row", "date,A,B\nd1,1\n", "line 2: 2 fields, but the header has 3"},
        {"a quoted field left open", "date,A\nd1,\"1\n\n", "line 2: a quoted field is not closed"},
        {"a header of one column", "date\nd1\n", "the header has one column"},
        {"an empty file", "", "is empty"},
        {"a line break inside quotes counts", "date,A\n\"d\n1\",1\nd2,x\n", "line 4, gauge A: 'x'"},
    };
    for (const Case& c : cases) {
        ReadResult r = readAll(c.text);
        // Whether open succeeded is not checked, since a refusal may come from open or from a
        // later step; the message only has to contain the expected text.
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
        EXPECT_TRUE(r.steps.empty()) << c.what;
    }
}

}  // namespace
