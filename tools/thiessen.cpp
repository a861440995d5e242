// thiessen: the command-line host. It tells what the run makes of the site
// file, which the library itself never says, and makes the run: it links the
// library's code once and reads the site file once, for its checks, its
// report and the run (runSiteFile makes the entry point's run on the sites
// read).
//
// Every check is made before the output is touched: the site file is read
// and its header taken, the output path is no directory, no site file and
// lies in a writable folder. The run writes into a temporary file, which
// replaces the output only when the run succeeded.
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "run/hostread.h"
#include "fileguard.h"
#include "sitereport.h"
#include "cells/cells.h"
#ifdef THIESSEN_GIS
#include "gis/gis.h"
#include "gis/plotclip.h"
#include "gis/series.h"
#endif

namespace {

const char kUsage[] =
    "usage: thiessen SITES OUT\n"
    "       thiessen polygons SITES RUN-OUTPUT [-o FILE] [--csv] [--buffer PERCENT]\n"
    "       thiessen plot SITES RUN-OUTPUT --svg FILE [--fit window|sites] [--buffer PERCENT] [--clip AREA]\n"
    "       thiessen cells POINTS -o CELLS [--clip AREA] [--layer NAME] [--area-layer NAME] [--id FIELD]\n"
    "                      [--buffer PERCENT] [--oo NAME=VALUE]... [--crs SYSTEM] [--keep-run PREFIX]\n"
    "                      [--overwrite] [--planar] [--densify METRES]\n"
    "       thiessen weights POINTS AREA [-o TABLE.csv] [--area-field NAME] [--id FIELD] [--layer NAME]\n"
    "                        [--area-layer NAME] [--oo NAME=VALUE]... [--crs SYSTEM] [--keep-run PREFIX]\n"
    "                        [--overwrite] [--planar] [--densify METRES]\n"
    "       thiessen series GAUGES AREA SERIES.csv [-o MEANS.csv] [--id FIELD] [--wide] ...\n"
    "       thiessen --help | --version\n";

const char kHelp[] =
    "thiessen SITES OUT: computes the Thiessen polygons (the Voronoi diagram) of\n"
    "the sites in SITES, clipped to a window, and writes them to OUT.\n"
    "\n"
    "SITES, the site file: a header line 'TYPE A B C D', then one line 'ID X Y'\n"
    "per site (ID an integer: decimal, 0x hexadecimal or 0 octal; X and Y\n"
    "decimal numbers, kept to single precision).\n"
    "TYPE 0: the window is derived from the sites (B C D unused). With W and H\n"
    "the width and height of the sites and K = 2*(A/100+1), it reaches K*W to\n"
    "the left of the leftmost site and K*(1+K)*W to the right of the rightmost,\n"
    "K*H below the lowest site and K*(1+K)*H above the highest.\n"
    "Any other TYPE: the window is XMIN=A YMIN=B XMAX=C YMAX=D.\n"
    "The edges are clipped to that window widened on every side by the margin\n"
    "(L-S)*F/2.5, L and S its longer and shorter side, F = A/100+1 for TYPE 0\n"
    "and 2 otherwise.\n"
    "\n"
    "OUT, the output file: groups of four lines 'ID<tab>X<tab>Y', the two ends\n"
    "of each clipped edge, each written once for each of the two sites it\n"
    "separates; then the ids of the sites on the convex hull, one per line.\n"
    "OUT is replaced only when the run succeeds; it must not be a directory or a\n"
    "file that reads as a site file.\n"
    "\n"
    "Warnings (on the standard error stream, with line numbers): dropped site\n"
    "lines and why, ids read as octal or hexadecimal, ids followed directly by\n"
    "more number text, duplicate ids, merged sites, sites moved by rounding to\n"
    "single precision, sites too dense for the single-precision step at their\n"
    "coordinates, a clip window with no area.\n"
    "Exit status: 0 when OUT was written; 1 when the run was refused or failed\n"
    "(OUT is then left as it was); 2 for a usage error.\n"
    "\n"
    "thiessen polygons SITES RUN-OUTPUT: each site's closed cell inside the clip\n"
    "window, from the output RUN-OUTPUT of a run on SITES, as GeoJSON (or, with\n"
    "--csv, CSV with WKT). thiessen plot SITES RUN-OUTPUT --svg FILE: an SVG\n"
    "picture of the diagram. --buffer PERCENT: F = PERCENT/100+1 for a site\n"
    "file whose header gives the window (F = 2 otherwise).\n"
    "\n"
    "thiessen cells POINTS -o CELLS: the cells of the points of a GIS layer as a\n"
    "polygon layer with the points' attributes and area, cut by AREA's polygons\n"
    "with --clip, with each cell's weight. thiessen weights POINTS AREA: the\n"
    "table of areal weights per polygon of AREA. thiessen series GAUGES AREA\n"
    "SERIES.csv: each polygon's mean of gauge time series, weighted at every time\n"
    "step by the cells of the gauges with a value. They need the GIS build (GDAL);\n"
    "'thiessen cells --help' and 'thiessen series --help' tell more.\n";

bool isRegularFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool fileExists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

std::string temporaryFolder() {
    for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
        const char* v = getenv(name);
        if (v != nullptr && *v != '\0') return v;
    }
#if defined(_WIN32)
    return ".";
#else
    return "/tmp";
#endif
}

