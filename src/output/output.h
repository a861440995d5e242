// The output of a run: its stream, the clip window, the edge groups and the
// hull-site list.
#ifndef THIESSEN_OUTPUT_H
#define THIESSEN_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "defs.h"
#include "output/format.h"
#include "output/out_ep.h"

namespace tpe {

// Line end of the output file: the platform's text-file convention.
#if defined(_WIN32)
constexpr char kEol[] = "\r\n";
#else
constexpr char kEol[] = "\n";
#endif
constexpr size_t kEolLen = sizeof(kEol) - 1;

// Room that one edge's group of four edge lines may need.
constexpr size_t kGroupMax = 4 * (kIntMax + 2 * kFixed6Max + 2 + 2);

// The clip window around the working window w for the buffer factor.
Window clipWindowOf(const Window& w, double buffer);

struct WriterThread;

// The output of one run: the stream to the output file, the clip window,
// the edge writer (on the sweep's thread or a writer thread of the run) and
// the hull-site list.
struct Output {
    // An edge writer: clips e and writes its group of edge lines.
    using EdgeWriter = void (*)(Output& out, Edge* e);

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();

    // The output stream (writer.cpp): a file and a buffer of our own, written
    // in big blocks.
    FILE* fpout = nullptr;
    // Opens path with mode ("wb" or "ab") into fpout; false when that fails.
    // Throws OutOfMemory when the buffer cannot be had.
    bool outOpen(const char* path, const char* mode);
    // Makes room for n bytes and returns where to write them.
    char* outReserve(size_t n);
    // Marks the bytes up to end as written.
    void outCommit(char* end) { state.length = static_cast<size_t>(end - buffer); }
    // Writes what is buffered and closes fpout; false when a write or the
    // close failed (or an earlier write had failed).
    bool outClose();
    // Closes fpout without caring for its contents (after a failed run).
    void outAbandon();

    // The writer thread (writer.cpp). While a sweep runs, out_ep may hand
    // each edge to a thread of the run that clips, formats and writes it, in
    // the order the edges came.
    // When a run uses it: 0 when the site count and the usable CPUs pay for
    // it and the edge writer is clip_line; 1 whenever a thread can start; -1
    // never. Never while out_ep_observer is set (it sees the output's state
    // as each edge arrives).
    int outThreadPolicy = 0;
    // Records the ring between the sweep and the writer holds (rounded up to
    // a power of two).
    uint32_t outRingRecords = 1u << 16;
    // Threads that clip and format the edges, in blocks of the ring, when
    // the edge writer is clip_line; each writes its blocks to the file in
    // turn, so the file and the hull-site list get the edges in the order
    // they came. 0 takes the default (two). An edge writer of a benchmark
    // or a test always gets one thread that takes the edges one by one.
    int outFormatThreads = 0;
    // When set, a formatting thread calls it before each edge it takes,
    // with the edge's number in the sweep (from 0); it may throw
    // OutOfMemory, as the growth of the thread's text would (tests).
    void (*formatFault)(uint64_t edge) = nullptr;
    // True while the writer thread runs; out_ep then hands edges to it.
    bool outThreaded = false;
    // The sweep's site position, told with an edge that meets memory
    // exhaustion on the writer; none for 0.
    const int32_t* siteCursor = nullptr;
    // Starts the writer thread for a sweep of nsites sites when the policy
    // asks for it and a thread can start; false when the edges stay on this
    // thread.
    bool outThreadStart(int32_t nsites);
    // Copies what the clipping reads of e into the ring for the writer
    // thread. Throws OutOfMemory once the writer has run out of memory.
    void outThreadHand(const Edge* e);
    // Waits until the writer has handled every edge handed to it and ends
    // the thread. False when memory ran out on the writer; failedSite then
    // holds the sweep's site position at the hand-over of the edge that
    // failed.
    bool outThreadFinish(int32_t* failedSite);

    // The clip window (clip.cpp).
    double pxmin = 0, pxmax = 0, pymin = 0, pymax = 0;
    // Sets the clip window around the working window for the buffer factor.
    void plotinit(const Window& working, double buffer);
    // Clips e and writes its group of four edge lines.
    void clip_line(Edge* e);
    // Clips e and formats its group of four edge lines at out, which has
    // room for kGroupMax bytes; returns the end, out itself when the edge
    // is rejected. Neither writes nor touches the hull-site list.
    char* formatGroup(const Edge* e, char* out) const;
    // The segment of e's line between its known ends and inside the clip
    // window, (x1, y1) on the side of the walk's start; false when the edge
    // is rejected.
    bool clipSegment(const Edge* e, double* x1, double* y1, double* x2, double* y2) const;
    // When set, sees every edge that reaches out_ep, before it is clipped.
    void (*out_ep_observer)(const Edge* e) = nullptr;
    // The writer to which out_ep hands each edge: clip_line when none, or a
    // benchmark's own in its place.
    EdgeWriter out_ep_writer = nullptr;
    // What that writer needs of its own; the output leaves it alone.
    void* writerContext = nullptr;
    // Edge groups clip_line has written.
    int64_t groupsWritten = 0;
    // Hands e to the edge writer, on this thread or the writer thread.
    void writeEdge(Edge* e) {
        if (out_ep_writer != nullptr)
            out_ep_writer(*this, e);
        else
            clip_line(e);
    }

    // The hull-site list (hull.cpp): the ids of the sites with open
    // polygons, each once; only hull.cpp allocates, grows and frees it.
    int32_t* bufferPts = nullptr;
    int32_t bufferCount = 0;
    int32_t bufferCapacity = 0;
    // Creates the run's list, empty, with room for 100 ids (a list left
    // from before is released first); counts no edge group yet.
    void initBufferPts();
    // Adds both ids of e unless the list holds them already.
    void getBufferPts(Edge* e);
    // Enlarges the list as growRecords does (defs.h).
    bool growBufferPts(void* (*reallocate)(void*, size_t));
    // Appends the hull-id lines to the file at Out; false when that failed.
    bool outputBoundaryPts(const char* Out);
    // Releases the list's array.
    void releaseBufferPts();

  private:
    friend struct WriterThread;
    void outFlush();
    void enterPosition(int32_t pos);
    void resetTable(int32_t entries);
    void syncTable();
    bool holdsId(int32_t id);
    void addHullId(int32_t id);
    void releaseTable();
    uint32_t homeSlot(int32_t id) const { return (static_cast<uint32_t>(id) * 0x9E3779B1u) >> positionShift; }

    char* buffer = nullptr;
    // What the writer changes for every edge, on a cache line of its own:
    // the sweep's fields would otherwise share it.
    struct alignas(64) StreamState {
        size_t length;
        bool failed;
    };
    StreamState state{};
    WriterThread* writer = nullptr;
    // The hull list's membership table (hull.cpp).
    int32_t* positions = nullptr;  // list positions; -1 marks an empty slot
    uint32_t positionShift = 0;    // 32 - log2 of the table size
    uint32_t positionCount = 0;    // table size, 0 when there is none
    int32_t indexed = 0;
};

}  // namespace tpe

#endif
