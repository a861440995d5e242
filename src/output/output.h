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

// The writer thread (writer.cpp). While a sweep runs, out_ep may hand each
// edge to a thread of the run that clips, formats and writes it, in the
// order the edges came.
// When a run uses it: 0 when the site count and the usable CPUs pay for it
// and the edge writer is clip_line; 1 whenever a thread can start; -1 never.
// Never while out_ep_observer is set (it sees the output's state as each
// edge arrives).
extern int outThreadPolicy;
// Records the ring between the sweep and the writer holds (rounded up to a
// power of two).
extern uint32_t outRingRecords;
// True while the writer thread runs; out_ep then hands edges to it.
extern bool outThreaded;
// Starts the writer thread for a sweep of nsites sites when the policy asks
// for it and a thread can start; false when the edges stay on this thread.
bool outThreadStart(int32_t nsites);
// Copies what the clipping reads of e into the ring for the writer thread.
// Throws OutOfMemory once the writer has run out of memory.
void outThreadHand(const Edge* e);
// Waits until the writer has handled every edge handed to it and ends the
// thread. False when memory ran out on the writer; failedSite then holds
// the sweep's site position at the hand-over of the edge that failed.
bool outThreadFinish(int32_t* failedSite);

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
// Enlarges the list, through reallocate (realloc or a stand-in with its
// contract), by half its capacity, or by the largest of the smaller halvings
// of that step down to one id that can be had; the entries are kept. False,
// with the list as it was, when not even one id more can be had.
bool growBufferPts(void* (*reallocate)(void*, size_t));
// Appends the hull-id lines to the file at Out; false when that failed.
bool outputBoundaryPts(const char* Out);
// Releases the list's array.
void releaseBufferPts();

}  // namespace tpe

#endif
