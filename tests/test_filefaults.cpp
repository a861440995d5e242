// File-level faults of a run, as one table: output paths that cannot be
// created or written, input paths that cannot be read, input and output
// being one file, and site files that are empty, header-only, garbage or
// lack a final line feed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testutil.h"
#include "thiessen.h"
#include "validate_output.h"

namespace {

// What the run must leave behind.
enum Outcome {
    NoOutput,        // the output path does not exist afterwards
    EmptyOutput,     // the output file exists and holds no bytes
    Untouched,       // the file to keep (by default the site file) keeps its bytes
    StillDirectory,  // the output path is still an empty directory
    WholeOutput,     // the output equals that of the good site file
    ValidOutput,     // whatever the reader takes, the output is valid
    ResultOnly,      // a device: nothing to read back
};

struct Fault {
    const char* name;
    std::string in, out;
    int result;
    Outcome outcome;
    long fileSizeLimit = 0;  // run in a child under this RLIMIT_FSIZE when > 0
    std::string keep = "";   // the file that Untouched looks at, when not in
};

// A site file whose output is some kilobytes: edges, then hull ids.
std::string sites() {
    std::string text = "0 10 0 0 0\n";
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            text += std::to_string(j * 8 + i + 1) + " " + std::to_string(i * 1.5 + 0.1 * j) + " " +
                    std::to_string(j * 1.25 + 0.05 * i * i) + "\n";
    return text;
}

// Bytes 0 to 255, over and over: NULs, control bytes, digits, high bytes.
std::string garbage() {
    std::string g;
    for (int k = 0; k < 1500; ++k) g += static_cast<char>((k * 7 + k / 256) & 0xFF);
    return g;
}

// Runs in a child process whose files may not grow beyond limit bytes;
// writes past it fail (SIGXFSZ is ignored). Returns the run's result.
int runWithFileSizeLimit(const std::string& in, const std::string& out, long limit) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(limit);
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(100);
        _exit(tpeThiessenRun(in.c_str(), out.c_str()));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

bool isEmptyDirectory(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return rmdir(path.c_str()) == 0 && mkdir(path.c_str(), 0755) == 0;
}

TEST(FileFaults, EachFaultGivesItsResultAndLeavesTheFilesAsDefined) {
    using testutil::scratchPath;
    using testutil::writeFile;
    const std::string dir = scratchPath("faults");
    mkdir(dir.c_str(), 0755);
    const std::string text = sites();
    const std::string good = writeFile(dir + "/sites.txt", text);
    const std::string outDir = dir + "/out-dir";
    mkdir(outDir.c_str(), 0755);
    const std::string inDir = dir + "/in-dir";
    mkdir(inDir.c_str(), 0755);
    const std::string same = writeFile(dir + "/same.txt", text);
    const std::string hard = writeFile(dir + "/hard.txt", text);
    const std::string hardLink = dir + "/hard-link.txt";
    std::remove(hardLink.c_str());
    ASSERT_EQ(link(hard.c_str(), hardLink.c_str()), 0);
    const std::string soft = writeFile(dir + "/soft.txt", text);
    const std::string softLink = dir + "/soft-link.txt";
    std::remove(softLink.c_str());
    ASSERT_EQ(symlink("soft.txt", softLink.c_str()), 0);
    const std::string noLf = writeFile(dir + "/no-lf.txt", text.substr(0, text.size() - 1));
    const std::string out = dir + "/out.txt";

    // Where the edge section ends in a whole run of the good file.
    ASSERT_EQ(tpeThiessenRun(good.c_str(), out.c_str()), 0);
    const std::string whole = testutil::readFile(out);
    size_t lastEdgeLf = whole.rfind('\t');
    ASSERT_NE(lastEdgeLf, std::string::npos);
    const long edgeBytes = static_cast<long>(whole.find('\n', lastEdgeLf) + 1);
    ASSERT_LT(edgeBytes, static_cast<long>(whole.size())) << "no hull ids";

    std::vector<Fault> faults = {
        {"output folder missing", good, dir + "/no-such-dir/out.txt", 0, NoOutput},
        {"output below a regular file", good, good + "/out.txt", 0, NoOutput},
        {"output path empty", good, "", 0, NoOutput},
        {"output is a directory", good, outDir, 0, StillDirectory},
        {"edge section cannot be written", good, out, 1, EmptyOutput, edgeBytes / 2},
        {"hull ids cannot be appended", good, out, 1, EmptyOutput, edgeBytes},
        {"output just within the size limit", good, out, 0, WholeOutput, static_cast<long>(whole.size())},
        {"input missing", dir + "/no-such-file.txt", out, 0, EmptyOutput},
        {"input path empty", "", out, 0, EmptyOutput},
        {"input is a directory", inDir, out, 0, EmptyOutput},
        {"input and output one path", same, same, 0, Untouched},
        {"one file by two spellings", same, dir + "/../faults/./same.txt", 0, Untouched},
        {"output a hard link to the input", hard, hardLink, 0, Untouched},
        {"output a symbolic link to the input", soft, softLink, 0, Untouched},
        {"input a symbolic link to the output", softLink, soft, 0, Untouched},
        {"empty file", writeFile(dir + "/empty.txt", ""), out, 0, EmptyOutput},
        {"header only, type 0", writeFile(dir + "/header0.txt", "0 10 0 0 0\n"), out, 0, EmptyOutput},
        {"header only, type 1", writeFile(dir + "/header1.txt", "1 0 0 10 10\n"), out, 0, EmptyOutput},
        {"binary garbage", writeFile(dir + "/garbage.bin", "\xff" + garbage()), out, 0, EmptyOutput},
        {"garbage after a header", writeFile(dir + "/garbage2.bin", "0 10\n" + garbage()), out, 0,
         ValidOutput},
        {"no final line feed", noLf, out, 0, WholeOutput},
    };
    // A read-only file stops everyone but root.
    if (geteuid() != 0) {
        const std::string readOnly = writeFile(dir + "/read-only.txt", "keep");
        chmod(readOnly.c_str(), 0444);
        faults.push_back({"output file read-only", good, readOnly, 0, Untouched, 0, readOnly});
    }
    if (access("/dev/full", W_OK) == 0)
        faults.push_back({"output on a full device", good, "/dev/full", 1, ResultOnly});

    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        std::remove(out.c_str());
        const std::string keep = f.keep.empty() ? f.in : f.keep;
        // (Directories and devices are not read.)
        const bool readsBack = f.outcome == Untouched || f.outcome == ValidOutput;
        const std::string before = readsBack ? testutil::readFile(keep) : "";
        int result = f.fileSizeLimit > 0 ? runWithFileSizeLimit(f.in, f.out, f.fileSizeLimit)
                                         : tpeThiessenRun(f.in.c_str(), f.out.c_str());
        EXPECT_EQ(result, f.result);
        switch (f.outcome) {
            case NoOutput: EXPECT_FALSE(!f.out.empty() && testutil::fileExists(f.out)); break;
            case EmptyOutput:
                EXPECT_TRUE(testutil::fileExists(f.out));
                EXPECT_EQ(testutil::readFile(f.out), "");
                break;
            case Untouched:
                EXPECT_FALSE(before.empty());
                EXPECT_EQ(testutil::readFile(keep), before);
                break;
            case StillDirectory: EXPECT_TRUE(isEmptyDirectory(f.out)); break;
            case WholeOutput: EXPECT_EQ(testutil::readFile(f.out), whole); break;
            case ValidOutput: {
                validate::Report r =
                    validate::checkOutput(testutil::readFile(f.out), validate::inputFacts(before));
                EXPECT_TRUE(r.ok) << r.why;
                break;
            }
            case ResultOnly: break;
        }
    }
    // The host's site file has survived every run.
    EXPECT_EQ(testutil::readFile(good), text);
}

}  // namespace
