// The hull-site list: the ids of the sites with open polygons, each once,
// appended to the output file after the edge lines.
#include <cstdlib>

#include "output/format.h"
#include "output/output.h"
#include "run/sitefile.h"

namespace tpe {

int32_t* bufferPts;
int32_t bufferCount;
int32_t bufferCapacity;

namespace {

// Appends id unless the list holds it already.
void addHullId(int32_t id) {
    for (int32_t i = 0; i < bufferCount; ++i)
        if (bufferPts[i] == id) return;
    if (bufferCount == bufferCapacity) {
        void* grown = realloc(bufferPts, (static_cast<size_t>(bufferCapacity) + 100) * sizeof(int32_t));
        if (grown == nullptr) throw OutOfMemory{};
        bufferPts = static_cast<int32_t*>(grown);
        bufferCapacity += 100;
    }
    bufferPts[bufferCount++] = id;
}

}  // namespace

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
}

}  // namespace tpe