// A site file that is not a regular file (a pipe, a FIFO, /dev/stdin, a
// device) is copied to a temporary file first, so that the report and the
// run read the same bytes once; at most this many bytes
// (THIESSEN_PIPE_MAX in the environment changes it).
unsigned long long pipeLimit() {
    const char* v = getenv("THIESSEN_PIPE_MAX");
    if (v != nullptr && *v != '\0') {
        char* end = nullptr;
        unsigned long long n = strtoull(v, &end, 10);
        if (end != nullptr && *end == '\0') return n;
    }
    return 4ull << 30;
}

// The first line of a site file must end within this many bytes for a copied
// input; /dev/zero and other endless sources without line breaks stop here.
constexpr size_t kHeaderLimit = size_t{1} << 16;

// Copies the non-regular input in into copy, created beside besidePath.
// Empty on success, else why not.
std::string copyInput(const char* in, const std::string& besidePath, fileguard::Temporary* copy) {
    std::string error;
    if (!copy->create(besidePath, &error))
        return "cannot copy the site file " + std::string(in) + ": " + error;
    FILE* from = fopen(in, "rb");
    if (from == nullptr) return "cannot open the site file " + std::string(in) + ": " + strerror(errno);
    FILE* to = fopen(copy->path().c_str(), "wb");
    if (to == nullptr) {
        fclose(from);
        return "cannot copy the site file " + std::string(in) + ": " + strerror(errno);
    }
    const unsigned long long limit = pipeLimit();
    unsigned long long total = 0;
    bool headerSeen = false;
    static char buf[1 << 16];
    size_t n;
    std::string problem;
    while (problem.empty() && (n = fread(buf, 1, sizeof buf, from)) > 0) {
        if (!headerSeen) {
            const char* lf = static_cast<const char*>(memchr(buf, '\n', n));
            bool cr = memchr(buf, '\r', lf != nullptr ? static_cast<size_t>(lf - buf) : n) != nullptr;
            if (lf != nullptr && static_cast<size_t>(lf - buf) + total <= kHeaderLimit) {
                headerSeen = true;
            } else if (total + n > kHeaderLimit) {
                problem = "the site file " + std::string(in) + " has no line break in its first " +
                          std::to_string(kHeaderLimit) + " bytes" +
                          (cr ? " (it holds carriage returns only: its line ends must be LF or CR LF)" : "") +
                          "; a site file starts with a header line";
                break;
            }
        }
        total += n;
        if (total > limit)
            problem = "the site file " + std::string(in) + " is not a regular file and holds more than " +
                      std::to_string(limit) + " bytes; write it to a file first";
        else if (fwrite(buf, 1, n, to) != n)
            problem = "cannot copy the site file " + std::string(in) + ": " + strerror(errno);
    }
    if (problem.empty() && ferror(from))
        problem = "cannot read the site file " + std::string(in) + ": " + strerror(errno);
    fclose(from);
    if (fclose(to) != 0 && problem.empty())
        problem = "cannot copy the site file " + std::string(in) + ": " + strerror(errno);
    return problem;
}

// True when the start of the file holds carriage returns but no line feed:
// old Mac line ends, which make the whole file one line.
bool carriageReturnsOnly(const char* path) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return false;
    static char buf[1 << 16];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    return memchr(buf, '\n', n) == nullptr && memchr(buf, '\r', n) != nullptr;
}

int fail(const std::string& message) {
    fprintf(stderr, "thiessen: %s\n", message.c_str());
    return 1;
}

// Copies the finished run output from into the output stream to (a device,
// pipe or link written in place). Empty on success, else why not.
std::string copyOutput(const std::string& from, FILE* to, const char* out) {
    FILE* f = fopen(from.c_str(), "rb");
    if (f == nullptr)
        return "cannot read back the run's output for " + std::string(out) + ": " + strerror(errno);
    static char buf[1 << 16];
    size_t n;
    std::string problem;
    while (problem.empty() && (n = fread(buf, 1, sizeof buf, f)) > 0)
        if (fwrite(buf, 1, n, to) != n)
            problem = "cannot write the output " + std::string(out) + ": " + strerror(errno);
    fclose(f);
    return problem;
}

