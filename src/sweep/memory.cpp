// Record pools, plain allocation, reference counts and vertex numbering.
#include <cstdio>
#include <cstdlib>

#include "output/format.h"
#include "run/sitefile.h"
#include "sweep/defs.h"

namespace tpe {

Edge deletedEdgeMarker;
Freelist sfl, efl, hfl;
int32_t nvertices;

namespace {

// Every pool block of the run, chained through a header in front of its
// records, so that the run can give them all back when it ends.
struct PoolBlock {
    PoolBlock* next;
    double align;  // keeps the records that follow aligned for doubles
};
PoolBlock* poolBlocks;

}  // namespace

void reportOutOfMemory() {
    char msg[96];
    char* p = msg;
    static const char head[] = "Insufficient memory processing site ";
    static const char mid[] = " (";
    static const char tail[] = " bytes in use)\n";
    for (const char* s = head; *s; ++s) *p++ = *s;
    p = formatInt(p, siteidx);
    for (const char* s = mid; *s; ++s) *p++ = *s;
    p = formatInt(p, 0);
    for (const char* s = tail; *s; ++s) *p++ = *s;
    fwrite(msg, 1, static_cast<size_t>(p - msg), stderr);
    fflush(stderr);
}

int freeinit(Freelist* fl, int32_t size) {
    fl->head = nullptr;
    fl->nodeSize = size;
    return 0;
}

void* getfree(Freelist* fl) {
    if (fl->head == nullptr) {
        size_t bytes = static_cast<size_t>(fl->nodeSize) * static_cast<size_t>(sqrt_nsites);
        void* raw = malloc(sizeof(PoolBlock) + bytes);
        if (raw == nullptr) throw OutOfMemory{};
        PoolBlock* block = static_cast<PoolBlock*>(raw);
        block->next = poolBlocks;
        poolBlocks = block;
        char* records = reinterpret_cast<char*>(block + 1);
        // Each record goes on the front in turn, so the block is handed out
        // from its last record to its first.
        for (int32_t i = 0; i < sqrt_nsites; ++i)
            makefree(reinterpret_cast<Freenode*>(records + static_cast<size_t>(i) * fl->nodeSize), fl);
    }
    Freenode* t = fl->head;
    fl->head = t->next;
    return t;
}

int makefree(Freenode* curr, Freelist* fl) {
    curr->next = fl->head;
    fl->head = curr;
    return 0;
}

void releasePoolBlocks() {
    while (poolBlocks != nullptr) {
        PoolBlock* next = poolBlocks->next;
        free(poolBlocks);
        poolBlocks = next;
    }
}

void* myalloc(uint32_t n) {
    void* t = malloc(n);
    if (t == nullptr) throw OutOfMemory{};
    return t;
}

int ref(Site* v) {
    ++v->refCount;
    return 0;
}

int deref(Site* v) {
    if (--v->refCount == 0) makefree(reinterpret_cast<Freenode*>(v), &sfl);
    return 0;
}

int makevertex(Site* v) {
    v->number = nvertices;
    ++nvertices;
    return 0;
}

}  // namespace tpe
