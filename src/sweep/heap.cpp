// The event queue: pending vertices in one 4-ary heap. Entries come out by
// priority, then vertex x, the newer entry first on a tie.
//
// Each heap item carries its key (the priority, the vertex's x and the
// number of its insertion) and its half-edge; a queued half-edge keeps the
// position of its item in queueNode, so a deletion finds its item at once.
// A deletion followed by an insertion (a half-edge's event replaced by a
// new one) sifts one item once: the insertion takes the deleted item's place.
// The key is a strict order (no two items share an insertion number), so
// the items leave in one order whatever the shape of the heap.
//
// The buckets over y remain as a numbering of priorities: PQbucket gives
// an entry's bucket, PQmin is lowered to the bucket of every insertion and
// raised by PQ_min to the bucket of the lowest entry. A bucket never falls
// as the priority rises, so that is the lowest bucket that holds entries.
#include <cstdlib>

#include "defs.h"
#include "sweep/sweep.h"

namespace tpe {

struct QueueItem {
    double eventY;
    float x;         // the vertex's x
    uint64_t order;  // insertions before this one: the larger, the newer
    Halfedge* he;
};

namespace {

// The item of the latest deletion (Sweep::hole) is left in place until the
// next operation: an insertion puts its item there and sifts it once,
// instead of the deletion's sift and the insertion's. The stale item keeps
// the heap in order meanwhile; every other operation fills the hole first.

// Whether item a comes out before item b.
inline bool before(const QueueItem& a, const QueueItem& b) {
    if (a.eventY != b.eventY) return a.eventY < b.eventY;
    if (a.x != b.x) return a.x < b.x;
    return a.order > b.order;
}

// Four children per item: half the depth of a binary heap, and the children
// of an item side by side in one or two cache lines.
constexpr int32_t kArity = 4;
inline int32_t parentOf(int32_t i) { return (i - 1) / kArity; }

}  // namespace

// Puts item at position i and tells its half-edge.
inline void Sweep::place(int32_t i, const QueueItem& item) {
    heap[i] = item;
    item.he->queueNode = i;
}

// Moves item up from position i to its place.
void Sweep::siftUp(int32_t i, const QueueItem& item) {
    while (i > 0) {
        int32_t parent = parentOf(i);
        if (!before(item, heap[parent])) break;
        place(i, heap[parent]);
        i = parent;
    }
    place(i, item);
}

// Moves item down from position i of a heap of n items to its place.
void Sweep::siftDown(int32_t n, int32_t i, const QueueItem& item) {
    for (;;) {
        int32_t first = kArity * i + 1;
        if (first >= n) break;
        int32_t last = first + kArity < n ? first + kArity : n;
        int32_t child = first;
        for (int32_t c = first + 1; c < last; ++c)
            if (before(heap[c], heap[child])) child = c;
        if (!before(heap[child], item)) break;
        place(i, heap[child]);
        i = child;
    }
    place(i, item);
}

// Puts item at position i, then up or down to its place in a heap of n.
void Sweep::settle(int32_t n, int32_t i, const QueueItem& item) {
    if (i > 0 && before(item, heap[parentOf(i)]))
        siftUp(i, item);
    else
        siftDown(n, i, item);
}

// Takes the item at position i out of the heap.
void Sweep::removeAt(int32_t i) {
    int32_t last = --heapSize;
    if (i == last) return;
    QueueItem moved = heap[last];
    settle(last, i, moved);
}

// Takes the stale item of the latest deletion out, if there is one.
inline void Sweep::fillHole() {
    if (hole < 0) return;
    int32_t i = hole;
    hole = -1;
    removeAt(i);
}

// The bucket of priority eventY. The quotient is compared in floating point
// before the conversion: it may be huge or undefined when the window is
// given by the host.
int32_t Sweep::bucketOf(double eventY) const {
    if (eventY < ymin) return 0;
    if (eventY >= ymax) return PQhashsize - 1;
    double q = (eventY - ymin) / deltay * PQhashsize;
    if (!(q > 0.0)) return 0;
    if (q >= static_cast<double>(PQhashsize)) return PQhashsize - 1;
    return static_cast<int32_t>(q);
}

void Sweep::PQinitialize() {
    PQcount = 0;
    PQmin = 0;
    PQhashsize = 4 * sqrt_nsites;
    // Room for the pending events of most runs: a few per slot of the beach
    // line. The heap doubles when it fills.
    free(heap);
    heap = nullptr;
    heap = static_cast<QueueItem*>(myalloc(static_cast<uint32_t>(PQhashsize * sizeof(QueueItem))));
    heapCapacity = PQhashsize;
    heapSize = 0;
    hole = -1;
    insertions = 0;
}

void Sweep::PQrelease() {
    free(heap);
    heap = nullptr;
    heapCapacity = 0;
    heapSize = 0;
    hole = -1;
}

int32_t Sweep::PQbucket(Halfedge* he) {
    int32_t bucket = bucketOf(he->eventY);
    if (bucket < PQmin) PQmin = bucket;
    return bucket;
}

void Sweep::PQinsert(Halfedge* he, Site* v, float offset) {
    PQinsertAt(he, v, static_cast<double>(v->pos.y) + static_cast<double>(offset));
}

void Sweep::PQinsertAt(Halfedge* he, Site* v, double eventY) {
    if (hole < 0 && heapSize == heapCapacity) {
        if (heapCapacity > INT32_MAX / 2) throw OutOfMemory{};
        size_t bytes = static_cast<size_t>(heapCapacity) * 2 * sizeof(QueueItem);
        void* bigger = realloc(heap, bytes);
        if (bigger == nullptr) throw OutOfMemory{};
        heap = static_cast<QueueItem*>(bigger);
        heapCapacity *= 2;
    }
    he->vertex = v;
    ref(v);
    he->eventY = eventY;
    PQbucket(he);
    QueueItem item;
    item.eventY = he->eventY;
    item.x = v->pos.x;
    item.order = insertions++;
    item.he = he;
    if (hole >= 0) {
        int32_t i = hole;
        hole = -1;
        settle(heapSize, i, item);
    } else {
        siftUp(heapSize++, item);
    }
    ++PQcount;
}

void Sweep::PQdelete(Halfedge* he) {
    if (he->vertex == nullptr) return;
    fillHole();
    hole = he->queueNode;
    --PQcount;
    deref(he->vertex);
    he->vertex = nullptr;
}

int Sweep::PQempty() { return PQcount == 0 ? 1 : 0; }

Point Sweep::PQ_min() {
    // The lowest entry is the heap's first item; its bucket is the lowest
    // that holds entries, at or above PQmin.
    fillHole();
    const QueueItem& first = heap[0];
    PQmin = bucketOf(first.eventY);
    Point answer;
    answer.x = first.x;
    answer.y = static_cast<float>(first.eventY);
    return answer;
}

Halfedge* Sweep::PQextractmin() {
    fillHole();
    Halfedge* curr = heap[0].he;
    --PQcount;
    removeAt(0);
    return curr;
}

}  // namespace tpe
