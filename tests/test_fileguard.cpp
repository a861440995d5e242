// The host's file safety: which output paths are refused before anything is
// written, and outputs written through a temporary name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <string>

#include "fileguard.h"
#include "testutil.h"

namespace {

using testutil::readFile;
using testutil::scratchPath;
using testutil::writeFile;

// An empty part is found in any text, so this cannot check that there is no message; the table of
// output paths compares those cases with "" instead.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The header alone does not decide. The run output's first line passes as a type-0 header and must
// still be refused, and one output line at the end turns an otherwise good site file into a
// refusal.
TEST(FileGuard, TellsSiteFilesFromRunOutputs) {
    struct Case {
        const char* what;
        // The byte-order mark's literal is split in two because a \x escape takes all the hex
        // digits that follow it, so the 0 of "0 5" would become part of the last escape.
        std::string bytes;
        bool siteFile;
    } cases[] = {
        {"site file", "0 10 0 0 0\n1 0 0\n2 10 0\n3 5 10\n", true},
        {"type 0 header alone", "0 10\n", true},
        {"window header, no sites", "1 0 0 10 10\n", true},
        {"CRLF site file", "1 0 0 10 10\r\n1 2 3\r\n", true},
        {"byte-order mark, no final line feed",
         "\xEF\xBB\xBF"
         "0 5\n1 2 3",
         true},
        {"hex and exponent header", "0x1 -1e1 0 1.5e2 .5\n", true},
        // A run's output whose first edge line reads as a type-0 header.
        {"run output", "0\t-22.000000\t17.250000\n3\t-22.000000\t17.250000\n1\n", false},
        {"hull ids only", "1\n3\n2\n", false},
        {"site file with an output line at the end", "0 10\n1 0 0\n2\t1.000000\t2.000000\n", false},
        {"empty file", "", false},
        {"window header missing numbers", "1 0 0 10\n1 2 3\n", false},
        {"text", "Hello world\n", false},
    };
    for (const Case& c : cases) {
        std::string path = writeFile(scratchPath("fg-site.txt"), c.bytes);
        EXPECT_EQ(fileguard::readsAsSiteFile(path), c.siteFile) << c.what;
    }
    // A path that cannot be opened and a folder both give false, like unsuitable contents; the
    // caller gets no separate error.
    EXPECT_FALSE(fileguard::readsAsSiteFile(scratchPath("fg-missing.txt")));
    EXPECT_FALSE(fileguard::readsAsSiteFile(testutil::scratchDir()));
}

TEST(FileGuard, RefusesOutputsThatWouldDestroyAFile) {
    std::string sites = writeFile(scratchPath("fg-s.txt"), "0 10\n1 0 0\n2 10 0\n");
    std::string other = writeFile(scratchPath("fg-other.txt"), "0 5\n1 1 1\n");
    // Looks like an earlier run's result, so overwriting it is accepted, while fg-other.txt is
    // refused for its contents although it is not among the inputs.
    std::string old = writeFile(scratchPath("fg-old.out"), "1\t0.000000\t0.000000\n2\n");
    std::string link = scratchPath("fg-link.txt");
    // A link left by an earlier run would make the call below fail, since link() does not replace
    // an existing name. The :: is needed because the local string hides the function.
    unlink(link.c_str());
    ASSERT_EQ(::link(sites.c_str(), link.c_str()), 0);
    std::vector<fileguard::Input> inputs{{sites, "site file"}};
    struct Case {
        std::string out;
        std::string says;  // empty: accepted
    } cases[] = {
        {old, ""},
        {scratchPath("fg-new.out"), ""},
        {"/dev/null", ""},
        {testutil::scratchDir(), "is a directory"},
        {sites, "is the site file; writing it would destroy it"},
        {link, "is the site file " + sites + "; writing it would destroy it"},
        {testutil::scratchDir() + "/./fg-s.txt", "is the site file"},
        {other, "reads as a site file"},
        {scratchPath("no-such-dir/x.out"), "does not exist"},
        {sites + "/x.out", "is not a folder"},
        {"", "the output path is empty"},
    };
    for (const Case& c : cases) {
        std::string problem = fileguard::checkOutput(c.out, inputs);
        if (c.says.empty())
            EXPECT_EQ(problem, "") << c.out;
        else
            EXPECT_TRUE(contains(problem, c.says)) << c.out << ": " << problem;
    }
    // The hard link shares these bytes, so a check that opened either name for writing would show
    // here.
    EXPECT_EQ(readFile(sites), "0 10\n1 0 0\n2 10 0\n");
    EXPECT_EQ(fileguard::checkInput(sites, "site file"), "");
    EXPECT_TRUE(
        contains(fileguard::checkInput(scratchPath("fg-none.txt"), "site file"),
                 "cannot open the site file " + scratchPath("fg-none.txt") + ": No such file or directory"));
    EXPECT_TRUE(contains(fileguard::checkInput(testutil::scratchDir(), "site file"), "is a directory"));
}

// A bare name gives "." so that the result still names a folder. Repeated slashes before the last
// name are dropped together, but the root keeps its one.
TEST(FileGuard, FolderOfAPath) {
    EXPECT_EQ(fileguard::folderOf("a.out"), ".");
    EXPECT_EQ(fileguard::folderOf("d/a.out"), "d");
    EXPECT_EQ(fileguard::folderOf("d//a.out"), "d");
    EXPECT_EQ(fileguard::folderOf("/a.out"), "/");
    EXPECT_EQ(fileguard::folderOf("/x/y/a.out"), "/x/y");
}

TEST(FileGuard, OutputAppearsUnderItsNameOnlyWhenCommitted) {
    std::string out = writeFile(scratchPath("fg-atomic.out"), "old\n");
    // An unusual mode, so that finding it again after the commit shows it was carried over from
    // the replaced file and not just given to a new one.
    chmod(out.c_str(), 0640);
    {
        fileguard::Output o;
        std::string error;
        ASSERT_TRUE(o.begin(out, &error)) << error;
        EXPECT_TRUE(o.temporary());
        EXPECT_NE(o.path(), out);
        // A rename replaces a file only within one file system, so the temporary name has to be in
        // the output's own folder.
        EXPECT_EQ(fileguard::folderOf(o.path()), fileguard::folderOf(out));
        FILE* f = o.open("wb", &error);
        ASSERT_NE(f, nullptr) << error;
        fputs("half", f);
        // Without the flush the bytes could still be in the stream's buffer, and the unchanged
        // output would prove little.
        fflush(f);
        EXPECT_EQ(readFile(out), "old\n");  // not yet
        std::string temp = o.path();
        o.abandon();
        EXPECT_FALSE(testutil::fileExists(temp));
    }
    EXPECT_EQ(readFile(out), "old\n");
    {
        fileguard::Output o;
        std::string error;
        ASSERT_TRUE(o.begin(out, &error)) << error;
        std::string temp = o.path();
        FILE* f = o.open("wb", &error);
        ASSERT_NE(f, nullptr);
        fputs("new\n", f);
        // The test never closes f: commit has to finish the stream itself before the new contents
        // can be read back under the final name.
        ASSERT_TRUE(o.commit(&error)) << error;
        EXPECT_FALSE(testutil::fileExists(temp));
    }
    EXPECT_EQ(readFile(out), "new\n");
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    {
        // Destroyed without commit: the temporary file goes, the output stays.
        fileguard::Output o;
        std::string error;
        ASSERT_TRUE(o.begin(out, &error));
        writeFile(o.path(), "partial");
    }
    EXPECT_EQ(readFile(out), "new\n");
}

// One Output goes through begin, open and commit three times here, so a commit must leave it ready
// for the next begin.
TEST(FileGuard, DevicesAndLinksAreWrittenInPlace) {
    fileguard::Output o;
    std::string error;
    ASSERT_TRUE(o.begin("/dev/null", &error));
    EXPECT_FALSE(o.temporary());
    EXPECT_EQ(o.path(), "/dev/null");
    ASSERT_NE(o.open("wb", &error), nullptr);
    EXPECT_TRUE(o.commit(&error)) << error;

    // A symbolic link keeps pointing at its target, which gets the output.
    std::string target = writeFile(scratchPath("fg-target.out"), "old\n");
    std::string link = scratchPath("fg-symlink.out");
    unlink(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(o.begin(link, &error));
    FILE* f = o.open("wb", &error);
    ASSERT_NE(f, nullptr);
    fputs("new\n", f);
    ASSERT_TRUE(o.commit(&error)) << error;
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the target, hiding a link
    // that had been replaced by a regular file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(target), "new\n");

    // A write error shows at commit, with the system's reason.
    ASSERT_TRUE(o.begin("/dev/full", &error));
    f = o.open("wb", &error);
    ASSERT_NE(f, nullptr);
    // The single byte fits in the stream's buffer, so the device's refusal comes only when the
    // buffer is written out.
    fputs("x", f);
    EXPECT_FALSE(o.commit(&error));
    EXPECT_TRUE(contains(error, "No space left on device")) << error;
}

// Exit status of a child whose SIGTERM handler, installed before the
// registry's, ran after the registry had removed what it held.
constexpr int kEarlierHandlerRan = 42;
// Globals, because a signal handler receives nothing but the signal number.
std::string heldFile, heldFolder;

extern "C" void earlierHandler(int) {
    // Exit status 43 means that at least one of the two was still there when this handler ran.
    bool gone = access(heldFile.c_str(), F_OK) != 0 && access(heldFolder.c_str(), F_OK) != 0;
    _exit(gone ? kEarlierHandlerRan : 43);
}

// In a fresh process (the registry installs its handlers once per process):
// sets the earlier disposition, holds the file and the folder, raises SIGTERM.
void holdAndRaise(void (*before)(int), bool release) {
    // Must come before the first hold, which is when the registry takes note of the disposition it
    // will chain to.
    std::signal(SIGTERM, before);
    int a = fileguard::holdFile(heldFile), b = fileguard::holdFolder(heldFolder);
    if (a < 0 || b < 0) _exit(44);
    if (release) fileguard::release(a), fileguard::release(b);
    raise(SIGTERM);
    // Reached only when SIGTERM is ignored and raise returns; the status 0 is what that case
    // expects.
    _exit(0);
}

TEST(FileGuard, SignalRemovesHeldFilesAndFoldersThenChains) {
    // This style starts the test program anew for each death test, so the child has no handlers
    // from an earlier case. It also runs the loop's setup again before reaching its own case.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        void (*before)(int);  // the SIGTERM disposition before the registry's
        bool release;         // the file and folder released before the signal
        int status;           // the child's exit status, or -signal
        bool removed;
    } cases[] = {
        {"earlier handler runs after the removal", earlierHandler, false, kEarlierHandlerRan, true},
        {"default action ends the process after the removal", SIG_DFL, false, -SIGTERM, true},
        {"released entries stay", SIG_DFL, true, -SIGTERM, false},
        {"an ignored signal stays ignored", SIG_IGN, false, 0, false},
    };
    for (const Case& c : cases) {
        // Paths without the process id, the same in the re-executed child.
        testutil::scratchDir();  // creates the scratch folder
        heldFile = writeFile(THIESSEN_BINARY_DIR "/scratch/fg-held.tmp", "x");
        heldFolder = THIESSEN_BINARY_DIR "/scratch/fg-held-dir";
        mkdir(heldFolder.c_str(), 0700);
        // rmdir refuses a folder that is not empty, so the registry has to clear the contents
        // first.
        writeFile(heldFolder + "/inside", "y");
        // One number covers both endings: -SIGTERM asks for death by that signal, while 42 or 0
        // asks for a normal exit with that status.
        auto ended = [&c](int st) {
            return c.status < 0 ? WIFSIGNALED(st) && WTERMSIG(st) == -c.status
                                : WIFEXITED(st) && WEXITSTATUS(st) == c.status;
        };
        EXPECT_EXIT(holdAndRaise(c.before, c.release), ended, "") << c.what;
        // Checked in the parent after the child has ended, as the files on disk are what the two
        // processes share.
        EXPECT_EQ(!testutil::fileExists(heldFile), c.removed) << c.what;
        EXPECT_EQ(access(heldFolder.c_str(), F_OK) != 0, c.removed) << c.what;
        // For the cases that leave the entries in place; where they are already gone these calls
        // just fail. The inner file goes first so that rmdir can work.
        unlink(heldFile.c_str());
        unlink((heldFolder + "/inside").c_str());
        rmdir(heldFolder.c_str());
    }
}

}  // namespace
