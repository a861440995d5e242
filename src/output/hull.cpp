// The hull-site list: the ids of the sites with open polygons, each once,
// appended to the output file after the edge lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "defs.h"
#include "output/format.h"
#include "output/output.h"

namespace tpe {

int32_t* bufferPts;
int32_t bufferCount;
int32_t bufferCapacity;

namespace {

// The membership test. A short list is searched from first to last; a long
// one through a table of list positions, open addressing by the id's hash,
// so that a diagram whose sites are nearly all on the hull (points on a
// circle) costs linear time, not quadratic. The table holds the first
// `indexed` entries of the list and catches up with the entries appended
// since. The list itself, its order and its growth are as without the table.
constexpr int32_t kLinearSearchMax = 32;
int32_t* positions;      // list positions; -1 marks an empty slot
uint32_t positionShift;  // 32 - log2 of the table size
uint32_t positionCount;  // table size, 0 when there is none
int32_t indexed;

// Home slot of id in the table.
inline uint32_t homeSlot(int32_t id) { return (static_cast<uint32_t>(id) * 0x9E3779B1u) >> positionShift; }

// Enters list position pos in the table.
void enterPosition(int32_t pos) {
    uint32_t mask = positionCount - 1;
    uint32_t i = homeSlot(bufferPts[pos]);
    while (positions[i] != -1) i = (i + 1) & mask;
    positions[i] = pos;
}

// Empties the table and gives it room for twice `entries` ids or more.
void resetTable(int32_t entries) {
    uint32_t size = 64, shift = 26;
    while (size < 2 * static_cast<uint32_t>(entries) + 2) size *= 2, --shift;
    if (size != positionCount) {
        free(positions);
        positions = static_cast<int32_t*>(malloc(size * sizeof(int32_t)));
        if (positions == nullptr) {
            positionCount = 0;
            throw OutOfMemory{};
        }
        positionCount = size;
        positionShift = shift;
    }
    for (uint32_t i = 0; i < size; ++i) positions[i] = -1;
    indexed = 0;
}

// Brings the table up to the list's current entries, with room for one more.
void syncTable() {
    if (2 * static_cast<uint32_t>(bufferCount) + 2 > positionCount) resetTable(2 * bufferCount);
    while (indexed < bufferCount) enterPosition(indexed++);
}

// Whether the list holds id.
bool holdsId(int32_t id) {
    if (bufferCount <= kLinearSearchMax) {
        for (int32_t i = 0; i < bufferCount; ++i)
            if (bufferPts[i] == id) return true;
        return false;
    }
    syncTable();
    uint32_t mask = positionCount - 1;
    for (uint32_t i = homeSlot(id); positions[i] != -1; i = (i + 1) & mask)
        if (bufferPts[positions[i]] == id) return true;
    return false;
}

// Appends id unless the list holds it already; a full list grows first.
void addHullId(int32_t id) {
    if (holdsId(id)) return;
    if (bufferCount == bufferCapacity && !growBufferPts(realloc)) throw OutOfMemory{};
    bufferPts[bufferCount++] = id;
}

// Gives the table back.
void releaseTable() {
    free(positions);
    positions = nullptr;
    positionCount = 0;
    indexed = 0;
}

}  // namespace

bool growBufferPts(void* (*reallocate)(void*, size_t)) {
    // The largest list whose size in bytes fits a size_t and whose count
    // fits bufferCount.
    constexpr size_t kMaxIds = std::min(SIZE_MAX / sizeof(int32_t), static_cast<size_t>(INT32_MAX));
    size_t capacity = static_cast<size_t>(bufferCapacity);
    if (capacity >= kMaxIds) return false;
    // Half the list at a time keeps the copies of a moving list linear in
    // the number of hull sites (a runtime whose realloc copies every time
    // made steps of 100 ids quadratic for millions of collinear sites).
    // When that much cannot be had, each smaller half of the step is tried
    // in turn, down to room for one more id.
    for (size_t step = std::max<size_t>(capacity / 2, 1);; step /= 2) {
        size_t ids = std::min(capacity + step, kMaxIds);
        void* grown = reallocate(bufferPts, ids * sizeof(int32_t));
        if (grown != nullptr) {
            bufferPts = static_cast<int32_t*>(grown);
            bufferCapacity = static_cast<int32_t>(ids);
            return true;
        }
        if (step == 1) return false;
    }
}

void initBufferPts() {
    releaseBufferPts();
    bufferCount = 0;
    bufferPts = static_cast<int32_t*>(myalloc(100 * sizeof(int32_t)));
    bufferCapacity = 100;
}

int getBufferPts(Edge* e) {
    addHullId(e->regionIds[0]);
    addHullId(e->regionIds[1]);
    return 0;
}

bool outputBoundaryPts(const char* Out) {
    if (!outOpen(Out, "ab")) return false;
    for (int32_t i = 0; i < bufferCount; ++i) {
        char* out = outReserve(kIntMax + kEolLen);
        out = formatInt(out, bufferPts[i]);
        for (size_t k = 0; k < kEolLen; ++k) *out++ = kEol[k];
        outCommit(out);
    }
    return outClose();
}

void releaseBufferPts() {
    free(bufferPts);
    bufferPts = nullptr;
    bufferCapacity = 0;
    releaseTable();
}

}  // namespace tpe
