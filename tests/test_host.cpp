// The command-line host as a table: for each case the command, the files
// before it, the exit status, a fragment of what it says, and the files
// after it. The host must never destroy a file, never report a failure as
// success, and say what the reading changed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// The macro is a string literal that the compiler joins to the path, so the tests run the host
// from the build tree.
const std::string kHost = THIESSEN_BINARY_DIR "/tools/thiessen";

// The small run of three sites and its output, byte for byte.
const char kSites[] = "0 10 0 0 0\n1 0 0\n2 10 0\n3 5 10\n";
// Each edge end is written once for each of the two sites it separates, so three edges give 3 * 2
// * 2 = 12 lines, followed by three hull ids. The shared end (5, 3.75) is equally far from all
// three sites: 25 + 3.75^2 equals (10 - 3.75)^2.
const char kOutput[] =
    "1\t-22.000000\t17.250000\n3\t-22.000000\t17.250000\n1\t5.000000\t3.750000\n3\t5.000000\t3.750000\n"
    "2\t5.000000\t3.750000\n3\t5.000000\t3.750000\n2\t80.400000\t41.450000\n3\t80.400000\t41.450000\n"
    "1\t5.000000\t-22.000000\n2\t5.000000\t-22.000000\n1\t5.000000\t3.750000\n2\t5.000000\t3.750000\n"
    "1\n3\n2\n";
// It has the shape of a run's output, an edge line and then a hull id, but differs from kOutput,
// so a case can tell whether the old file was kept or replaced.
const char kOldOutput[] = "7\t1.000000\t2.000000\n7\n";

// Expected contents after a case, besides plain bytes.
const std::string kSame =
    "\x01"
    "same";  // as before the case
// The literal is split because a hexadecimal escape takes in every hex digit that follows: written
// in one piece, the 'a' and 'b' of the word would become part of the escape. The leading control
// byte keeps the markers apart from ordinary file contents.
const std::string kAbsent =
    "\x01"
    "absent";  // no such file
const std::string kAnyRun =
    "\x01"
    "run";  // some output of a run: edge lines, then hull ids
const std::string kPresent =
    "\x01"
    "present";  // a file of any kind and contents
const std::string kFolder =
    "\x01"
    "folder";  // (before only) a folder

struct Case {
    const char* name;
    // It must hold no single quote, since shell() wraps it in single quotes. Variables such as $T
    // are expanded by the inner sh, not by the outer one.
    std::string command;  // run by sh in the case's folder; T is the host
    std::map<std::string, std::string> before;
    int status;
    // Each fragment must occur somewhere in the text, in whatever order. An empty string asks for
    // nothing.
    std::string says;  // fragments of the standard error (or output), separated by '|'
    // A name marked kSame must also be a key of before, where check() looks up the expected bytes.
    // A file that the command itself creates has to be listed here too, or it counts as left
    // behind.
    std::map<std::string, std::string> after;
    // Empty means that no text is forbidden, which is what the cases without this field get.
    std::string never = "";  // a fragment that must not appear
};

// The status is -1 when the shell could not be started or did not exit normally, which matches no
// case's expectation. The text holds standard output and standard error mixed, except for what a
// command redirects itself.
struct Result {
    int status;
    std::string text;
};

// Run before the host in every case (as another user, for instance); empty
// for the host alone.
std::string hostPrefix;

