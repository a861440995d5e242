// Record pools, reference counts and vertex numbering.
#include <cstdlib>
#include <cstring>

#include "defs.h"
#include "sweep/sweep.h"

namespace tpe {

// Every pool block of the run, chained through a header in front of its
// records, so that the run can give them all back when it ends.
struct PoolBlock {
    PoolBlock* next;
    double align;  // keeps the records that follow aligned for doubles
};

void freeinit(Freelist* fl, int32_t size) {
    fl->head = nullptr;
    fl->nodeSize = size;
}

void* Sweep::getfree(Freelist* fl) {
    if (fl->head == nullptr) {
        size_t bytes = static_cast<size_t>(fl->nodeSize) * static_cast<size_t>(sqrt_nsites);
        // Blocks carved from the given memory stay 16-byte aligned.
        size_t carved = (bytes + 15) & ~size_t{15};
        char* records;
        if (poolMemorySize - poolMemoryUsed >= carved) {
            records = poolMemory + poolMemoryUsed;
            poolMemoryUsed += carved;
        } else {
            void* raw = malloc(sizeof(PoolBlock) + bytes);
            if (raw == nullptr) throw OutOfMemory{};
            PoolBlock* block = static_cast<PoolBlock*>(raw);
            block->next = poolBlocks;
            poolBlocks = block;
            records = reinterpret_cast<char*>(block + 1);
        }
        // Each record goes on the front in turn, so the block is handed out
        // from its last record to its first.
        for (int32_t i = 0; i < sqrt_nsites; ++i) {
            Freenode* n = reinterpret_cast<Freenode*>(records + static_cast<size_t>(i) * fl->nodeSize);
            n->next = fl->head;
            fl->head = n;
        }
    }
    Freenode* t = fl->head;
    fl->head = t->next;
    return t;
}

void Sweep::makefree(Freenode* curr, Freelist* fl) {
#if THIESSEN_RECYCLE_TEST
    // Test build: a half-edge record is never handed out again, and is
    // filled with a pattern that no pointer or count survives, to show that
    // nothing reads a record once it is back in its pool.
    if (fl == &hfl) {
        memset(curr, 0xFF, static_cast<size_t>(fl->nodeSize));
        return;
    }
#endif
    curr->next = fl->head;
    fl->head = curr;
}

void Sweep::releasePoolBlocks() {
    while (poolBlocks != nullptr) {
        PoolBlock* next = poolBlocks->next;
        free(poolBlocks);
        poolBlocks = next;
    }
    free(poolMemory);
    poolMemory = nullptr;
    poolMemoryUsed = 0;
    poolMemorySize = 0;
}

void Sweep::givePoolMemory(void* block, size_t bytes) {
    // Only memory whose carving has not begun is replaced.
    if (poolMemoryUsed != 0) {
        free(block);
        return;
    }
    free(poolMemory);
    poolMemory = static_cast<char*>(block);
    poolMemorySize = block != nullptr ? bytes : 0;
}

void Sweep::deref(Site* v) {
    if (--v->refCount == 0) makefree(reinterpret_cast<Freenode*>(v), &sfl);
}

void Sweep::makevertex(Site* v) {
    v->number = nvertices;
    ++nvertices;
}

}  // namespace tpe