// Makes sure that the regular file out, written in place (it has several
// names), can take the run's output from before anything of it is changed:
// not beyond the process's file-size limit, and its room on the disk set
// aside. Empty when so, else the system's reason.
std::string reserveInPlace(const char* out, const std::string& from) {
#if defined(_WIN32)
    (void)out;
    (void)from;
    return "";
#else
    struct stat st;
    if (stat(from.c_str(), &st) != 0) return strerror(errno);
    struct rlimit rl;
    if (getrlimit(RLIMIT_FSIZE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
        static_cast<unsigned long long>(st.st_size) > static_cast<unsigned long long>(rl.rlim_cur))
        return strerror(EFBIG);
    int fd = open(out, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return strerror(errno);
    int err = st.st_size > 0 ? posix_fallocate(fd, 0, st.st_size) : 0;
    close(fd);
    // A file system that cannot set room aside is written all the same.
    if (err != 0 && err != EOPNOTSUPP && err != EINVAL) return strerror(err);
    return "";
#endif
}

// Ends the file written in place where the copy ended (it may have been
// longer). Empty on success, else why not.
std::string cutToWritten(FILE* to, const char* out) {
    if (fflush(to) != 0) return "cannot write the output " + std::string(out) + ": " + strerror(errno);
#if !defined(_WIN32)
    long end = ftell(to);
    if (end < 0 || ftruncate(fileno(to), end) != 0)
        return "cannot write the output " + std::string(out) + ": " + strerror(errno);
#else
    if (_chsize_s(_fileno(to), _ftelli64(to)) != 0)
        return "cannot write the output " + std::string(out) + ": " + strerror(errno);
#endif
    return "";
}

// The checks before the run and the report on the site file. Returns 0 with
// *source (in, or a copy of it in *copy) and *file read from it when the run
// may go ahead, else the exit status after the message.
int checkAndReport(const char* in, const char* out, fileguard::Temporary* copy, std::string* source,
                   tpe::SiteFile* file) {
    std::string problem = fileguard::checkInput(in, "site file");
    if (problem.empty()) problem = fileguard::checkOutput(out, {{in, "site file"}});
    if (!problem.empty()) return fail(problem + "; nothing was done");

    // One read of the input: what is not a regular file is copied first,
    // beside the output (whose folder was found writable) or, for a device
    // as output, in the folder of temporary files.
    *source = in;
    if (!isRegularFile(in)) {
        std::string beside =
            isRegularFile(out) || !fileExists(out) ? std::string(out) : temporaryFolder() + "/sites";
        problem = copyInput(in, beside, copy);
        if (!problem.empty()) return fail(problem + "; nothing was done");
        *source = copy->path();
    }

    sitereport::Lines lines;
    bool read = tpe::readSiteFile(source->c_str(), file, sitereport::Lines::see, &lines);
    if (file->outOfMemory)
        return fail("memory ran out while reading the site file " + std::string(in) + "; nothing was done");
    if (!read) {
        FILE* f = fopen(source->c_str(), "rb");
        std::string why = f == nullptr ? strerror(errno) : "a read error";
        if (f != nullptr) fclose(f);
        return fail("cannot read the site file " + std::string(in) + ": " + why + "; nothing was done");
    }
    const tpe::ReadReport& rep = file->report;
    // Only for a file that cannot be run: the start of the file again.
    auto cr = [&source] {
        return std::string(carriageReturnsOnly(source->c_str())
                               ? " (no line breaks found: the file has carriage returns only; "
                                 "its line ends must be LF or CR LF)"
                               : "");
    };
    if (rep.headerFault == tpe::HeaderEmptyFile)
        return fail("the site file " + std::string(in) + " is empty; nothing was done");
    if (rep.headerFault != tpe::HeaderOk)
        return fail(std::string(in) + ": line 1: header line rejected (" +
                    tpe::headerFaultText(rep.headerFault) + ")" + cr() +
                    "; it must read 'TYPE A B C D'; nothing was done");
    if (rep.byteOrderMark) fprintf(stderr, "thiessen: %s: a UTF-8 byte-order mark was skipped\n", in);
    for (const std::string& w : sitereport::check(lines, in, *file, tpe::persistentAreaBuffer()))
        fprintf(stderr, "thiessen: %s\n", w.c_str());
    if (file->nsites == 0) {
        std::string what = rep.siteLines == 0 ? "has no site lines" : "has no site line that could be read";
        return fail("the site file " + std::string(in) + " " + what + cr() + "; nothing was done");
    }
    return 0;
}

// The run on the sites of file, read from source. It writes a temporary
// file: beside the output, renamed over it at the end, or, for an output
// written in place, in the temporary folder, copied into the output at the
// end. The summary tells what the run wrote.
int runInto(const std::string& source, tpe::SiteFile* file, const char* out) {
    std::string problem;
    fileguard::Output output;
    if (!output.begin(out, &problem)) return fail(problem + "; nothing was done");
    fileguard::Temporary scratch;
    if (!output.temporary() && !scratch.create(temporaryFolder() + "/thiessen-output", &problem))
        return fail("cannot write the run's output: " + problem + "; nothing was done");
    const std::string runOutput = output.temporary() ? output.path() : scratch.path();

    const long long sitesRead = file->nsites;
    auto start = std::chrono::steady_clock::now();
    tpe::RunCounts counts{0, 0};
    int result = tpe::runSiteFile(source.c_str(), file, runOutput.c_str(), &counts);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != 0) {
        std::string why = fileguard::writeFailureReason(runOutput);
        output.abandon();
        return fail(std::string("the run failed (result ") + std::to_string(result) + "): " +
                    (why.empty() ? "memory ran out or its output could not be written"
                                 : "cannot write the output " + std::string(out) + ": " + why) +
                    "; " + out + " was not changed");
    }
    // Signals wait while the output is written in place, so that it is never
    // left half old, half new.
    fileguard::SignalHold hold;
    if (!output.temporary()) {
        bool regular = isRegularFile(out);  // a file with several names; else a device or pipe
        if (regular) {
            problem = reserveInPlace(out, runOutput);
            if (!problem.empty())
                return fail("cannot write the output " + std::string(out) + ": " + problem + "; " + out +
                            " was not changed");
        }
        FILE* to = output.open(regular ? "r+b" : "wb", &problem);
        if (to == nullptr) return fail(problem);
        problem = copyOutput(runOutput, to, out);
        if (problem.empty() && regular) problem = cutToWritten(to, out);
        if (!problem.empty()) {
            output.abandon();
            return fail(problem);
        }
    }
    if (!output.commit(&problem)) return fail(problem + "; " + out + " was not changed");
    fprintf(stderr, "thiessen: %lld sites read, %lld edge groups, %lld hull ids, %.3f seconds\n", sitesRead,
            static_cast<long long>(counts.edgeGroups), static_cast<long long>(counts.hullIds), seconds);
    return 0;
}

// thiessen SITES OUT: the checks, the report, the run.
int runMain(const char* in, const char* out) {
    fileguard::Temporary copy;  // of a site file that is no regular file
    std::string source;
    tpe::SiteFile file;
    int status = checkAndReport(in, out, &copy, &source, &file);
    return status != 0 ? status : runInto(source, &file, out);
}

// What reads the area of plot --clip: the GIS commands' reader, where the
// host has them.
#ifdef THIESSEN_GIS
const cells::MakeOverlay kPlotOverlay = gis::plotOverlay;
#else
const cells::MakeOverlay kPlotOverlay = nullptr;
#endif

// The command named by argv[1], or the run.
int dispatch(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "polygons") == 0) return polygonsMain(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "plot") == 0) return plotMain(argc - 1, argv + 1, kPlotOverlay);
    if (argc >= 2 && (strcmp(argv[1], "cells") == 0 || strcmp(argv[1], "weights") == 0 ||
                      strcmp(argv[1], "series") == 0)) {
#ifdef THIESSEN_GIS
        if (argv[1][0] == 's') return gis::seriesMain(argc - 1, argv + 1);
        return argv[1][0] == 'c' ? gis::cellsMain(argc - 1, argv + 1) : gis::weightsMain(argc - 1, argv + 1);
#else
        fprintf(stderr, "thiessen: this host was built without GDAL, so it has no '%s' command\n", argv[1]);
        return 2;
#endif
    }
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kHelp, stdout);
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("thiessen %s\n", THIESSEN_VERSION);
        return 0;
    }
    if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-') {
        fputs(kUsage, stderr);
        return 2;
    }
    return runMain(argv[1], argv[2]);
}

}  // namespace

int main(int argc, char** argv) {
    // Memory exhaustion in any command unwinds to here: the destructors on
    // the way remove every temporary file and folder, and no target was
    // renamed into place. The message is built without allocating.
    try {
        return dispatch(argc, argv);
    } catch (const std::bad_alloc&) {
        fputs("thiessen", stderr);
        if (argc >= 2 && argv[1][0] != '-' &&
            (strcmp(argv[1], "polygons") == 0 || strcmp(argv[1], "plot") == 0 ||
             strcmp(argv[1], "cells") == 0 || strcmp(argv[1], "weights") == 0 ||
             strcmp(argv[1], "series") == 0)) {
            fputs(" ", stderr);
            fputs(argv[1], stderr);
        }
        fputs(": memory ran out; nothing was written (every output was left as it was)\n", stderr);
        return 1;
    }
}
