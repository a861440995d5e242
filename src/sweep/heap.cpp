// The event queue: pending vertices in buckets over y. Entries come out by
// priority, then vertex x, the newer entry first on a tie.
//
// The buckets span the whole working window, several times taller than the
// sites, so the pending events crowd into a few buckets; kept as sorted
// lists, those would be walked end to end on every insertion and deletion.
// So each bucket is split once more, by priority, into 64 parts, and each
// part is a heap in the order above. The parts of a bucket follow one
// another in priority, so the bucket's first entry is the first entry of its
// first part that holds any. A bucket's head still points at that entry,
// and the bucket of an entry, PQmin and PQcount behave as with lists.
//
// A queued half-edge holds a slot (its index in queueNode), and the slot
// knows the half-edge, the part and the position of its item; the heap
// items carry the key and the slot. Slots and items are small and are
// reused at once, so the queue's working set stays in the cache while the
// half-edges themselves are spread over the pools.
//
// Everything lives in the one block that PQhash points to: the bucket
// heads, the table of buckets, then an arena of chunks whose sizes are
// powers of two: the slot table, the table of parts of each bucket that
// holds entries, and the heaps of its parts. A full heap or slot table
// moves to a chunk twice as large; a bucket that empties gives back its
// table and its heaps' chunks. The block grows, keeping its contents, only
// when the chunks in use fill it.
#include <cstdlib>
#include <cstring>

#include "defs.h"
#include "sweep/sweep.h"