Result shell(const std::string& folder, const std::string& command) {
    // T may consist of several words, the prefix and then the host. Commands use it unquoted so
    // that the inner sh splits it; a build path with a space in it would be split as well. The
    // time limit turns a hanging host into a failed status check instead of a stalled test.
    std::string full = "cd '" + folder + "' && export T='" + hostPrefix + kHost + "' && timeout 60 sh -c '" +
                       command + "' 2>&1";
    Result r{-1, ""};
    FILE* p = popen(full.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.text.append(buf, n);
    // The loop above reads to the end of the pipe first, so the child cannot block on a full pipe
    // while pclose waits for it.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Names starting with a dot are included, so a hidden temporary file is noticed too. Only the top
// level is listed: what lies in a subfolder is covered by the subfolder's own name.
std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
    return names;
}

bool looksLikeRunOutput(const std::string& text) {
    std::vector<std::string> ls = testutil::lines(text);
    // Only the first and last lines are looked at: an edge line has tabs, a hull id has none.
    // Output with hull ids alone fails this test, so a case that expects such output must give its
    // exact bytes.
    if (ls.empty() || ls[0].find('\t') == std::string::npos) return false;
    return ls.back().find('\t') == std::string::npos;
}

// Runs one case in a fresh folder and checks it.
void check(const Case& c) {
    SCOPED_TRACE(c.name);
    // The counter runs on through all tests of the process, so two cases never share a folder.
    static int serial = 0;
    std::string folder = testutil::scratchPath("host-" + std::to_string(serial++));
    // An earlier run of the program may have left a folder of this name, and mkdir would then
    // fail.
    std::system(("rm -rf '" + folder + "'").c_str());
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    if (!hostPrefix.empty()) chmod(folder.c_str(), 0777);  // the other user writes there
    for (const auto& f : c.before) {
        std::string path = folder + "/" + f.first;
        if (f.second == kFolder)
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        else
            testutil::writeFile(path, f.second);
    }
    Result r = shell(folder, c.command);
    EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.text;
    // Walks through the fragments between bars. For "a|bc" the parts are [0, 1) and [2, 4), and
    // then at becomes 5, past the size of 4, which ends the loop. An empty string gives one empty
    // part, which is found in any text.
    for (size_t at = 0, bar; at <= c.says.size(); at = bar + 1) {
        bar = c.says.find('|', at);
        if (bar == std::string::npos) bar = c.says.size();
        std::string part = c.says.substr(at, bar - at);
        EXPECT_NE(r.text.find(part), std::string::npos)
            << c.command << "\nwanted: " << part << "\ngot: " << r.text;
    }
    if (!c.never.empty()) {
        EXPECT_EQ(r.text.find(c.never), std::string::npos)
            << c.command << "\nunwanted: " << c.never << "\ngot: " << r.text;
    }
    for (const auto& f : c.after) {
        std::string path = folder + "/" + f.first;
        if (f.second == kAbsent) {
            EXPECT_FALSE(testutil::fileExists(path)) << f.first;
        } else if (f.second == kPresent) {
            EXPECT_TRUE(testutil::fileExists(path)) << f.first;
        } else if (f.second == kAnyRun) {
            EXPECT_TRUE(looksLikeRunOutput(testutil::readFile(path))) << f.first;
        } else {
            // The original bytes come from the case itself, not from a copy of the file. at()
            // throws if the name is missing from before.
            const std::string& want = f.second == kSame ? c.before.at(f.first) : f.second;
            EXPECT_TRUE(testutil::fileExists(path)) << f.first;
            EXPECT_EQ(testutil::readFile(path), want) << f.first;
        }
    }
    // Nothing else is left behind, no temporary file in particular.
    for (const std::string& n : entries(folder))
        EXPECT_TRUE(c.before.count(n) > 0 || c.after.count(n) > 0) << "left behind: " << n;
    // Takes back the wider permissions given above for another user.
    chmod(folder.c_str(), 0755);
}

void checkAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) check(c);
}

