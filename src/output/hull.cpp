// The hull-site list: the ids of the sites with open polygons, each once,
// appended to the output file after the edge lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "defs.h"
#include "output/format.h"
#include "output/output.h"

namespace tpe {

namespace {

// The membership test. A short list is searched from first to last; a long
// one through a table of list positions, open addressing by the id's hash,
// so that a diagram whose sites are nearly all on the hull (points on a
// circle) costs linear time, not quadratic. The table holds the first
// `indexed` entries of the list and catches up with the entries appended
// since. The list itself, its order and its growth are as without the table.
constexpr int32_t kLinearSearchMax = 32;

}  // namespace

// Enters list position pos in the table.
void Output::enterPosition(int32_t pos) {
    uint32_t mask = positionCount - 1;
    uint32_t i = homeSlot(bufferPts[pos]);
    while (positions[i] != -1) i = (i + 1) & mask;
    positions[i] = pos;
}

// Empties the table and gives it room for twice `entries` ids or more.
void Output::resetTable(int32_t entries) {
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
void Output::syncTable() {
    if (2 * static_cast<uint32_t>(bufferCount) + 2 > positionCount) resetTable(2 * bufferCount);
    while (indexed < bufferCount) enterPosition(indexed++);
}

// Whether the list holds id.
bool Output::holdsId(int32_t id) {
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
void Output::addHullId(int32_t id) {
    if (holdsId(id)) return;
    if (bufferCount == bufferCapacity && !growBufferPts(realloc)) throw OutOfMemory{};
    bufferPts[bufferCount++] = id;
}

// Gives the table back.
void Output::releaseTable() {
    free(positions);
    positions = nullptr;
    positionCount = 0;
    indexed = 0;
}

bool Output::growBufferPts(void* (*reallocate)(void*, size_t)) {
    return growRecords(bufferPts, bufferCapacity, reallocate);
}

void Output::initBufferPts() {
    releaseBufferPts();
    groupsWritten = 0;
    bufferCount = 0;
    bufferPts = static_cast<int32_t*>(myalloc(100 * sizeof(int32_t)));
    bufferCapacity = 100;
}

void Output::getBufferPts(Edge* e) {
    addHullId(e->regionIds[0]);
    addHullId(e->regionIds[1]);
}

bool Output::outputBoundaryPts(const char* Out) {
    if (!outOpen(Out, "ab")) return false;
    for (int32_t i = 0; i < bufferCount; ++i) {
        char* out = outReserve(kIntMax + kEolLen);
        out = formatInt(out, bufferPts[i]);
        for (size_t k = 0; k < kEolLen; ++k) *out++ = kEol[k];
        outCommit(out);
    }
    return outClose();
}

void Output::releaseBufferPts() {
    free(bufferPts);
    bufferPts = nullptr;
    bufferCapacity = 0;
    releaseTable();
}

}  // namespace tpe
