// thiessen: the command-line host. It calls tpeThiessenRun through the
// shared library as any host does (on Windows found at run time with
// LoadLibraryA and GetProcAddress), then tells what the run made of the site
// file, which the library itself never says.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "thiessen.h"
#include "run/hostread.h"
#include "winload.h"
#include "cells/cells.h"

namespace {

const char kUsage[] =
    "usage: thiessen SITES OUT\n"
    "       thiessen polygons SITES OUT [-o FILE] [--csv] [--buffer PERCENT]\n"
    "       thiessen plot SITES OUT --svg FILE [--fit window|sites] [--buffer PERCENT]\n"
    "       thiessen --help | --version\n";

const char kHelp[] =
    "thiessen SITES OUT: computes the Thiessen polygons (the Voronoi diagram) of\n"
    "the sites in SITES, clipped to a window, and writes them to OUT.\n"
    "\n"
    "SITES, the site file: a header line 'TYPE A B C D', then one line 'ID X Y'\n"
    "per site (ID an integer: decimal, 0x hexadecimal or 0 octal; X and Y\n"
    "decimal numbers, kept to single precision). TYPE 0: the window is derived\n"
    "from the sites, widened by the buffer percentage A (B C D unused). Any\n"
    "other TYPE: the window is XMIN=A YMIN=B XMAX=C YMAX=D.\n"
    "\n"
    "OUT, the output file: groups of four lines 'ID<tab>X<tab>Y', the two ends\n"
    "of each clipped edge, each written once for each of the two sites it\n"
    "separates; then the ids of the sites on the convex hull, one per line.\n"
    "\n"
    "thiessen polygons SITES OUT: each site's closed cell inside the clip window,\n"
    "as GeoJSON (or, with --csv, CSV with WKT). thiessen plot SITES OUT --svg FILE:\n"
    "an SVG picture of the diagram. --buffer PERCENT: the buffer for a site file\n"
    "whose header gives the window (the run's default otherwise).\n";

// Counts the edge lines (three fields) and hull-id lines (one field) of an
// output file; false when it cannot be read.
bool countOutput(const char* path, long long* edgeLines, long long* hullLines) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return false;
    *edgeLines = 0;
    *hullLines = 0;
    static char buf[1 << 16];
    bool tab = false, any = false;
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        for (size_t i = 0; i < n; ++i) {
            char c = buf[i];
            if (c == '\n') {
                if (tab) ++*edgeLines;
                else if (any) ++*hullLines;
                tab = any = false;
            } else if (c == '\t') {
                tab = true;
            } else if (c != '\r') {
                any = true;
            }
        }
    }
    if (tab) ++*edgeLines;
    else if (any) ++*hullLines;
    fclose(f);
    return true;
}

bool fileExists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Only a regular file can be read back for the summary: a device such as
// /dev/full or a pipe would never end or would hand back other bytes.
bool isRegularFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Reads the site file with the library's own reader and reports what it
// dropped or merged. Returns false when the file could not be read.
bool reportSites(const char* path, long long* sitesRead) {
    tpe::SiteFile file;
    tpe::readSiteFile(path, &file);
    const tpe::ReadReport& rep = file.report;
    *sitesRead = file.nsites;
    if (file.outOfMemory) {
        fprintf(stderr, "thiessen: %s: out of memory while reading the site file\n", path);
        return false;
    }
    if (!rep.opened) {
        fprintf(stderr, "thiessen: cannot read the site file %s\n", path);
    } else {
        if (rep.byteOrderMark) fprintf(stderr, "thiessen: %s: a UTF-8 byte-order mark was skipped\n", path);
        if (rep.headerFault != tpe::HeaderOk)
            fprintf(stderr, "thiessen: %s: header line rejected (%s); no sites were read\n", path,
                    tpe::headerFaultText(rep.headerFault));
        if (rep.dropped > 0) {
            fprintf(stderr, "thiessen: %s: %lld site line%s dropped:", path, static_cast<long long>(rep.dropped),
                    rep.dropped == 1 ? "" : "s");
            int shown = rep.dropped < tpe::ReadReport::kFirstDrops ? static_cast<int>(rep.dropped)
                                                                   : tpe::ReadReport::kFirstDrops;
            for (int i = 0; i < shown; ++i)
                fprintf(stderr, "%s line %lld (%s)", i ? "," : "", static_cast<long long>(rep.dropLine[i]),
                        tpe::lineFaultText(rep.dropFault[i]));
            fprintf(stderr, "%s\n", rep.dropped > shown ? ", ..." : "");
        }
        long long merged = 0;
        const tpe::Site* s = file.sites;
        for (int32_t i = 1; i < file.nsites; ++i)
            if (s[i].pos.x == s[i - 1].pos.x && s[i].pos.y == s[i - 1].pos.y) ++merged;
        if (merged > 0)
            fprintf(stderr, "thiessen: %s: %lld site%s shared a position with an earlier site and %s merged into it\n",
                    path, merged, merged == 1 ? "" : "s", merged == 1 ? "was" : "were");
    }
    return rep.opened;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "polygons") == 0) return polygonsMain(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "plot") == 0) return plotMain(argc - 1, argv + 1);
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
    const char* in = argv[1];
    const char* out = argv[2];

    if (tpe::sameFile(in, out)) {
        fprintf(stderr, "thiessen: %s and %s are one file; the run would destroy the site file, so nothing was done\n",
                in, out);
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
#if defined(_WIN32)
    winload::RunFn run = winload::loadRun("thiessen");
    if (run == nullptr) return 1;
#else
    auto run = tpeThiessenRun;
#endif
    int result = run(in, out);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int status = 0;
    if (result != 0) {
        fprintf(stderr, "thiessen: the run failed (result %d); %s is left empty\n", result, out);
        status = 1;
    }
    long long sitesRead = 0;
    if (!reportSites(in, &sitesRead)) status = 1;
    long long edgeLines = 0, hullLines = 0;
    if (!fileExists(out)) {
        fprintf(stderr, "thiessen: the output file %s was not created (is its folder missing, or is it the site file?)\n",
                out);
        status = 1;
    } else if (result == 0 && isRegularFile(out) && !countOutput(out, &edgeLines, &hullLines)) {
        fprintf(stderr, "thiessen: cannot read back the output file %s\n", out);
        status = 1;
    }
    fprintf(stderr, "thiessen: %lld sites read, %lld edge groups, %lld hull ids, %.3f seconds\n", sitesRead,
            edgeLines / 4, hullLines, seconds);
    return status;
}
