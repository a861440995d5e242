// The command-line host: what it tells the user about a run and its site
// file, and its exit status for every kind of bad invocation.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "testutil.h"

namespace {

const std::string kHost = THIESSEN_BINARY_DIR "/tools/thiessen";

struct Result {
    int status;
    std::string text;  // standard output and standard error together
};

// Runs the host with args through the shell.
Result host(const std::string& args) {
    Result r{-1, ""};
    FILE* p = popen((kHost + " " + args + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.text.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Host, RunsAndEndsWithOneSummaryLine) {
    std::string in = testutil::writeFile(testutil::scratchPath("h3.txt"), "0 10 0 0 0\n1 0 0\n2 10 0\n3 5 10\n");
    std::string out = testutil::scratchPath("h3.out");
    Result r = host(in + " " + out);
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(contains(r.text, "3 sites read, 3 edge groups, 3 hull ids, ")) << r.text;
    EXPECT_EQ(testutil::lines(r.text).size(), 1u) << r.text;
    EXPECT_EQ(testutil::lines(testutil::readFile(out)).size(), 15u);
}

TEST(Host, ReportsWhatTheReaderDroppedAndMerged) {
    std::string in = testutil::writeFile(testutil::scratchPath("hd.txt"),
                                         "\xEF\xBB\xBF" "0 10\n1 0 0\n\nwords\n2 10 0\n3 5 10\n4 5 10\n5 1.5\n");
    Result r = host(in + " " + testutil::scratchPath("hd.out"));
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(contains(r.text, "byte-order mark")) << r.text;
    EXPECT_TRUE(contains(r.text, "3 site lines dropped: line 3 (blank line), line 4 (no integer id), line 8 (no y)"))
        << r.text;
    EXPECT_TRUE(contains(r.text, "1 site shared a position")) << r.text;
    EXPECT_TRUE(contains(r.text, "4 sites read")) << r.text;
}

TEST(Host, SaysWhyAHeaderWasRejected) {
    std::string in = testutil::writeFile(testutil::scratchPath("hh.txt"), "1 0 0 5\n1 0 0\n2 4 4\n");
    Result r = host(in + " " + testutil::scratchPath("hh.out"));
    EXPECT_TRUE(contains(r.text, "header line rejected (fewer numbers than the boundary type needs)")) << r.text;
}

TEST(Host, BadInvocationsFailWithAClearMessage) {
    std::string in = testutil::writeFile(testutil::scratchPath("hb.txt"), "0 10\n1 0 0\n2 10 0\n");
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"", 2, "usage: thiessen SITES OUT"},
        {in, 2, "usage: thiessen SITES OUT"},
        {in + " a b", 2, "usage: thiessen SITES OUT"},
        {"--frobnicate x", 2, "usage: thiessen SITES OUT"},
        {testutil::scratchPath("no-such.txt") + " " + testutil::scratchPath("hb1.out"), 1,
         "cannot read the site file"},
        {in + " " + testutil::scratchPath("no-dir/hb.out"), 1, "was not created"},
        {in + " " + in, 1, "are one file"},
        {in + " /dev/full", 1, "the run failed (result 1)"},
    };
    for (const Case& c : cases) {
        Result r = host(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.text;
        EXPECT_TRUE(contains(r.text, c.says)) << c.args << "\n" << r.text;
    }
    EXPECT_EQ(testutil::readFile(in), "0 10\n1 0 0\n2 10 0\n");
}

TEST(Host, HelpExplainsBothFormatsAndVersionPrintsIt) {
    Result help = host("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.text, "SITES, the site file")) << help.text;
    EXPECT_TRUE(contains(help.text, "OUT, the output file")) << help.text;
    Result version = host("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.text.rfind("thiessen ", 0), 0u) << version.text;
}

}  // namespace
