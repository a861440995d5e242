// Inputs found by fuzzing (tests/fixtures/fuzz) and the fuzzer's seed corpus
// (tests/fuzz/corpus), each run as the fuzz target runs it: two runs of one
// site file write identical, structurally valid files. Also checks that the
// structural validator itself rejects broken files.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testutil.h"
#include "thiessen.h"
#include "validate_output.h"

namespace {

// Paths of the regular files in dir, sorted; none when dir is missing.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> paths;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && name != "README.md") paths.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Runs a site file twice; checks result, repeatability and structure.
void checkInput(const std::string& path) {
    SCOPED_TRACE(path);
    std::string out = testutil::scratchPath("fuzz-out.txt");
    std::string first, second;
    EXPECT_EQ(tpeThiessenRun(path.c_str(), out.c_str()), 0);
    first = testutil::readFile(out);
    EXPECT_EQ(tpeThiessenRun(path.c_str(), out.c_str()), 0);
    second = testutil::readFile(out);
    EXPECT_EQ(first, second) << "two runs of one site file differ";
    validate::Report r = validate::checkOutput(first, validate::inputFacts(testutil::readFile(path)));
    EXPECT_TRUE(r.ok) << r.why;
}

TEST(FuzzRegressions, FoundInputsAndSeedsRunClean) {
    std::vector<std::string> seeds = filesIn(THIESSEN_FIXTURES "/../fuzz/corpus");
    ASSERT_GT(seeds.size(), 20u) << "the seed corpus is missing";
    for (const std::string& path : filesIn(THIESSEN_FIXTURES "/fuzz")) checkInput(path);
    for (const std::string& path : seeds) checkInput(path);
}

TEST(FuzzRegressions, SiteFileFixturesRunClean) {
    // The small site files that the Windows builds are compared on.
    int count = 0;
    for (const std::string& path : filesIn(THIESSEN_FIXTURES)) {
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".txt") != 0) continue;
        checkInput(path);
        ++count;
    }
    EXPECT_GT(count, 0) << "no site files in tests/fixtures";
}

TEST(FuzzRegressions, ValidatorRejectsBrokenFiles) {
    validate::InputFacts in;
    in.ids = {1, 2, 3};
    in.distinct = 3;
    const std::string group =
        "1\t0.000000\t1.000000\n2\t0.000000\t1.000000\n"
        "1\t2.500000\t-1.000000\n2\t2.500000\t-1.000000\n";
    const std::string tail = group.substr(group.find('\n', group.find('\n') + 1) + 1);  // lines 3-4
    ASSERT_TRUE(validate::checkOutput(group + "1\n2\n", in).ok);
    ASSERT_TRUE(validate::checkOutput("", in).ok);

    struct Bad {
        const char* why;
        std::string text;
    } bad[] = {
        {"three lines of a group", group.substr(0, group.rfind("2\t")) + "1\n"},
        {"points of lines 1-2 differ", "1\t0.000000\t1.000000\n2\t0.000001\t1.000000\n" + tail + "1\n"},
        {"ids of lines 1-3 differ",
         "1\t0.000000\t1.000000\n2\t0.000000\t1.000000\n"
         "3\t2.500000\t-1.000000\n2\t2.500000\t-1.000000\n1\n"},
        {"hull id twice", group + "1\n2\n1\n"},
        {"edge line after a hull id", "1\n" + group},
        {"id of no site", group + "4\n"},
        {"no final line feed", group + "1\n2"},
        {"exponent in a coordinate", "1\t1e+30\t1.000000\n2\t1e+30\t1.000000\n" + tail + "1\n"},
        {"not finite", "1\tinf\t1.000000\n2\tinf\t1.000000\n" + tail + "1\n"},
        {"five decimals", "1\t0.00000\t1.000000\n2\t0.00000\t1.000000\n" + tail + "1\n"},
        {"blank line", group + "\n1\n"},
        {"edges without hull ids", group},
        {"one id on both sides",
         "1\t0.000000\t1.000000\n1\t0.000000\t1.000000\n"
         "1\t2.500000\t-1.000000\n1\t2.500000\t-1.000000\n1\n"},
    };
    for (const Bad& b : bad) EXPECT_FALSE(validate::checkOutput(b.text, in).ok) << b.why;

    validate::InputFacts one;
    one.ids = {1, 2};
    one.distinct = 1;
    EXPECT_FALSE(validate::checkOutput(group + "1\n2\n", one).ok) << "output from one position";

    validate::InputFacts shared = in;
    shared.idsUnique = false;  // two sites with one id may share an edge
    EXPECT_TRUE(validate::checkOutput("1\t0.000000\t1.000000\n1\t0.000000\t1.000000\n"
                                      "1\t2.500000\t-1.000000\n1\t2.500000\t-1.000000\n1\n",
                                      shared)
                    .ok);
}

TEST(FuzzRegressions, InputFactsFollowTheReader) {
    validate::InputFacts f = validate::inputFacts("0 10\n5 1 1\nx 2 2\n6 1 1\n0x10 -0 0\n9 0 0\n7 1\n");
    EXPECT_EQ(f.ids, (std::set<int32_t>{5, 6, 16, 9}));
    EXPECT_EQ(f.distinct, 2u);  // (1, 1) twice, and (-0, 0) equal to (0, 0)
    EXPECT_TRUE(f.idsUnique);
    EXPECT_FALSE(validate::inputFacts("0 10\n5 1 1\n5 2 2\n").idsUnique);
}

}  // namespace