TEST(Host, RunsAndRefusesBeforeTouchingAnything) {
    const std::map<std::string, std::string> s = {{"s.txt", kSites}};
    const std::map<std::string, std::string> so = {{"s.txt", kSites}, {"s.out", kOldOutput}};
    // The hard link made by ln has another name but is the same file, so comparing paths would not
    // catch it. Creating a file in /sys/kernel is refused even to root, which lets that case work
    // for every user. With /dev/stdout sent to o.txt, the exact match shows that the summary goes
    // to standard error and does not mix with the output.
    checkAll({
        {"a run",
         "$T s.txt s.out",
         s,
         0,
         "thiessen: 3 sites read, 3 edge groups, 3 hull ids, ",
         {{"s.out", kOutput}}},
        {"a run replaces an older output", "$T s.txt s.out", so, 0, "3 sites read", {{"s.out", kOutput}}},
        {"swapped arguments",
         "$T s.out s.txt",
         so,
         1,
         "the output s.txt reads as a site file",
         {{"s.txt", kSame}, {"s.out", kSame}}},
        {"a subcommand mistyped",
         "$T polygon s.txt",
         s,
         1,
         "cannot open the site file polygon: No such file or directory",
         {{"s.txt", kSame}}},
        {"the site file as output",
         "$T s.txt s.txt",
         s,
         1,
         "the output s.txt is the site file",
         {{"s.txt", kSame}}},
        {"the site file by another name",
         "$T s.txt ./s.txt",
         s,
         1,
         "is the site file s.txt",
         {{"s.txt", kSame}}},
        {"a link to the site file",
         "ln s.txt l.txt && $T s.txt l.txt",
         s,
         1,
         "is the site file s.txt",
         {{"s.txt", kSame}, {"l.txt", kSites}}},
        {"another site file as output",
         "$T s.txt t.txt",
         {{"s.txt", kSites}, {"t.txt", "1 0 0 9 9\n5 1 1\n"}},
         1,
         "the output t.txt reads as a site file",
         {{"t.txt", kSame}}},
        {"a directory as output",
         "$T s.txt d",
         {{"s.txt", kSites}, {"d", kFolder}},
         1,
         "the output d is a directory",
         {{"s.txt", kSame}}},
        {"a missing folder",
         "$T s.txt no/s.out",
         s,
         1,
         "the folder no of the output no/s.out does not exist",
         {{"s.txt", kSame}}},
        {"a directory as site file",
         "$T d s.out",
         {{"d", kFolder}},
         1,
         "the site file d is a directory",
         {{"s.out", kAbsent}}},
        {"a folder nobody may create in",
         "$T s.txt /sys/kernel/thiessen.out",
         s,
         1,
         "in the folder /sys/kernel|: Permission denied; nothing was done",
         {{"s.txt", kSame}}},
        {"a full device",
         "$T s.txt /dev/full",
         s,
         1,
         "cannot write the output /dev/full: No space left on device",
         {{"s.txt", kSame}}},
        {"a device as output", "$T s.txt /dev/null", s, 0, "3 sites read, 3 edge groups", {{"s.txt", kSame}}},
        {"standard output as output",
         "$T s.txt /dev/stdout >o.txt",
         s,
         0,
         "3 sites read",
         {{"o.txt", kOutput}}},
    });
}

