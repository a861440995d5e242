// The entry point: the order of a run, state carried between runs, and the
// faults a run must survive without losing the host's data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "output/output.h"
#include "input/sitefile.h"
#include "run/hostread.h"
#include "run/run.h"
#include "testutil.h"
#include "thiessen.h"

using testutil::fileExists;
using testutil::readFile;
using testutil::scratchPath;
using testutil::writeFile;

namespace {

// Two sites on y = 2 in a 10 by 4 window: the edge is the line x = 5,
// clipped at pymin and pymax, which move with areaBuffer.
const char kTypeOne[] = "1 0 0 10 4\n1 2 2\n2 8 2\n";

std::string typeOneOutput(const char* ymin, const char* ymax) {
    std::string lo = std::string("\t5.000000\t") + ymin + "\n";
    std::string hi = std::string("\t5.000000\t") + ymax + "\n";
    std::string group = "1" + lo + "2" + lo + "1" + hi + "2" + hi;
    return group + group + "1\n2\n";
}

TEST(Run, BufferFactorCarriesFromTypeZeroRunsIntoTypeOneRuns) {
    tpe::exchangeAreaBuffer(0, 2.0);  // as when the library is loaded
    // d = (10 - 4) * 2.0 / 2.5 = 4.8
    EXPECT_EQ(testutil::runOn(kTypeOne), typeOneOutput("-4.800000", "8.800000"));
    testutil::runOn("0 50\n1 0 0\n2 1 1\n");
    // d = 6 * 1.5 / 2.5 = 3.6
    EXPECT_EQ(testutil::runOn(kTypeOne), typeOneOutput("-3.600000", "7.600000"));
    EXPECT_EQ(testutil::runOn(kTypeOne), typeOneOutput("-3.600000", "7.600000"));
    // A run whose site file is missing changes nothing.
    std::string out = scratchPath("missing.out");
    EXPECT_EQ(tpeThiessenRun(scratchPath("no-such-file").c_str(), out.c_str()), 0);
    EXPECT_TRUE(fileExists(out));
    EXPECT_EQ(readFile(out), "");
    EXPECT_EQ(testutil::runOn(kTypeOne), typeOneOutput("-3.600000", "7.600000"));
    tpe::exchangeAreaBuffer(0, 2.0);
}

TEST(Run, OutputInMissingFolderCreatesNothingAndReadsNothing) {
    tpe::exchangeAreaBuffer(0, 2.0);
    std::string in = writeFile(scratchPath("fifty.txt"), "0 50\n1 0 0\n2 4 4\n");
    std::string out = scratchPath("no-such-dir/out.txt");
    EXPECT_EQ(tpeThiessenRun(in.c_str(), out.c_str()), 0);
    EXPECT_FALSE(fileExists(out));
    EXPECT_EQ(tpe::persistentAreaBuffer(), 2.0);  // the header was not read
}

TEST(Run, NullPathsDoNothing) {
    std::string in = writeFile(scratchPath("null.txt"), "0 50\n1 0 0\n2 4 4\n");
    EXPECT_EQ(tpeThiessenRun(nullptr, scratchPath("null.out").c_str()), 0);
    EXPECT_FALSE(fileExists(scratchPath("null.out")));
    EXPECT_EQ(tpeThiessenRun(in.c_str(), nullptr), 0);
    EXPECT_EQ(tpeThiessenRun(nullptr, nullptr), 0);
}

TEST(Run, SameFileAsInputAndOutputIsLeftUntouched) {
    const std::string text = "0 10\n1 0 0\n2 10 0\n3 5 10\n";
    std::string in = writeFile(scratchPath("same.txt"), text);
    std::string hard = scratchPath("same-hard.txt");
    std::string soft = scratchPath("same-soft.txt");
    std::remove(hard.c_str());
    std::remove(soft.c_str());
    ASSERT_EQ(link(in.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(in.c_str(), soft.c_str()), 0);
    std::string dotted = scratchPath("./same.txt");
    for (const std::string& out : {in, hard, soft, dotted}) {
        EXPECT_EQ(tpeThiessenRun(in.c_str(), out.c_str()), 0) << out;
        EXPECT_EQ(readFile(in), text) << out;
    }
}

TEST(Run, WriteFailureReportsOneAndLeavesNoPartialResult) {
    if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string in = writeFile(scratchPath("full.txt"), "0 10\n1 0 0\n2 10 0\n3 5 10\n");
    EXPECT_EQ(tpeThiessenRun(in.c_str(), "/dev/full"), 1);
    // The library is usable afterwards.
    EXPECT_FALSE(testutil::runOn("0 10\n1 0 0\n2 10 0\n3 5 10\n").empty());
}

TEST(Run, FewerThanTwoDistinctSitesGiveAnEmptyFile) {
    for (const char* text : {"0 10\n", "0 10\n1 5 5\n", "0 10\n1 5 5\n2 5 5\n3 5 5\n", "1 0 0 9 9\n"}) {
        int result = -1;
        EXPECT_EQ(testutil::runOn(text, &result), "") << text;
        EXPECT_EQ(result, 0);
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define THIESSEN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define THIESSEN_ASAN 1
#endif
#endif

#ifndef THIESSEN_ASAN
// Size of the process's address space in bytes.
long long addressSpace() {
    FILE* f = fopen("/proc/self/statm", "r");
    long long pages = 0;
    if (f != nullptr) {
        if (fscanf(f, "%lld", &pages) != 1) pages = 0;
        fclose(f);
    }
    return pages * sysconf(_SC_PAGESIZE);
}
#endif

TEST(Run, MemoryExhaustionReturnsOneWithAnEmptyFileAndTheMessage) {
#ifdef THIESSEN_ASAN
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#else
    std::string in = scratchPath("big.txt");
    {
        std::string s = "0 50\n";
        s.reserve(20 * 1000000);
        for (int i = 0; i < 1000000; ++i)
            s += std::to_string(i) + " " + std::to_string(i % 1000) + " " + std::to_string(i / 1000) + "\n";
        writeFile(in, s);
    }
    std::string out = scratchPath("big.out");
    std::string err = scratchPath("big.err");
    writeFile(out, "stale contents\n");
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        // Room for the reader's buffers but not for a million sites.
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(addressSpace() + (8 << 20));
        setrlimit(RLIMIT_AS, &lim);
        tpe::Run run;
        int result = tpe::runFiles(run, in.c_str(), out.c_str());
        if (result != 1) _exit(10);
        if (tpe::persistentAreaBuffer() != 1.5) _exit(11);  // set by the valid header
        if (run.input.siteidx != 0) _exit(12);              // the reading ran out, before the sweep
        // Everything was released: a small run in the same process works.
        std::string small = scratchPath("small.txt");
        FILE* f = fopen(small.c_str(), "w");
        fputs("0 10\n1 0 0\n2 10 0\n3 5 10\n", f);
        fclose(f);
        std::string smallOut = scratchPath("small.out");
        if (tpeThiessenRun(small.c_str(), smallOut.c_str()) != 0) _exit(13);
        struct stat st;
        if (stat(smallOut.c_str(), &st) != 0 || st.st_size == 0) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(out), "");
    EXPECT_EQ(readFile(err), "Insufficient memory processing site 0 (0 bytes in use)\n");
#endif
}

// Throws one kind of exception from inside the sweep, where out_ep sees every
// edge before it is written.
int throwKind;
void throwFromTheSweep(const tpe::Edge*) {
    switch (throwKind) {
        case 0: throw std::bad_alloc();
        case 1: throw tpe::OutOfMemory{};
        case 2: throw std::runtime_error("a fault");
        default: throw 42;
    }
}

TEST(Run, NoExceptionLeavesTheEntryPoint) {
    std::string in = writeFile(scratchPath("throw.txt"), "0 10\n1 0 0\n2 10 0\n3 5 10\n");
    std::string out = scratchPath("throw.out");
    ASSERT_EQ(tpeThiessenRun(in.c_str(), out.c_str()), 0);
    const std::string whole = readFile(out);
    ASSERT_FALSE(whole.empty());
    const char* kinds[] = {"std::bad_alloc", "tpe::OutOfMemory", "std::runtime_error", "an int"};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(kinds[k]);
        throwKind = k;
        writeFile(out, "stale contents\n");
        tpe::Run run;
        run.output.out_ep_observer = throwFromTheSweep;
        int result = -1;
        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(result = tpe::runFiles(run, in.c_str(), out.c_str()));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(readFile(out), "");
        EXPECT_EQ(err, "Insufficient memory processing site " + std::to_string(run.input.siteidx) +
                           " (0 bytes in use)\n");
        EXPECT_GT(run.input.siteidx, 0) << "the sweep had begun";
        // The run released what it held: the next one is whole.
        EXPECT_EQ(tpeThiessenRun(in.c_str(), out.c_str()), 0);
        EXPECT_EQ(readFile(out), whole);
    }
}

#ifndef THIESSEN_ASAN
// Runs the entry point in a child process whose address space may grow by
// extra bytes; gives the child's exit status, which is the run's result
// (100 and up: the child could not be set up; negative: the signal that
// ended it). Its standard error goes to err.
int runUnderLimit(const std::string& in, const std::string& out, const std::string& err, long long extra) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1000;
    if (pid == 0) {
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(100);
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(addressSpace() + extra);
        if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(101);
        _exit(tpeThiessenRun(in.c_str(), out.c_str()));
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1000;
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Writes n copies of c to f.
void writeRepeated(FILE* f, char c, size_t n) {
    std::string block(1 << 20, c);
    for (; n >= block.size(); n -= block.size()) fwrite(block.data(), 1, block.size(), f);
    fwrite(block.data(), 1, n, f);
}
#endif

TEST(Run, LinesOfAHundredMillionBytesReadInBoundedMemory) {
#ifdef THIESSEN_ASAN
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#else
    const char kHead[] = "0 10\n1 0 0\n2 10 0\n3 5 10\n";
    // The x of site 4: the point halfway between 1 and the next float32,
    // then 10^8 zeros and a 1, which lifts it to that next float32. Site 5
    // is followed by 10^8 bytes of text; the number of 10^8 digits in site
    // 6 is beyond float32, so that line is dropped.
    const char kHalfway[] = "4 1.000000059604644775390625";
    std::string in = scratchPath("long-lines.txt");
    FILE* f = fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(kHead, f);
    fputs(kHalfway, f);
    writeRepeated(f, '0', 100000000);
    fputs("1 5\n5 7 2 ", f);
    writeRepeated(f, 'j', 100000000);
    fputs("\n6 1", f);
    writeRepeated(f, '0', 100000000);
    fputs(" 3\n", f);
    ASSERT_EQ(fclose(f), 0);
    std::string out = scratchPath("long-lines.out");
    std::string err = scratchPath("long-lines.err");
    EXPECT_EQ(runUnderLimit(in, out, err, 64LL << 20), 0) << readFile(err);
    std::remove(in.c_str());
    EXPECT_EQ(readFile(err), "");
    std::string want = testutil::runOn(std::string(kHead) + "4 1.00000012 5\n5 7 2\n");
    EXPECT_EQ(readFile(out), want);
    // The digit far out decides: without it site 4 would lie at x = 1.
    EXPECT_NE(want, testutil::runOn(std::string(kHead) + "4 1 5\n5 7 2\n"));
#endif
}

}  // namespace

namespace {

// The host's run on a site file it read once (readSiteFile, then
// runSiteFile) writes the entry point's bytes and leaves the buffer factor
// as the entry point leaves it; the counts are those of the output's lines.
TEST(Run, AHostsRunOnTheSitesItReadWritesTheEntryPointsBytes) {
    const char* files[] = {"byte-order-mark.txt",
                           "collinear.txt",
                           "duplicates.txt",
                           "given-window.txt",
                           "grid-3x3.txt",
                           "hull-150.txt",
                           "ids-and-dropped-lines.txt",
                           "line-ends-and-spacing.txt",
                           "precision.txt"};
    // Each file after a type-0 run of 150 percent and after the file before:
    // the factor that persists differs from run to run.
    std::string primer = writeFile(scratchPath("primer.txt"), "0 150\n1 0 0\n2 1 1\n");
    for (const char* name : files) {
        SCOPED_TRACE(name);
        std::string in = testutil::fixture(name);
        std::string want = scratchPath("entry.out"), got = scratchPath("host.out");
        ASSERT_EQ(tpeThiessenRun(primer.c_str(), want.c_str()), 0);
        ASSERT_EQ(tpeThiessenRun(in.c_str(), want.c_str()), 0);
        const double entryFactor = tpe::persistentAreaBuffer();
        ASSERT_EQ(tpeThiessenRun(primer.c_str(), got.c_str()), 0);
        tpe::SiteFile f;
        ASSERT_TRUE(tpe::readSiteFile(in.c_str(), &f));
        EXPECT_EQ(tpe::persistentAreaBuffer(), 2.5) << "reading leaves the factor alone";
        tpe::RunCounts counts{-1, -1};
        ASSERT_EQ(tpe::runSiteFile(in.c_str(), &f, got.c_str(), &counts), 0);
        EXPECT_EQ(f.sites, nullptr);
        EXPECT_EQ(tpe::persistentAreaBuffer(), entryFactor);
        const std::string bytes = readFile(got);
        EXPECT_EQ(bytes, readFile(want));
        int64_t edgeLines = 0, hullLines = 0;
        for (const std::string& line : testutil::lines(bytes))
            ++(line.find('\t') != std::string::npos ? edgeLines : hullLines);
        EXPECT_EQ(counts.edgeGroups * 4, edgeLines);
        EXPECT_EQ(counts.hullIds, hullLines);
    }
}

}  // namespace
