// The yardstick's reader and writer: the plain runtime calls, one line at a
// time, around the library's own sort and sweep.
#include "yardstick.h"

#include <cstdio>
#include <cstdlib>

#include "defs.h"
#include "input/sitefile.h"
#include "output/output.h"

// The scanner and the printer. Built for Windows by mingw-w64 in C++,
// sscanf and fprintf are the compiler runtime's C99 ones (the C++ library
// asks for them); with THIESSEN_YARD_MSVCRT they are the C runtime's own,
// msvcrt.dll's, as a plain C program for Windows gets them.
#if defined(_WIN32) && defined(THIESSEN_YARD_MSVCRT)
#define YARD_SSCANF __ms_sscanf
#define YARD_FPRINTF __ms_fprintf
#else
#define YARD_SSCANF sscanf
#define YARD_FPRINTF fprintf
#endif

namespace yardstick {
namespace {

FILE* outFile;

// Stores one site as the next element of the site array, enlarging the
// array as the library's reader does, so that both sides pay the same for
// it.
void storeSite(tpe::SiteArray& in, int32_t id, float x, float y) {
    if (in.nsites == in.sitesCapacity && !in.growSiteArray(realloc)) abort();
    tpe::Site* t = &in.sites[in.nsites];
    t->pos.x = x;
    t->pos.y = y;
    t->number = in.nsites;
    t->id = id;
    t->refCount = 0;
    ++in.nsites;
}

// Writes the two lines of one end of a segment, one for each site.
void writeEnd(const int32_t ids[2], double x, double y) {
    YARD_FPRINTF(outFile, "%i\t%f\t%f\n", ids[0], x, y);
    YARD_FPRINTF(outFile, "%i\t%f\t%f\n", ids[1], x, y);
}

}  // namespace

bool readSiteLines(tpe::SiteArray& in, const char* path, int32_t* type, float window[4], void*) {
    using namespace tpe;
    in.releaseSites();
    in.nsites = 0;
    in.sites = static_cast<Site*>(myalloc(4000 * sizeof(Site)));
    in.sitesCapacity = 4000;
    FILE* f = fopen(path, "r");
    if (f == nullptr) return false;
    char line[300];
    int t = 0;
    float v[4] = {0, 0, 0, 0};
    if (fgets(line, sizeof line, f) != nullptr)
        YARD_SSCANF(line, "%i %f %f %f %f", &t, &v[0], &v[1], &v[2], &v[3]);
    in.takeHeader(t, v[0]);
    *type = t;
    for (int i = 0; i < 4; ++i) window[i] = v[i];
    while (fgets(line, sizeof line, f) != nullptr) {
        int id;
        float x, y;
        if (YARD_SSCANF(line, " %i %f %f", &id, &x, &y) == 3) storeSite(in, id, x, y);
    }
    fclose(f);
    return true;
}

bool openOutput(const char* path) {
    outFile = fopen(path, "w");
    return outFile != nullptr;
}

// The library's clipping, with the yardstick's writer.
void clipLine(tpe::Output& out, tpe::Edge* e) {
    if (e->ends[0] == nullptr) out.getBufferPts(e);
    if (e->ends[1] == nullptr) out.getBufferPts(e);
    double x1, y1, x2, y2;
    if (!out.clipSegment(e, &x1, &y1, &x2, &y2)) return;
    writeEnd(e->regionIds, x1, y1);
    writeEnd(e->regionIds, x2, y2);
}

void closeOutput() {
    if (outFile != nullptr) fclose(outFile);
    outFile = nullptr;
}

bool finish(tpe::Output& out, const char* path, void*) {
    closeOutput();
    writeHullIds(out, path);
    return true;
}

void writeHullIds(const tpe::Output& out, const char* path) {
    FILE* f = fopen(path, "a");
    if (f == nullptr) return;
    for (int32_t i = 0; i < out.bufferCount; ++i) YARD_FPRINTF(f, "%i\n", out.bufferPts[i]);
    fclose(f);
}

}  // namespace yardstick