// Root may write read-only files and folders: as root, the host runs as the
// user nobody (through setpriv), the files being made by root.
struct AsNobody {
    bool ok = true;
    AsNobody() {
        // An ordinary user needs no prefix: the read-only permissions already bind, so ok stays
        // true and the host runs directly.
        if (geteuid() != 0) return;
        // Tries the switch with a command that does nothing. If setpriv is missing or not
        // permitted, ok becomes false and the test is skipped rather than run as root, where the
        // refusals would not happen.
        ok = std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") == 0;
        if (ok) hostPrefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    // The prefix is global, so it has to be cleared on every way out of the test, the skip
    // included, or later tests would run as the other user.
    ~AsNobody() { hostPrefix.clear(); }
};

TEST(Host, ReadOnlyOutputsAreRefused) {
    AsNobody user;
    if (!user.ok)
        GTEST_SKIP() << "running as root without setpriv, and root may write read-only files and folders";
    const std::map<std::string, std::string> s = {{"s.txt", kSites}};
    const std::map<std::string, std::string> so = {{"s.txt", kSites}, {"s.out", kOldOutput}};
    // Only $T carries the prefix, so the chmod calls still run as the owner of the files. The
    // commands save the host's status in st, because the chmod that restores the folder would
    // otherwise replace it. In the link case the folder forbids new names, but the target t.out is
    // writable, so the run must succeed and write through the link.
    checkAll({
        {"a read-only output",
         "chmod 444 s.out && $T s.txt s.out",
         so,
         1,
         "cannot write the output s.out: Permission denied",
         {{"s.out", kSame}}},
        {"a read-only folder",
         "chmod 555 . && $T s.txt n.out; st=$?; chmod 755 .; exit $st",
         s,
         1,
         "cannot write in the folder . of the output n.out: Permission denied",
         {{"n.out", kAbsent}}},
        {"a link in a read-only folder",
         "chmod 666 t.out && mkdir ro && ln -s ../t.out ro/l.out && chmod 555 ro && "
         "$T s.txt ro/l.out; "
         "st=$?; chmod 755 ro; exit $st",
         {{"s.txt", kSites}, {"t.out", kOldOutput}},
         0,
         "3 sites read",
         {{"ro", kPresent}, {"t.out", kOutput}}},
    });
}

TEST(Host, FilesWithoutSitesFailAndSayWhy) {
    const std::string old = kOldOutput;
    // Whatever the reason for the failure, an older output must keep its bytes and a new one must
    // not appear. Boundary type 1 needs four numbers after it, so "1 0 0 5" is one short. Text
    // with carriage returns alone is a single line, which leaves no site lines after the header;
    // the message then points to the missing line breaks. A file whose lines are all unreadable
    // gets a different message from one that has no site lines.
    checkAll({
        {"an empty file",
         "$T e.txt s.out",
         {{"e.txt", ""}, {"s.out", old}},
         1,
         "the site file e.txt is empty",
         {{"s.out", kSame}}},
        {"a rejected header",
         "$T h.txt s.out",
         {{"h.txt", "1 0 0 5\n1 0 0\n2 4 4\n"}, {"s.out", old}},
         1,
         "h.txt: line 1: header line rejected (fewer numbers than the boundary type needs)",
         {{"s.out", kSame}}},
        {"no boundary type",
         "$T h.txt s.out",
         {{"h.txt", "x 0 0 5 5\n1 0 0\n"}},
         1,
         "header line rejected (no boundary type at the start of the header line)",
         {{"s.out", kAbsent}}},
        {"carriage returns only",
         "$T m.txt s.out",
         {{"m.txt", "0 10\r1 0 0\r2 4 4\r3 1 5\r"}},
         1,
         "has no site lines (no line breaks found",
         {{"s.out", kAbsent}}},
        {"carriage returns in the header",
         "$T m.txt s.out",
         {{"m.txt", "1 0\r0 9\r"}},
         1,
         "header line rejected (fewer numbers than the boundary type needs) (no line breaks found",
         {{"s.out", kAbsent}}},
        {"a header alone",
         "$T h.txt s.out",
         {{"h.txt", "1 0 0 9 9\n"}, {"s.out", old}},
         1,
         "the site file h.txt has no site lines",
         {{"s.out", kSame}}},
        {"no readable site line",
         "$T w.txt s.out",
         {{"w.txt", "0 10\nwords\n1,2,3\n\n"}},
         1,
         "the site file w.txt has no site line that could be read",
         {{"s.out", kAbsent}}},
        {"a missing site file",
         "$T none.txt s.out",
         {},
         1,
         "cannot open the site file none.txt: No such file",
         {{"s.out", kAbsent}}},
    });
}

TEST(Host, ReadsItsInputOnce) {
    const std::map<std::string, std::string> s = {{"s.txt", kSites}};
    // A pipe cannot be rewound, so a host that opened or read its input a second time would lose
    // sites, and the exact output would not match. The cat that feeds the named pipe runs in the
    // background because opening a pipe for writing waits for a reader. s.txt has 31 bytes, so two
    // copies make 62 and exceed the limit of 40. The endless inputs must be given up after a
    // bounded amount of reading.
    checkAll({
        {"a pipe",
         "cat s.txt | $T /dev/stdin p.out",
         s,
         0,
         "3 sites read, 3 edge groups",
         {{"p.out", kOutput}}},
        {"redirected standard input",
         "$T /dev/stdin p.out <s.txt",
         s,
         0,
         "3 sites read",
         {{"p.out", kOutput}}},
        {"a named pipe",
         "mkfifo f && (cat s.txt >f &) && $T f p.out",
         s,
         0,
         "3 sites read",
         {{"f", kPresent}, {"p.out", kOutput}}},
        {"/dev/zero",
         "$T /dev/zero p.out",
         {},
         1,
         "the site file /dev/zero has no line break in its first 65536 bytes",
         {{"p.out", kAbsent}}},
        {"an endless pipe",
         "cat /dev/zero | $T /dev/stdin p.out",
         {},
         1,
         "has no line break",
         {{"p.out", kAbsent}}},
        {"a pipe beyond the limit",
         "cat s.txt s.txt | THIESSEN_PIPE_MAX=40 $T /dev/stdin p.out",
         s,
         1,
         "is not a regular file and holds more than 40 bytes",
         {{"p.out", kAbsent}}},
        {"a pipe with old Mac line ends",
         "printf \"0 10\\r1 2 3\\r\" | $T /dev/stdin p.out",
         {},
         1,
         "no line breaks found",
         {{"p.out", kAbsent}}},
    });
}

#if defined(__SANITIZE_ADDRESS__)
#define HOST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check is nested because a compiler without __has_feature could not parse a call to it on the
// same line as the defined() test.
#define HOST_UNDER_ASAN 1
#endif
#endif

TEST(Host, MemoryExhaustionInItsReadingIsReported) {
#ifdef HOST_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#else
    // Two million sites need 40 MB for the site array alone; the limit allows
    // the host's own start (found by trying, as it depends on the libraries it
    // loads) and 15 MB more.
    const std::string sites =
        "awk \"BEGIN {print 0, 10; for (i = 0; i < 2000000; i++) print i, i % 1000, int(i / 1000)}\" >m.txt";
    // The search runs in a subshell, so its trial limits do not stick. It raises v, in kilobytes,
    // by 10000 until the host can print its version; 99 ends a search that finds nothing and
    // differs from the expected status 1. The final ulimit applies to this shell and so to the
    // host started after it. As v may overshoot by nearly 10000, the host has less than 25000 KB
    // to spare, still well under the 40 MB it needs.
    const std::string limit =
        "v=10000; while ! (ulimit -v $v && $T --version) >/dev/null 2>&1; do v=$((v + 10000)); "
        "[ $v -gt 8000000 ] && exit 99; done; ulimit -v $((v + 15000))";
    // The site file is written before the limit is set, so awk is not held by it.
    checkAll({
        {"two million sites in 15 MB",
         sites + " && " + limit + " && $T m.txt m.out",
         {{"s.out", kOldOutput}},
         1,
         "memory ran out while reading the site file m.txt; nothing was done",
         {{"m.txt", kPresent}, {"m.out", kAbsent}, {"s.out", kSame}}},
    });
#endif
}

TEST(Host, WarnsWithLineNumbersAboutWhatTheReadingChanged) {
    auto run = [](const char* name, const std::string& body, const std::string& says) {
        // A warning does not make the run fail, so the status is 0, and the site file must be left
        // as it was. Only the shape of the output is checked here, because its numbers differ from
        // case to case.
        return Case{
            name, "$T s.txt s.out", {{"s.txt", body}}, 0, says, {{"s.txt", kSame}, {"s.out", kAnyRun}}};
    };
    const std::string h = "0 10\n1 0 0\n2 10 0\n3 5 10\n";
    // An id is read like a C integer: 0103 is 64 + 3 = 67, and 0008 stops at the 8, which is no
    // octal digit, so the id is 0, x is 8 and 5.8 becomes y. Floats near 5 are about 4.8e-7 apart,
    // so 5.0000001 rounds to 5. Near 4500000 and 5600000 they are 0.5 apart: (4500000.1,
    // 5600005.2) moves to (4500000, 5600005), by the root of 0.01 + 0.04, or 0.2236.
    checkAll({
        run("octal ids", h + "0103 3 3\n",
            "s.txt: 1 id with a leading zero read as octal: line 5 (0103 is 67)"),
        run("hexadecimal ids", h + "0x1A 4 4\n", "s.txt: 1 id read as hexadecimal: line 5 (0x1A is 26)"),
        run("an id running into x", h + "0008 5.8 30.45\n101.0 32.38 9.05\n",
            "2 ids are followed directly by more number text, which became x: line 5 ('0008' gives id 0 and "
            "x "
            "from '8'), line 6 ('101.0' gives id 101 and x from '.0')"),
        run("duplicate ids", h + "3 1 1\n",
            "1 id is used by more than one site (1 extra): line 4 (id 3 also on line 5)"),
        run("sites at one position", h + "9 5 10\n",
            "1 site at the position of an earlier site merged into it: line 5 "
            "(merged into line 4)"),
        run("sites merged by rounding", h + "8 5.0000001 10\n",
            "1 site merged with another because their positions coincide after rounding to single precision: "
            "line 5 "
            "(merged into line 4 at (5, 10))"),
        run("sites moved by rounding",
            "0 10\n1 4500000.1 5600000.2\n2 4500001.3 5600000.9\n3 4500002.6 5600001.7\n4 4500000.9 "
            "5600002.1\n",
            "4 sites moved by more than 1% of the typical site spacing"),
        run("lines in file order, not sweep order",
            "0 10\n1 4500000.1 5600005.2\n2 4500001.3 5600004.9\n3 4500002.6 5600003.7\n4 4500000.9 "
            "5600002.1\n"
            "5 4500003.3 5600001.3\n6 4500004.1 5600000.1\n",
            "6 sites moved|: line 2 (by 0.223606798), line 3 (by 0.223606798), line 4 (by 0.223606798), line "
            "5 (by "
            "0.141421356), line 6 (by 0.282842713), ...;"),
        run("the offset to subtract",
            "0 10\n1 4500000.1 5600000.2\n2 4500001.3 5600000.9\n3 4500002.6 5600001.7\n",
            "subtract an offset such as (4500000, 5600000) from x and y"),
        // 10^5 sites over 10 km: rounding moves them by at most 0.25 m, under
        // 1% of their 32 m spacing, but at northings of 5*10^6 the single-
        // precision step is 0.5 m; the same sites about the origin are fine.
        {"dense sites at large coordinates",
         "awk \"BEGIN {srand(7); print 0, 10; for (i = 1; i <= 100000; i++) printf \\\"%d %.2f "
         "%.2f\\\\n\\\", "
         "i, 500000 + 10000 * rand(), 5000000 + 10000 * rand()}\" >u.txt && $T u.txt u.out",
         {},
         0,
         "u.txt: the single-precision step at the sites' largest coordinate (5010000) is 0.5, more than 1% "
         "of "
         "the typical site spacing (31.6|an edge may come out false, lost or misplaced; subtract an offset "
         "such as (500000, 5000000) from x and y",
         {{"u.txt", kPresent}, {"u.out", kAnyRun}},
         "moved by more than"},
        {"the same sites with the offset subtracted",
         "awk \"BEGIN {srand(7); print 0, 10; for (i = 1; i <= 100000; i++) printf \\\"%d %.2f "
         "%.2f\\\\n\\\", "
         "i, 10000 * rand(), 10000 * rand()}\" >u.txt && $T u.txt u.out",
         {},
         0,
         "100000 sites read",
         {{"u.txt", kPresent}, {"u.out", kAnyRun}},
         "single-precision step"},
        // Sites 5 cm apart along a strip 10 km long that starts at the origin:
        // the step at 10^4 is about 1 mm, and no offset makes it smaller. A
        // few sites along the same strip are far apart and draw no warning.
        {"a dense strip from the origin",
         "awk \"BEGIN {print 0, 10; for (i = 0; i <= 200000; i++) print i, i * 0.05, (i % 2) * 0.01}\" "
         ">r.txt "
         "&& $T r.txt r.out",
         {},
         0,
         "r.txt: the single-precision step at the sites' largest coordinate (10000) is 0.000976|more than 1% "
         "of the typical site spacing (0.05)|no offset brings the step under that share",
         {{"r.txt", kPresent}, {"r.out", kAnyRun}}},
        {"a sparse strip far from the origin",
         "$T s.txt s.out",
         {{"s.txt", "0 10\n1 0 0\n2 300000 0.000001\n3 600000 0\n4 1000000 0.000001\n"}},
         0,
         "4 sites read",
         {{"s.txt", kSame}, {"s.out", kAnyRun}},
         "single-precision step"},
        run("x not a number", h + "12 nan 10\n", "1 site line dropped: line 5 (x is not a finite number)"),
        run("y infinite", h + "12 1 -inf\n", "line 5 (y is not a finite number)"),
        run("x too large", h + "12 1e39 1\n", "line 5 (x is too large for single precision)"),
        run("x with a decimal comma", h + "12 0,5 1\n",
            "line 5 (x is not a decimal number ('0,5': a decimal comma?))"),
        run("x as a hexadecimal float", h + "12 0x1p3 1\n", "line 5 (x is not a decimal number ('0x1p3'))"),
        run("dropped lines in order", h + "\nwords\n5 1.5\n",
            "3 site lines dropped: line 5 (blank line), line 6 (no "
            "integer id), line 7 (no y)"),
        run("an inverted window", "1 10 0 5 5\n1 1 1\n2 2 2\n",
            "s.txt: line 1: the window has no area (XMIN 10 YMIN 0 XMAX 5 YMAX 5: inverted)"),
        run("a window of zero size", "1 0 0 0 5\n1 1 1\n2 2 2\n",
            "the window has no area (XMIN 0 YMIN 0 XMAX 0 YMAX "
            "5: zero size)"),
        {"a buffer that swallows the window",
         "$T s.txt s.out",
         {{"s.txt", "0 -300\n1 1 1\n2 2 2\n3 2 5\n"}},
         0,
         "the clip window has no area (x from 41 to -46, y from 53 to -79): the buffer percentage -300 is "
         "below -100",
         {{"s.out", "1\n3\n2\n"}}},
        run("a byte-order mark", "\xEF\xBB\xBF" + h, "a UTF-8 byte-order mark was skipped"),
        {"a line of two million bytes",
         "awk \"BEGIN {print 0, 10; printf 1 \\\" 0.\\\"; for (i = 0; i < 2000000; i++) "
         "printf 0; print 1, 3; print 2, 5, 5; print 3, 1, 9}\" >l.txt && $T l.txt l.out",
         {},
         0,
         "thiessen: 3 sites read, 3 edge groups",
         {{"l.txt", kPresent}, {"l.out", kAnyRun}},
         "left out"},
    });
}

TEST(Host, UsageErrorsExitTwoAndHelpDescribesTheWindow) {
    const std::map<std::string, std::string> s = {{"s.txt", kSites}};
    // Status 2 is for a command of the wrong form, 1 for a run that could not be done, so scripts
    // can tell them apart. The window formula in the help can be checked against kOutput: A = 10
    // gives K = 2.2, and with W = 10 the window runs from 0 - 22 = -22 to 10 + 2.2 * 3.2 * 10 =
    // 80.4.
    checkAll({
        {"no arguments", "$T", {}, 2, "usage: thiessen SITES OUT", {}},
        {"one argument", "$T s.txt", s, 2, "usage: thiessen SITES OUT", {{"s.txt", kSame}}},
        {"three arguments",
         "$T s.txt a b",
         s,
         2,
         "usage: thiessen SITES OUT",
         {{"a", kAbsent}, {"b", kAbsent}}},
        {"an unknown option", "$T --frobnicate x", {}, 2, "usage: thiessen SITES OUT", {{"x", kAbsent}}},
        {"help: the window",
         "$T --help",
         {},
         0,
         "K = 2*(A/100+1), it reaches K*W to\nthe left of the leftmost site and K*(1+K)*W to the right",
         {}},
        {"help: the clip margin", "$T --help", {}, 0, "(L-S)*F/2.5", {}},
        {"help: the subcommands' argument", "$T --help", {}, 0, "thiessen polygons SITES RUN-OUTPUT", {}},
        {"help: exit statuses", "$T --help", {}, 0, "Exit status: 0 when OUT was written; 1 when", {}},
        {"version", "$T --version", {}, 0, "thiessen ", {}},
    });
}

// The summary line is the only line for a plain run.
TEST(Host, APlainRunPrintsOneLine) {
    std::string in = testutil::writeFile(testutil::scratchPath("h1.txt"), kSites);
    // This runs in the scratch folder itself, where h1.txt was just written, and not through
    // check(), because the number of lines matters here rather than a fragment.
    Result r = shell(testutil::scratchDir(), "$T h1.txt h1.out");
    EXPECT_EQ(r.status, 0) << r.text;
    // Both streams are in the text, so a single line also means that this input draws no warning.
    EXPECT_EQ(testutil::lines(r.text).size(), 1u) << r.text;
}

}  // namespace
