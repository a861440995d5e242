// The event queue: pending vertices, taken out by priority, then vertex x,
// the newer entry first on a tie.
//
// Entries are kept on a calendar: the sites' span of y is split into many
// narrow bands of priority (one for every eight sites), and an entry sits
// either on the unsorted list of its band or in the front heap, a 4-ary
// heap ordered by the full key. Every entry whose band is at or below
// frontBand is in the heap and every other entry is on a list; a band never
// falls as the priority rises, so each entry of the heap comes out before
// each entry on a list. When the heap runs empty, the lowest band that holds
// entries becomes the front and its list is moved into the heap. An
// insertion or a deletion on a list costs the same however long the queue
// is, and the heap holds the few entries near the sweep line, or, where the
// priorities crowd into a few bands, all of them: then it is one heap over
// the whole queue, never worse than that.
//
// Each entry has a node in one array (indices from 1; 0 is none): its key
// (the priority, the vertex's x and the number of its insertion), its
// half-edge, and its place (a position in the heap or a band's list). A
// queued half-edge keeps the index of its node in queueNode, which does not
// change while it is queued. The key is a strict order (no two entries share
// an insertion number), so the entries leave in one order whatever the
// shape of the heap or the bands.
//
// The buckets of the queue's definition remain as a numbering of
// priorities: PQbucket gives an entry's bucket, PQmin is lowered to the
// bucket of every insertion and raised by PQ_min to the bucket of the lowest
// entry. A bucket never falls as the priority rises, so that is the lowest
// bucket that holds entries. PQmin is kept as the priority whose bucket it
// is (PQminY): an insertion lowers that priority, which costs a comparison
// where the bucket would cost a division.
#include <cmath>
#include <cstdlib>

#include "defs.h"
#include "sweep/audit.h"
#include "sweep/sweep.h"

