// The records of a run. A run's state is held by the run's own objects
// (input/sites.h, output/output.h, sweep/sweep.h, run/run.h); nothing here
// is a variable.
//
// This is the bottom layer: it includes nothing of ours. The layer rule of
// the folders above it is in src/README.md.
#ifndef THIESSEN_DEFS_H
#define THIESSEN_DEFS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tpe {

struct Point {
    float x;
    float y;
};

// An input site or a vertex of the diagram. Aligned for a pointer, since a
// free record holds its pool's link in its leading storage.
struct alignas(alignof(void*)) Site {
    Point pos;
    int32_t number;
    int32_t refCount;
    int32_t id;
};

// A Voronoi edge on the line a*x + b*y = c.
struct Edge {
    double a, b, c;
    Site* ends[2];
    Site* regions[2];
    int32_t regionIds[2];
    int32_t number;
};

struct BeachLeaf;

// One side of an edge, as an element of the beach line and of the event queue.
struct Halfedge {
    Halfedge* left;
    Halfedge* right;
    Edge* edge;
    int32_t hashRefs;
    int8_t side;
    Site* vertex;
    double eventY;
    union {
        // Cleared when the half-edge is made; the queue keeps no list.
        Halfedge* nextInQueue;
        // Of a queued half-edge: the index of its node in the event queue
        // (heap.cpp).
        int32_t queueNode;
    };
    // The block of the beach line that holds this half-edge, while the
    // beach line is kept in blocks (sweep/blocks.cpp).
    BeachLeaf* leaf;
};

struct Freenode {
    Freenode* next;
};

// A pool of fixed-size records with a last-in-first-out free list.
struct Freelist {
    Freenode* head;
    int32_t nodeSize;
};

constexpr int SideLeft = 0;
constexpr int SideRight = 1;

// An axis-parallel rectangle: a working window or a clip window.
struct Window {
    double xmin, xmax, ymin, ymax;
};

// Raised by an allocation that the system cannot serve; the entry point
// catches it, reports it and ends the run.
struct OutOfMemory {};

// Plain allocation: n bytes, or OutOfMemory.
inline void* myalloc(uint32_t n) {
    void* t = malloc(n);
    if (t == nullptr) throw OutOfMemory{};
    return t;
}

// Enlarges the array of capacity records at array, through reallocate
// (realloc or a stand-in with its contract), by half its capacity, or by the
// largest of the smaller halvings of that step down to one record that can
// be had; the contents are kept. Half the array at a time keeps the copies
// of a moving array linear in its final size (a runtime whose realloc
// copies every time made fixed steps quadratic). The capacity stays within
// what an int32_t counts and a size_t measures in bytes. False, with the
// array as it was, when not even one record more can be had.
template <class T>
bool growRecords(T*& array, int32_t& capacity, void* (*reallocate)(void*, size_t)) {
    constexpr size_t kMaxRecords = std::min(SIZE_MAX / sizeof(T), static_cast<size_t>(INT32_MAX));
    size_t have = static_cast<size_t>(capacity);
    if (have >= kMaxRecords) return false;
    for (size_t step = std::max<size_t>(have / 2, 1);; step /= 2) {
        size_t records = std::min(have + step, kMaxRecords);
        void* grown = reallocate(array, records * sizeof(T));
        if (grown != nullptr) {
            array = static_cast<T*>(grown);
            capacity = static_cast<int32_t>(records);
            return true;
        }
        if (step == 1) return false;
    }
}

// The buffer factor that a process starts with; a site file of boundary
// type 0 sets its own, which then stays for the runs that follow.
constexpr double kInitialAreaBuffer = 2.0;

}  // namespace tpe

#endif