namespace tpe {

int32_t PQhashsize;
Halfedge* PQhash;
int32_t PQmin;
int32_t PQcount;

namespace {

constexpr int32_t kNone = -1;
constexpr int kClasses = 26;        // chunk sizes 64 << 0 .. 64 << 25 bytes
constexpr size_t kFirstChunk = 64;  // bytes in a chunk of the smallest size
constexpr int kPartBits = 6;
constexpr int32_t kParts = 1 << kPartBits;  // parts per bucket

// One queued entry in a heap: its key, copied from the half-edge and its
// vertex, and its slot.
struct QueueItem {
    double eventY;
    float x;  // the vertex's x
    int32_t slot;
    uint64_t order;  // insertions before this one: the larger, the newer
};

// What a queued half-edge's slot knows.
struct QueueSlot {
    Halfedge* he;
    int32_t pos;  // position of its item in the heap of its part
    union {
        int32_t part;      // bucket * kParts + part within the bucket
        int32_t nextFree;  // while the slot is free: the next free slot
    };
};

// A chunk of the arena: its offset in bytes and its size class.
struct Chunk {
    int32_t offset;
    int32_t sizeClass;
};

// The heap of one part: its chunk (while the part's bit in its bucket's
// chunked mask is set), its size and its capacity in items.
struct PartHeap {
    Chunk chunk;
    int32_t size;
    int32_t capacity;
};

// A bucket: the chunk of its table of kParts heaps (offset kNone while the
// bucket is empty), which of its parts hold entries, and which have a chunk
// for their heap (kept while the bucket holds entries).
struct Bucket {
    Chunk parts;
    uint64_t filled;
    uint64_t chunked;
};

Bucket* buckets;
char* arena;
size_t arenaCapacity;
size_t arenaUsed;  // bytes ever handed out in chunks; beyond them, untouched
int32_t freeChunks[kClasses];
Chunk slotChunk;
int32_t slotCapacity;
int32_t slotsUsed;  // slots ever handed out
int32_t freeSlot;
uint64_t insertions;

size_t headBytes() { return static_cast<size_t>(PQhashsize) * sizeof(Halfedge); }
size_t tableBytes() { return static_cast<size_t>(PQhashsize) * sizeof(Bucket); }
size_t chunkBytes(int c) { return kFirstChunk << c; }
constexpr int kPartTableClass = 4;  // 64 << 4 bytes: kParts heaps
constexpr int kFirstHeapClass = 1;  // 128 bytes: five items
static_assert(kParts * sizeof(PartHeap) == kFirstChunk << kPartTableClass, "a part table fills its chunk");

inline QueueSlot* slots() { return reinterpret_cast<QueueSlot*>(arena + slotChunk.offset); }
inline PartHeap* partsOf(const Bucket& b) { return reinterpret_cast<PartHeap*>(arena + b.parts.offset); }
inline QueueItem* itemsOf(const PartHeap& h) { return reinterpret_cast<QueueItem*>(arena + h.chunk.offset); }

// Index of the lowest set bit of a nonzero mask.
inline int lowestBit(uint64_t m) { return __builtin_ctzll(m); }

// Points the bucket table and the arena into the block at PQhash.
void placeTables() {
    char* block = reinterpret_cast<char*>(PQhash);
    buckets = reinterpret_cast<Bucket*>(block + headBytes());
    arena = block + headBytes() + tableBytes();
}

// A free chunk of size class c, taken from the arena's unused end when none
// was given back; the block grows when that end is used up. May move the
// bucket table and the arena.
Chunk takeChunk(int c) {
    if (c >= kClasses) throw OutOfMemory{};
    if (freeChunks[c] != kNone) {
        int32_t offset = freeChunks[c];
        memcpy(&freeChunks[c], arena + offset, sizeof(int32_t));
        return Chunk{offset, c};
    }
    size_t n = chunkBytes(c);
    if (arenaCapacity - arenaUsed < n) {
        size_t capacity = arenaCapacity;
        while (capacity - arenaUsed < n) capacity *= 2;
        if (capacity > static_cast<size_t>(INT32_MAX)) throw OutOfMemory{};
        void* block = realloc(PQhash, headBytes() + tableBytes() + capacity);
        if (block == nullptr) throw OutOfMemory{};
        PQhash = static_cast<Halfedge*>(block);
        placeTables();
        arenaCapacity = capacity;
    }
    Chunk chunk{static_cast<int32_t>(arenaUsed), c};
    arenaUsed += n;
    return chunk;
}

// Gives a chunk back: its first bytes link it to the free ones of its size.
void giveChunk(Chunk chunk) {
    memcpy(arena + chunk.offset, &freeChunks[chunk.sizeClass], sizeof(int32_t));
    freeChunks[chunk.sizeClass] = chunk.offset;
}

// A free slot for he, the one given back last if there is one.
int32_t takeSlot(Halfedge* he) {
    int32_t s;
    if (freeSlot != kNone) {
        s = freeSlot;
        freeSlot = slots()[s].nextFree;
    } else {
        if (slotsUsed == slotCapacity) {
            Chunk bigger = takeChunk(slotChunk.sizeClass + 1);
            memcpy(arena + bigger.offset, arena + slotChunk.offset, static_cast<size_t>(slotsUsed) * sizeof(QueueSlot));
            giveChunk(slotChunk);
            slotChunk = bigger;
            slotCapacity = static_cast<int32_t>(chunkBytes(bigger.sizeClass) / sizeof(QueueSlot));
        }
        s = slotsUsed++;
    }
    slots()[s].he = he;
    return s;
}

void giveSlot(int32_t s) {
    slots()[s].nextFree = freeSlot;
    freeSlot = s;
}

// Where priority eventY goes: its bucket, as PQbucket finds it (without
// lowering PQmin), and its part, the position of the priority within the
// bucket's range in kParts equal steps. A priority that is clamped into the
// first or the last bucket goes into that bucket's first or last part. The
// part never decreases as the priority increases within a bucket.
void locate(double eventY, int32_t* bucket, int32_t* part) {
    if (eventY < ymin) {
        *bucket = 0;
        *part = 0;
        return;
    }
    if (eventY >= ymax) {
        *bucket = PQhashsize - 1;
        *part = kParts - 1;
        return;
    }
    double q = (eventY - ymin) / deltay * PQhashsize;
    // Compared in floating point before the conversion: the quotient may be
    // huge or undefined when the window is given by the host.
    if (!(q > 0.0)) {
        *bucket = 0;
        *part = 0;
    } else if (q >= static_cast<double>(PQhashsize)) {
        *bucket = PQhashsize - 1;
        *part = kParts - 1;
    } else {
        int32_t b = static_cast<int32_t>(q);
        double within = (q - static_cast<double>(b)) * kParts;  // both steps exact
        int32_t p = static_cast<int32_t>(within);
        *bucket = b;
        *part = p < kParts ? p : kParts - 1;
    }
}

// Whether item a comes out before item b.
inline bool before(const QueueItem& a, const QueueItem& b) {
    if (a.eventY != b.eventY) return a.eventY < b.eventY;
    if (a.x != b.x) return a.x < b.x;
    return a.order > b.order;
}

// The heaps have four children per item: half the depth of a binary heap,
// and the children of an item side by side.
constexpr int32_t kArity = 4;
inline int32_t parentOf(int32_t i) { return (i - 1) / kArity; }

// Puts item at position i of heap and tells its slot.
inline void place(QueueItem* heap, QueueSlot* sl, int32_t i, const QueueItem& item) {
    heap[i] = item;
    sl[item.slot].pos = i;
}

// Moves item up from position i to its place.
void siftUp(QueueItem* heap, int32_t i, QueueItem item) {
    QueueSlot* sl = slots();
    while (i > 0) {
        int32_t parent = parentOf(i);
        if (!before(item, heap[parent])) break;
        place(heap, sl, i, heap[parent]);
        i = parent;
    }
    place(heap, sl, i, item);
}

// Moves item down from position i of a heap of size n to its place.
void siftDown(QueueItem* heap, int32_t n, int32_t i, QueueItem item) {
    QueueSlot* sl = slots();
    for (;;) {
        int32_t first = kArity * i + 1;
        if (first >= n) break;
        int32_t last = first + kArity < n ? first + kArity : n;
        int32_t child = first;
        for (int32_t c = first + 1; c < last; ++c)
            if (before(heap[c], heap[child])) child = c;
        if (!before(heap[child], item)) break;
        place(heap, sl, i, heap[child]);
        i = child;
    }
    place(heap, sl, i, item);
}

// The first item of bucket b, which holds entries.
inline const QueueItem& firstItem(int32_t b) {
    const Bucket& bk = buckets[b];
    return itemsOf(partsOf(bk)[lowestBit(bk.filled)])[0];
}

// Sets the head of bucket b to its first entry, or none.
inline void setHead(int32_t b) {
    PQhash[b].nextInQueue = buckets[b].filled == 0 ? nullptr : slots()[firstItem(b).slot].he;
}

// Takes the item at position i of part p of bucket b out of the queue.
void removeAt(int32_t b, int32_t p, int32_t i) {
    Bucket& bk = buckets[b];
    PartHeap& h = partsOf(bk)[p];
    QueueItem* heap = itemsOf(h);
    giveSlot(heap[i].slot);
    int32_t last = --h.size;
    if (i != last) {
        QueueItem moved = heap[last];
        if (i > 0 && before(moved, heap[parentOf(i)])) siftUp(heap, i, moved);
        else siftDown(heap, last, i, moved);
    }
    if (h.size == 0) {
        bk.filled &= ~(uint64_t{1} << p);
        if (bk.filled == 0) {
            // The bucket is empty: its heaps' chunks and its table go back.
            PartHeap* table = partsOf(bk);
            for (uint64_t m = bk.chunked; m != 0; m &= m - 1) giveChunk(table[lowestBit(m)].chunk);
            giveChunk(bk.parts);
            bk.parts.offset = kNone;
            bk.chunked = 0;
        }
    }
    setHead(b);
}

// Makes room for one more item in part p of bucket b. May move the bucket
// table and the arena.
void reserveItem(int32_t b, int32_t p) {
    if (buckets[b].parts.offset == kNone) {
        Chunk parts = takeChunk(kPartTableClass);
        buckets[b] = Bucket{parts, 0, 0};
    }
    if ((buckets[b].chunked & (uint64_t{1} << p)) == 0) {
        Chunk chunk = takeChunk(kFirstHeapClass);
        buckets[b].chunked |= uint64_t{1} << p;
        partsOf(buckets[b])[p] =
            PartHeap{chunk, 0, static_cast<int32_t>(chunkBytes(kFirstHeapClass) / sizeof(QueueItem))};
        return;
    }
    PartHeap h = partsOf(buckets[b])[p];
    if (h.size == h.capacity) {
        Chunk chunk = takeChunk(h.chunk.sizeClass + 1);
        memcpy(arena + chunk.offset, arena + h.chunk.offset, static_cast<size_t>(h.size) * sizeof(QueueItem));
        giveChunk(h.chunk);
        partsOf(buckets[b])[p] =
            PartHeap{chunk, h.size, static_cast<int32_t>(chunkBytes(chunk.sizeClass) / sizeof(QueueItem))};
    }
}

}  // namespace

int PQinitialize() {
    PQcount = 0;
    PQmin = 0;
    PQhashsize = 4 * sqrt_nsites;
    // Room for the queue of most runs, so that the block seldom grows (and
    // small runs, whose blocks come from the heap, leave no gaps behind).
    arenaCapacity = 64 * chunkBytes(kPartTableClass);
    PQhash = static_cast<Halfedge*>(myalloc(static_cast<uint32_t>(headBytes() + tableBytes() + arenaCapacity)));
    placeTables();
    arenaUsed = 0;
    for (int32_t& f : freeChunks) f = kNone;
    for (int32_t i = 0; i < PQhashsize; ++i) {
        PQhash[i].nextInQueue = nullptr;
        buckets[i] = Bucket{Chunk{kNone, 0}, 0, 0};
    }
    slotChunk = takeChunk(1);
    slotCapacity = static_cast<int32_t>(chunkBytes(1) / sizeof(QueueSlot));
    slotsUsed = 0;
    freeSlot = kNone;
    insertions = 0;
    return 0;
}

int32_t PQbucket(Halfedge* he) {
    int32_t bucket, part;
    locate(he->eventY, &bucket, &part);
    if (bucket < PQmin) PQmin = bucket;
    return bucket;
}

int PQinsert(Halfedge* he, Site* v, float offset) {
    he->vertex = v;
    ref(v);
    he->eventY = static_cast<double>(v->pos.y) + static_cast<double>(offset);
    int32_t b, p;
    locate(he->eventY, &b, &p);
    if (b < PQmin) PQmin = b;  // as PQbucket does
    reserveItem(b, p);
    QueueItem item;
    item.eventY = he->eventY;
    item.x = v->pos.x;
    item.slot = takeSlot(he);  // may move the arena
    item.order = insertions++;
    slots()[item.slot].part = b * kParts + p;
    he->queueNode = item.slot;
    Bucket& bk = buckets[b];
    PartHeap& h = partsOf(bk)[p];
    siftUp(itemsOf(h), h.size++, item);
    bk.filled |= uint64_t{1} << p;
    setHead(b);
    ++PQcount;
    return 0;
}

int PQdelete(Halfedge* he) {
    if (he->vertex == nullptr) return 0;
    // The bucket and part of the insertion: the priority and the window
    // have not changed since, and the bucket is at or above PQmin.
    const QueueSlot& slot = slots()[he->queueNode];
    int32_t part = slot.part;
    removeAt(part >> kPartBits, part & (kParts - 1), slot.pos);
    --PQcount;
    deref(he->vertex);
    he->vertex = nullptr;
    return 0;
}

int PQempty() { return PQcount == 0 ? 1 : 0; }

Point PQ_min() {
    while (PQhash[PQmin].nextInQueue == nullptr) ++PQmin;
    // The first item holds the entry's priority and its vertex's x (a
    // queued vertex is not given back, so its position stays).
    const QueueItem& first = firstItem(PQmin);
    Point answer;
    answer.x = first.x;
    answer.y = static_cast<float>(first.eventY);
    return answer;
}

Halfedge* PQextractmin() {
    Halfedge* curr = PQhash[PQmin].nextInQueue;
    removeAt(PQmin, lowestBit(buckets[PQmin].filled), 0);
    --PQcount;
    return curr;
}

}  // namespace tpe