namespace tpe {

struct QueueNode {
    double eventY;
    float x;         // the vertex's x
    int32_t next;    // on a list: the next node; free: the next free node
    uint64_t order;  // insertions before this one: the larger, the newer
    Halfedge* he;
    int32_t prev;   // on a list: the node before, 0 for the first
    int32_t place;  // at least 0: the position in the heap; else -1 - band
};

// An item of the front heap: a copy of its node's key, so that the sifts
// read the heap alone (sites on a grid tie on the priority everywhere), and
// its node.
struct QueueItem {
    double eventY;
    float x;
    int32_t node;
    uint64_t order;
};

namespace {

// Four children per item: half the depth of a binary heap, and the children
// of an item side by side in one or two cache lines.
constexpr int32_t kArity = 4;
inline int32_t parentOf(int32_t i) { return (i - 1) / kArity; }

// Sites per band of the calendar.
constexpr int64_t kSitesPerBand = 8;
// Heap sizes up to this are kept whatever bands they hold.
constexpr int32_t kSmallHeap = 64;
// Empty bands passed over for the cost of moving one item.
constexpr int32_t kBandsPerItem = 8;

}  // namespace

// Whether item a comes out before item b.
inline bool Sweep::before(const QueueItem& a, const QueueItem& b) const {
    if (a.eventY != b.eventY) return a.eventY < b.eventY;
    if (a.x != b.x) return a.x < b.x;
    return a.order > b.order;
}

// Puts item at position i and tells its node.
inline void Sweep::place(int32_t i, const QueueItem& item) {
    heap[i] = item;
    qnodes[item.node].place = i;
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

// The item of the latest deletion from the heap (hole) is left in place
// until the heap is next used: an insertion into the heap puts its item
// there and sifts it once, instead of the deletion's sift and the
// insertion's. No comparison reads the stale item meanwhile, and every
// other use of the heap fills the hole first.
inline void Sweep::fillHole() {
    if (hole < 0) return;
    int32_t i = hole;
    hole = -1;
    removeAt(i);
}

// The band of priority eventY on the calendar. The product is compared in
// floating point before the conversion: far outside the window it may be
// huge, and it is undefined for an undefined priority.
inline int32_t Sweep::bandOf(double eventY) const {
    double q = (eventY - bandBase) * bandScale;
    if (!(q > 0.0)) return 0;
    if (q >= static_cast<double>(bands)) return bands - 1;
    return static_cast<int32_t>(q);
}

// Links node k at the front of band b's list.
inline void Sweep::listPush(int32_t b, int32_t k) {
    QueueNode& n = qnodes[k];
    int32_t head = bandHead[b];
    n.next = head;
    n.prev = 0;
    n.place = -1 - b;
    if (head != 0) qnodes[head].prev = k;
    bandHead[b] = k;
    if (b < lowBand) lowBand = b;
}

// Unlinks node k from its band's list.
inline void Sweep::listUnlink(int32_t k) {
    QueueNode& n = qnodes[k];
    if (n.prev != 0)
        qnodes[n.prev].next = n.next;
    else
        bandHead[-1 - n.place] = n.next;
    if (n.next != 0) qnodes[n.next].prev = n.prev;
}

// Sorts the heap's n items into heap order, from the last parent up.
void Sweep::heapify(int32_t n) {
    for (int32_t i = n > 1 ? parentOf(n - 1) : -1; i >= 0; --i) {
        QueueItem item = heap[i];
        siftDown(n, i, item);
    }
}

// The heap is empty and the queue is not: the lowest band that holds
// entries becomes the front, and its list the heap. No band below lowBand
// holds entries; lowBand is raised past the bands passed over here and
// lowered only to the band of a list entry, which lies above the front.
void Sweep::loadFront() {
    int32_t b = lowBand;
    while (bandHead[b] == 0) ++b;
    frontBand = b;
    lowBand = b + 1;
    int32_t n = 0;
    for (int32_t k = bandHead[b]; k != 0; k = qnodes[k].next) {
        const QueueNode& entry = qnodes[k];
        heap[n] = QueueItem{entry.eventY, entry.x, k, entry.order};
        qnodes[k].place = n;
        ++n;
    }
    bandHead[b] = 0;
    heapSize = n;
    heapify(n);
    heapCredit = 0;
}

// The front was set where the lowest entry then was; entries queued since
// may lie in lower bands (the front was far ahead of the sweep, as when the
// queue held only distant events). Then the heap holds entries of many
// bands, and each of its operations costs more. The front is lowered to the
// band of the heap's first item and the entries above it go back to their
// lists. That costs the heap's size, and later the bands between the old
// front and the new one are passed over once more: it is done only when the
// heap is large and the insertions into the heap since the front was last
// set have paid for it, so a run's lowering costs at most its insertions.
void Sweep::lowerFront() {
    int32_t top = bandOf(heap[0].eventY);
    if (top >= frontBand) return;
    int64_t cost = static_cast<int64_t>(heapSize) + (frontBand - top) / kBandsPerItem;
    if (heapCredit < cost) return;
    frontBand = top;
    int32_t n = 0;
    for (int32_t i = 0; i < heapSize; ++i) {
        QueueItem item = heap[i];
        int32_t b = bandOf(item.eventY);
        if (b > top) {
            listPush(b, item.node);
        } else {
            heap[n] = item;
            qnodes[item.node].place = n;
            ++n;
        }
    }
    heapSize = n;
    heapify(n);
    heapCredit = 0;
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
    PQrelease();
    PQcount = 0;
    PQminY = -INFINITY;  // bucket 0
    PQhashsize = 4 * sqrt_nsites;
    // Room for the pending events of most runs: a few per slot of the beach
    // line. The nodes and the heap double when they fill.
    int32_t room = PQhashsize > 8 ? PQhashsize : 8;
    qnodes = static_cast<QueueNode*>(myalloc(static_cast<uint32_t>(room * sizeof(QueueNode))));
    heap = static_cast<QueueItem*>(myalloc(static_cast<uint32_t>(room * sizeof(QueueItem))));
    nodeCapacity = room;
    nodesUsed = 1;  // node 0 is none
    freeNode = 0;
    heapSize = 0;
    hole = -1;
    insertions = 0;
    // The calendar: a band for every few sites, over the sites' span of y
    // when the caller gave it, else over the working window's. Where the
    // span gives no usable scale (of height zero, inverted, or so thin that
    // the scale overflows), one band: every entry goes into the heap.
    int64_t sites = static_cast<int64_t>(sqrt_nsites) * sqrt_nsites;
    int64_t want = sites / kSitesPerBand;
    if (want < 1) want = 1;
    if (want > INT32_MAX / 2) want = INT32_MAX / 2;
    bands = static_cast<int32_t>(want);
    double low = ymin, span = deltay;
    if (siteYmax > siteYmin && std::isfinite(siteYmax - siteYmin)) {
        low = siteYmin;
        span = siteYmax - siteYmin;
    }
    bandBase = low;
    bandScale = 0.0;
    if (bands > 1 && span > 0.0 && std::isfinite(span) && std::isfinite(low)) {
        bandScale = static_cast<double>(bands) / span;
        if (!std::isfinite(bandScale)) bands = 1;
    } else {
        bands = 1;
    }
    // Zeroed memory: every band empty. A large table comes from pages that
    // the system zeroes as they are first touched.
    bandHead = static_cast<int32_t*>(calloc(static_cast<size_t>(bands), sizeof(int32_t)));
    if (bandHead == nullptr) throw OutOfMemory{};
    lowBand = bands;
    frontBand = bands == 1 ? 0 : -1;
    heapCredit = 0;
}

void Sweep::PQrelease() {
    free(heap);
    heap = nullptr;
    free(qnodes);
    qnodes = nullptr;
    free(bandHead);
    bandHead = nullptr;
    nodeCapacity = 0;
    nodesUsed = 0;
    freeNode = 0;
    heapSize = 0;
    hole = -1;
    bands = 0;
}

// Lowers PQminY to eventY. A priority that is not a number has bucket 0,
// the lowest, and stays the mark until PQ_min moves it.
inline void Sweep::lowerPQmin(double eventY) {
    if (eventY < PQminY || eventY != eventY) PQminY = eventY;
}

int32_t Sweep::PQbucket(Halfedge* he) {
    lowerPQmin(he->eventY);
    return bucketOf(he->eventY);
}

void Sweep::PQinsert(Halfedge* he, Site* v, float offset) {
    PQinsertAt(he, v, static_cast<double>(v->pos.y) + static_cast<double>(offset));
}

void Sweep::PQinsertAt(Halfedge* he, Site* v, double eventY) {
    if (freeNode == 0 && nodesUsed == nodeCapacity) {
        // The heap never holds more items than there are nodes, so both
        // grow together; neither moves until both could be had.
        if (nodeCapacity > INT32_MAX / 2) throw OutOfMemory{};
        size_t count = static_cast<size_t>(nodeCapacity) * 2;
        void* nodes = realloc(qnodes, count * sizeof(QueueNode));
        if (nodes == nullptr) throw OutOfMemory{};
        qnodes = static_cast<QueueNode*>(nodes);
        void* items = realloc(heap, count * sizeof(QueueItem));
        if (items == nullptr) throw OutOfMemory{};
        heap = static_cast<QueueItem*>(items);
        nodeCapacity = static_cast<int32_t>(count);
    }
    he->vertex = v;
    ref(v);
    he->eventY = eventY;
    lowerPQmin(eventY);
    int32_t k = freeNode;
    if (k != 0)
        freeNode = qnodes[k].next;
    else
        k = nodesUsed++;
    QueueNode& n = qnodes[k];
    n.eventY = eventY;
    n.x = v->pos.x;
    n.order = insertions++;
    n.he = he;
    he->queueNode = k;
    int32_t b = bandOf(eventY);
    if (b > frontBand) {
        listPush(b, k);
    } else {
        QueueItem item{eventY, n.x, k, n.order};
        ++heapCredit;
        if (hole >= 0) {
            int32_t i = hole;
            hole = -1;
            settle(heapSize, i, item);
        } else {
            siftUp(heapSize++, item);
        }
    }
    ++PQcount;
}

void Sweep::PQdelete(Halfedge* he) {
    if (he->vertex == nullptr) return;
    int32_t k = he->queueNode;
    if (qnodes[k].place >= 0) {
        fillHole();
        hole = qnodes[k].place;  // read after the fill, which may move it
    } else {
        listUnlink(k);
    }
    qnodes[k].next = freeNode;
    freeNode = k;
    --PQcount;
    deref(he->vertex);
    he->vertex = nullptr;
}

int Sweep::PQempty() { return PQcount == 0 ? 1 : 0; }

Point Sweep::PQ_min() {
    // The lowest entry is the heap's first item; its bucket is the lowest
    // that holds entries, at or above PQmin.
    fillHole();
    if (heapSize == 0)
        loadFront();
    else if (heapSize > kSmallHeap && heapCredit >= heapSize)
        lowerFront();
    const QueueItem& first = heap[0];
    PQminY = first.eventY;
    Point answer;
    answer.x = first.x;
    answer.y = static_cast<float>(first.eventY);
    return answer;
}

Halfedge* Sweep::PQextractmin() {
    fillHole();
    if (heapSize == 0) loadFront();
    int32_t k = heap[0].node;
    Halfedge* curr = qnodes[k].he;
    removeAt(0);
    qnodes[k].next = freeNode;
    freeNode = k;
    --PQcount;
    return curr;
}

#ifdef THIESSEN_AUDIT
// The audit build's check of the queue: each queued half-edge on the beach
// line has its node, each node is in the heap or on the list of its band,
// in heap order, and every node index is queued or free.
void Sweep::checkQueue() {
    if (qnodes == nullptr) return;  // no queue made yet
    int64_t live = 0;
    auto checkNode = [&](int32_t k) {
        if (k < 1 || k >= nodesUsed) auditFail("a queue entry names a node out of range");
        const QueueNode& n = qnodes[k];
        const Halfedge* he = n.he;
        if (he->queueNode != k || he->vertex == nullptr)
            auditFail("a queue node's half-edge does not name it");
        if (!(he->eventY == n.eventY) && !(std::isnan(he->eventY) && std::isnan(n.eventY)))
            auditFail("a queue node's priority differs from its half-edge's");
        if (!(he->vertex->pos.x == n.x) && !(std::isnan(n.x) && std::isnan(he->vertex->pos.x)))
            auditFail("a queue node's x differs from its vertex's");
        ++live;
    };
    for (int32_t i = 0; i < heapSize; ++i) {
        if (i == hole) continue;
        const QueueItem& item = heap[i];
        checkNode(item.node);
        const QueueNode& n = qnodes[item.node];
        if (n.place != i) auditFail("a queue node does not know its place in the heap");
        if (bandOf(n.eventY) > frontBand) auditFail("the heap holds an entry above the front band");
        int32_t parent = parentOf(i);
        if (i > 0 && parent != hole && before(item, heap[parent]))
            auditFail("the queue's heap is out of order");
    }
    for (int32_t b = 0; b < bands; ++b) {
        int32_t prev = 0;
        for (int32_t k = bandHead[b]; k != 0; k = qnodes[k].next) {
            checkNode(k);
            const QueueNode& n = qnodes[k];
            if (n.place != -1 - b || n.prev != prev) auditFail("a band's list is linked wrong");
            if (bandOf(n.eventY) != b) auditFail("a queue entry is on another band's list");
            if (b <= frontBand || b < lowBand) auditFail("a band's list lies below the front");
            if (live > nodesUsed) auditFail("a band's list does not end");
            prev = k;
        }
    }
    if (live != PQcount) auditFail("the queue's entries differ from its count");
    int64_t freeNodes = 0;
    for (int32_t k = freeNode; k != 0; k = qnodes[k].next)
        if (++freeNodes > nodesUsed) auditFail("the queue's free nodes do not end");
    if (live + freeNodes != nodesUsed - 1) auditFail("a queue node is neither queued nor free");
    int64_t queued = 0;
    for (Halfedge* h = ELleftend->right; h != ELrightend; h = h->right) {
        if (h->vertex == nullptr) continue;
        if (h->queueNode < 1 || h->queueNode >= nodesUsed || qnodes[h->queueNode].he != h)
            auditFail("a half-edge with a vertex is not queued");
        ++queued;
    }
    if (queued != PQcount) auditFail("the queue holds half-edges that are off the beach line");
}
#endif

}  // namespace tpe
