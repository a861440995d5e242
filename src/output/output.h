// The output file: its stream, the clip window, the edge groups and the
// hull-site list.
#ifndef THIESSEN_OUTPUT_H
#define THIESSEN_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "defs.h"
#include "output/out_ep.h"

namespace tpe {

// Line end of the output file: the platform's text-file convention.
#if defined(_WIN32)
constexpr char kEol[] = "\r\n";
#else
constexpr char kEol[] = "\n";
#endif
constexpr size_t kEolLen = sizeof(kEol) - 1;

// The output stream: a file and a buffer of our own, written in big blocks.
extern FILE* fpout;
// Opens path with mode ("wb" or "ab") into fpout; false when that fails.
bool outOpen(const char* path, const char* mode);
// Makes room for n bytes and returns where to write them.
char* outReserve(size_t n);
// Marks the bytes up to end as written.
void outCommit(char* end);
// Writes what is buffered and closes fpout; false when a write or the close
// failed (or an earlier write had failed).
bool outClose();
// Closes fpout without caring for its contents (after a failed run).
void outAbandon();

// Clip window (clip.cpp); its variables are in defs.h.
int plotinit();
// The clip window around the working window w for the buffer factor.
Window clipWindowOf(const Window& w, double buffer);
int clip_line(Edge* e);
// The segment of e's line between its known ends and inside the clip window,
// (x1, y1) on the side of the walk's start; false when the edge is rejected.
bool clipSegment(const Edge* e, double* x1, double* y1, double* x2, double* y2);
// When set, sees every edge that reaches out_ep, before it is clipped.
extern void (*out_ep_observer)(const Edge* e);
// The writer to which out_ep hands each edge: clip_line, unless a benchmark
// puts a writer of its own in its place.
extern int (*out_ep_writer)(Edge* e);

// Hull-site list (hull.cpp); its variables are in defs.h, and only hull.cpp
// allocates, grows and frees its array.
// Creates the run's list, empty, with room for 100 ids (a list left from
// before is released first).
void initBufferPts();
int getBufferPts(Edge* e);
// Appends the hull-id lines to the file at Out; false when that failed.
bool outputBoundaryPts(const char* Out);
// Releases the list's array.
void releaseBufferPts();

}  // namespace tpe

#endif
