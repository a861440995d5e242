// The output stream: lines are formatted into one large buffer and written
// to the file in big blocks.
//
// While a sweep runs, the edges may go to threads of the run instead: out_ep
// copies what the clipping reads of each edge into a ring of records. The
// ring is cut into blocks, and each of one to three formatting threads takes
// every so many blocks: it clips and formats a block into text of its own
// while the others format theirs, and writes it to the file (and the block's
// open edges to the hull-site list) when the block before it has been
// written, so the file gets the edges in the order they came. Several
// threads share the formatting, so the output keeps pace with the sweep when
// a thread gets less CPU than it needs. An edge writer of a benchmark or a
// test gets one thread that takes the records one by one instead. The ring
// is bounded; the sweep waits when it is full and a thread when its block
// has not come. Each side moves its position in batches and wakes another
// only when that one sleeps, so most records pass without a system call.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "input/parts.h"
#include "output/output.h"

// Streaming stores for the ring, where the compiler has SSE2.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define THIESSEN_STREAM_STORES 1
#else
#define THIESSEN_STREAM_STORES 0
#endif

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace tpe {

namespace {

constexpr size_t kOutBufferSize = 1 << 18;

}  // namespace

// Writes the buffered bytes to fpout.
void Output::outFlush() {
    size_t n = state.length;
    if (n != 0 && fwrite(buffer, 1, n, fpout) != n) state.failed = true;
    state.length = 0;
}

bool Output::outOpen(const char* path, const char* mode) {
    if (buffer == nullptr) {
        buffer = static_cast<char*>(malloc(kOutBufferSize));
        if (buffer == nullptr) throw OutOfMemory{};
    }
    fpout = fopen(path, mode);
    state.length = 0;
    state.failed = false;
    return fpout != nullptr;
}

char* Output::outReserve(size_t n) {
    if (kOutBufferSize - state.length < n) outFlush();
    return buffer + state.length;
}

bool Output::outClose() {
    outFlush();
    if (fflush(fpout) != 0) state.failed = true;
    if (fclose(fpout) != 0) state.failed = true;
    fpout = nullptr;
    return !state.failed;
}

void Output::outAbandon() {
    if (fpout != nullptr) fclose(fpout);
    fpout = nullptr;
    state.length = 0;
}

Output::~Output() {
    // A writer thread is always ended by its sweep; this only gives back
    // what a run left.
    outAbandon();
    free(buffer);
    releaseBufferPts();
}

namespace {

// What the clipping reads of an edge, and the site position of the sweep
// when the edge was handed over (for the out-of-memory message). The
// sweep's lines have a == 1 or b == 1 (its bisectors), so a record keeps
// the other coefficient alone; 48 bytes, three 16-byte pieces.
struct EdgeRecord {
    double coef;  // b when a == 1, else a (and b == 1)
    double c;
    Point ends[2];
    int32_t regionIds[2];
    int32_t site;
    uint8_t flags;  // bit k: ends[k] is known; kRecordAIsOne
};
constexpr uint8_t kRecordAIsOne = 4;
static_assert(sizeof(EdgeRecord) == 48, "a record is three 16-byte pieces");

// The edge a record was made of, as the clipping reads it; ends holds the
// known ends.
void edgeOfRecord(const EdgeRecord& r, Edge* e, Site ends[2]) {
    if ((r.flags & kRecordAIsOne) != 0) {
        e->a = 1.0;
        e->b = r.coef;
    } else {
        e->a = r.coef;
        e->b = 1.0;
    }
    e->c = r.c;
    for (int k = 0; k < 2; ++k) {
        ends[k].pos = r.ends[k];
        e->ends[k] = (r.flags >> k & 1) != 0 ? &ends[k] : nullptr;
        e->regions[k] = nullptr;
        e->regionIds[k] = r.regionIds[k];
    }
    e->number = 0;
}

// Copies n records from a batch into the ring, where the writers will read
// them on other CPUs. On x86 the copy goes straight to memory (streaming
// stores): the sweep's CPU then never fetches the ring's lines back from a
// writer's cache before it overwrites them (a whole run at 10^6 sites a
// few per cent faster). The stores are made visible, in order with the
// later publication, by streamFence.
void streamRecords(EdgeRecord* to, const EdgeRecord* from, uint64_t n) {
#if THIESSEN_STREAM_STORES
    __m128i* d = reinterpret_cast<__m128i*>(to);
    const __m128i* s = reinterpret_cast<const __m128i*>(from);
    for (uint64_t i = 0; i < n * (sizeof(EdgeRecord) / 16); ++i) _mm_stream_si128(d + i, _mm_load_si128(s + i));
#else
    memcpy(to, from, n * sizeof(EdgeRecord));
#endif
}
void streamFence() {
#if THIESSEN_STREAM_STORES
    _mm_sfence();
#endif
}

// A lock with one condition, on the platform's own primitives.
#if defined(_WIN32)
struct Signal {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE cond = CONDITION_VARIABLE_INIT;
    void acquire() { AcquireSRWLockExclusive(&lock); }
    void release() { ReleaseSRWLockExclusive(&lock); }
    void wait() { SleepConditionVariableSRW(&cond, &lock, INFINITE, 0); }
    void wakeAll() { WakeAllConditionVariable(&cond); }
};
#else
struct Signal {
    std::mutex lock;
    std::condition_variable cond;
    void acquire() { lock.lock(); }
    void release() { lock.unlock(); }
    void wait() {
        std::unique_lock<std::mutex> held(lock, std::adopt_lock);
        cond.wait(held);
        held.release();
    }
    void wakeAll() { cond.notify_all(); }
};
#endif

// A thread that sleeps until a condition on the shared positions holds,
// and the wake-up of it. The sleeper sets its flag under the lock before it
// looks at the positions a last time, and a waker changes a position before
// it looks at the flag; so taking the lock once means the sleeper waits
// already or will see the new position.
struct Sleeper {
    Signal signal;
    std::atomic<bool> asleep{false};
    void wake() {
        if (!asleep.load()) return;
        signal.acquire();
        signal.release();
        signal.wakeAll();
    }
    template <class Ready>
    void sleepUntil(Ready ready) {
        if (ready()) return;
        signal.acquire();
        asleep.store(true);
        while (!ready()) signal.wait();
        asleep.store(false);
        signal.release();
    }
};

// A thread of the platform running fn(arg).
struct Thread {
#if defined(_WIN32)
    HANDLE handle = nullptr;
    void (*fn)(void*) = nullptr;
    void* arg = nullptr;
    static unsigned __stdcall entry(void* self) {
        Thread* t = static_cast<Thread*>(self);
        t->fn(t->arg);
        return 0;
    }
    bool start(void (*f)(void*), void* a) {
        fn = f;
        arg = a;
        uintptr_t h = _beginthreadex(nullptr, 0, entry, this, 0, nullptr);
        handle = reinterpret_cast<HANDLE>(h);
        return h != 0;
    }
    void join() {
        WaitForSingleObject(handle, INFINITE);
        CloseHandle(handle);
        handle = nullptr;
    }
#else
    std::thread thread;
    bool start(void (*f)(void*), void* a) {
        try {
            thread = std::thread(f, a);
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    void join() { thread.join(); }
#endif
};

// The sweep's side of the ring.
constexpr uint64_t kBatch = 256;  // records between two publications at most

// The sweep's side of the ring. The records since the last publication are
// made in a batch of the sweep's own, which stays in its cache, and copied
// into the ring when they are published.
struct alignas(64) Producer {
    uint64_t head;         // records made
    uint64_t staged;       // records copied into the ring
    uint64_t tailSeen;     // records the writers are done with, as last read
    uint64_t mask;         // ring size - 1
    uint64_t publishMask;  // the sweep publishes when head & publishMask is 0
    EdgeRecord* ring;      // 16-byte aligned, in ringBlock
    void* ringBlock;
    alignas(64) EdgeRecord batch[kBatch];
    EdgeRecord& next() { return batch[head & (kBatch - 1)]; }
    // The records made since the last copy into the ring. A batch never
    // crosses a multiple of kBatch nor the ring's end, since publications
    // come at every multiple of publishMask + 1, a power of two that
    // divides both.
    void stage() {
        streamRecords(ring + (staged & mask), batch + (staged & (kBatch - 1)), head - staged);
        streamFence();
        staged = head;
    }
};

// The single writer's side (an edge writer of a benchmark or a test).
struct alignas(64) Consumer {
    uint64_t tail;  // records handled
    Output::EdgeWriter write;
    bool failed;
    int32_t failedSite;
};

// Positions and flags that both sides read, each on its own line.
struct alignas(64) SharedPosition {
    std::atomic<uint64_t> value;
};
struct alignas(64) SharedFlags {
    std::atomic<bool> done;
    std::atomic<bool> failed;
};

// One formatting thread: the blocks of the ring whose number is index
// modulo the number of formatting threads. It clips and formats a block
// into text of its own while the threads before it format theirs, and
// writes it when the block before it has been written.
struct alignas(64) Formatter {
    WriterThread* pool = nullptr;
    uint64_t index = 0;
    char* text = nullptr;
    size_t capacity = 0;
    // The block's records with an open end, in order, by their place in
    // the block: their ids go to the hull-site list when the block is
    // written.
    uint32_t* open = nullptr;
    uint32_t openCount = 0;
    // Memory ran out at this place in the block (blockRecords: it did not).
    uint32_t failedAt;
    // Edge groups of the block.
    int64_t groups;
    Sleeper sleeper;
    Thread thread;
};

// Below this many sites a run is over before a thread pays for itself.
constexpr int32_t kThreadMinSites = 20000;
// Formatting threads by default and at most, and the records of a block at
// most.
constexpr int kFormattersDefault = 2;
constexpr int kFormattersMax = 3;
constexpr uint64_t kBlockMax = 8192;
// Bytes of text a formatting thread starts with per record of its block
// (a group of four edge lines of uniform sites takes about 123).
constexpr size_t kTextPerRecord = 160;

}  // namespace

// The writer threads of one run and the ring between them and the sweep:
// either formatting threads that take the ring in blocks (the output's own
// writer), or one thread that hands each record to an edge writer in turn.
struct WriterThread {
    Producer producer;
    Consumer consumer;
    SharedPosition published;  // records the writers may take
    SharedPosition handled;    // single writer: records it has finished with
    SharedPosition written;    // formatting threads: blocks written to the file
    // Single writer, while it sleeps: the position it waits for. Each
    // wake-up costs both threads a system call and a switch, so the writer,
    // once it has caught up, waits for a stretch of the ring to fill rather
    // than for the next batch.
    SharedPosition wakeAt;
    SharedFlags flags;
    // The ring as the writers read it, on a line of its own: set before the
    // threads start and never written while they run. The producer's line
    // changes with every record, and a writer reading the ring's place
    // there would take that line from the sweep's cache each time.
    struct alignas(64) {
        const EdgeRecord* records;
        uint64_t mask;
    } shape;
    Sleeper sweepSide;
    Sleeper writerSide;
    Output* owner;
    Thread single;
    // The formatting threads; none for the single writer.
    Formatter* formatters = nullptr;
    uint64_t formatterCount = 0;
    uint64_t blockRecords = 1;
    // The first failure in the order of the edges, found when the failing
    // block's turn to be written comes.
    bool orderFailed = false;
    int32_t orderFailedSite = 0;

    // Records the writers are done with, as far as the sweep may reuse them.
    uint64_t doneWith() const {
        return formatterCount != 0 ? written.value.load() * blockRecords : handled.value.load();
    }

    void publish() {
        producer.stage();
        published.value.store(producer.head);
        if (formatterCount != 0) {
            // A whole block: its formatting thread may start.
            if (producer.head % blockRecords == 0 && producer.head != 0)
                formatters[(producer.head / blockRecords - 1) % formatterCount].sleeper.wake();
            return;
        }
        if (writerSide.asleep.load() && producer.head >= wakeAt.value.load()) writerSide.wake();
    }

    // Waits until the writers have made room in the ring.
    void waitForRoom() {
        publish();
        const uint64_t size = producer.mask + 1;
        producer.tailSeen = doneWith();
        if (producer.head - producer.tailSeen < size) return;
        sweepSide.sleepUntil([&] { return producer.head - (producer.tailSeen = doneWith()) < size; });
    }

    // The end of the writers: every record published, then the flag.
    void finishWriters() {
        publish();
        flags.done.store(true);
        if (formatterCount != 0) {
            for (uint64_t i = 0; i < formatterCount; ++i) formatters[i].sleeper.wake();
        } else {
            writerSide.wake();
        }
    }

    // The single writer: every record in turn, as clip_line would have had it.
    void writeRecords() {
        const uint64_t mask = shape.mask;
        const EdgeRecord* const ring = shape.records;
        uint64_t tail = consumer.tail;
        for (;;) {
            uint64_t avail = published.value.load(std::memory_order_acquire);
            if (avail == tail) {
                if (flags.done.load()) {
                    if (published.value.load() == tail) break;
                    continue;
                }
                // A quarter of the ring (one record at least): the sweep
                // publishes that much before it can wait for room, so the
                // wake-up always comes.
                const uint64_t want = tail + ((mask + 1) / 4 > 0 ? (mask + 1) / 4 : 1);
                wakeAt.value.store(want);
                writerSide.sleepUntil([&] { return published.value.load() >= want || flags.done.load(); });
                continue;
            }
            while (tail != avail) {
                const EdgeRecord& r = ring[tail & mask];
                if (!consumer.failed) {
                    Site ends[2];
                    Edge e;
                    edgeOfRecord(r, &e, ends);
                    try {
                        consumer.write(*owner, &e);
                    } catch (...) {
                        // Memory ran out: the rest is only taken off the ring, so
                        // that the sweep never waits for room in vain.
                        consumer.failed = true;
                        consumer.failedSite = r.site;
                        flags.failed.store(true, std::memory_order_relaxed);
                    }
                }
                ++tail;
                if ((tail & (kBatch - 1)) == 0 || tail == avail) {
                    handled.value.store(tail);
                    sweepSide.wake();
                }
            }
        }
        consumer.tail = tail;
    }

    // Clips and formats the records [start, end) into f's text; returns
    // the end of the text. Stops where memory runs out.
    char* formatBlock(Formatter& f, uint64_t start, uint64_t end) {
        const EdgeRecord* const ring = shape.records;
        const uint64_t mask = shape.mask;
        const Output& out = *owner;
        char* text = f.text;
        char* limit = f.text + f.capacity;
        f.openCount = 0;
        f.failedAt = static_cast<uint32_t>(blockRecords);
        for (uint64_t i = start; i != end; ++i) {
            const EdgeRecord& r = ring[i & mask];
            const uint32_t place = static_cast<uint32_t>(i - start);
            try {
                if (out.formatFault != nullptr) out.formatFault(i);
                if (static_cast<size_t>(limit - text) < kGroupMax) {
                    size_t used = static_cast<size_t>(text - f.text);
                    size_t grown = f.capacity * 2;
                    char* bigger = static_cast<char*>(realloc(f.text, grown));
                    if (bigger == nullptr) throw OutOfMemory{};
                    f.text = bigger;
                    f.capacity = grown;
                    text = bigger + used;
                    limit = bigger + grown;
                }
            } catch (...) {
                f.failedAt = place;
                flags.failed.store(true, std::memory_order_relaxed);
                break;
            }
            if ((r.flags & 3) != 3) f.open[f.openCount++] = place;
            Site ends[2];
            Edge e;
            edgeOfRecord(r, &e, ends);
            char* groupEnd = out.formatGroup(&e, text);
            if (groupEnd != text) ++f.groups;
            text = groupEnd;
        }
        return text;
    }

    // Block's turn, on f's thread: its text to the file and the ids of its
    // open edges to the hull-site list, in the order of the edges; or the
    // failure, when memory ran out at one of its edges before anything
    // else went wrong.
    void writeBlock(Formatter& f, uint64_t start, const char* textEnd, int64_t groups) {
        if (orderFailed) return;
        Output& out = *owner;
        const EdgeRecord* const ring = shape.records;
        const uint64_t mask = shape.mask;
        for (uint32_t k = 0; k < f.openCount; ++k) {
            const EdgeRecord& r = ring[(start + f.open[k]) & mask];
            try {
                Site ends[2];
                Edge e;
                edgeOfRecord(r, &e, ends);
                out.getBufferPts(&e);
            } catch (...) {
                orderFailed = true;
                orderFailedSite = r.site;
                flags.failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
        if (f.failedAt != blockRecords) {
            orderFailed = true;
            orderFailedSite = ring[(start + f.failedAt) & mask].site;
            return;
        }
        size_t n = static_cast<size_t>(textEnd - f.text);
        if (n != 0 && fwrite(f.text, 1, n, out.fpout) != n) out.state.failed = true;
        out.groupsWritten += groups;
    }

    // A formatting thread: its blocks in turn until the sweep is over.
    void formatBlocks(Formatter& f) {
        for (uint64_t block = f.index;; block += formatterCount) {
            const uint64_t start = block * blockRecords;
            uint64_t end = start + blockRecords;
            f.sleeper.sleepUntil([&] { return published.value.load() >= end || flags.done.load(); });
            const uint64_t avail = published.value.load();
            if (avail < end) {
                // The sweep is over: the last block may be short.
                if (avail <= start) break;
                end = avail;
            }
            f.groups = 0;
            const char* textEnd = formatBlock(f, start, end);
            f.sleeper.sleepUntil([&] { return written.value.load() == block; });
            writeBlock(f, start, textEnd, f.groups);
            written.value.store(block + 1);
            formatters[(block + 1) % formatterCount].sleeper.wake();
            sweepSide.wake();
        }
    }
    static void formatterMain(void* formatter) {
        Formatter* f = static_cast<Formatter*>(formatter);
        f->pool->formatBlocks(*f);
    }
    static void singleMain(void* self) { static_cast<WriterThread*>(self)->writeRecords(); }

    void releaseFormatters() {
        for (uint64_t i = 0; i < formatterCount; ++i) {
            free(formatters[i].text);
            free(formatters[i].open);
        }
        delete[] formatters;
        formatters = nullptr;
        formatterCount = 0;
    }
};

namespace {

// The formatting threads a run starts: two unless a test or a benchmark
// asks for others. Two keep pace with the sweep when another program takes
// one of two CPUs (one thread then shares the sweep's CPU and falls
// behind), and cost nothing measurable on a quiet machine; a third made
// quiet runs slower.
uint64_t formatThreadsFor(int asked) {
    int n = asked > 0 ? asked : kFormattersDefault;
    if (n < 1) n = 1;
    if (n > kFormattersMax) n = kFormattersMax;
    return static_cast<uint64_t>(n);
}

}  // namespace

bool Output::outThreadStart(int32_t nsites) {
    outThreaded = false;
    if (outThreadPolicy < 0 || out_ep_observer != nullptr) return false;
    if (outThreadPolicy == 0 && (out_ep_writer != nullptr || nsites < kThreadMinSites || usableCpus() < 2))
        return false;
    uint32_t size = 2;
    while (size < outRingRecords && size < (1u << 24)) size *= 2;
    const uint64_t formatterCount = out_ep_writer == nullptr ? formatThreadsFor(outFormatThreads) : 0;
    void* ringBlock = malloc(size * sizeof(EdgeRecord) + 15);
    if (ringBlock == nullptr) return false;
    EdgeRecord* ring = reinterpret_cast<EdgeRecord*>((reinterpret_cast<uintptr_t>(ringBlock) + 15) & ~uintptr_t{15});
    writer = new (std::nothrow) WriterThread;
    if (writer == nullptr) {
        free(ringBlock);
        return false;
    }
    WriterThread& w = *writer;
    w.owner = this;
    auto& producer = w.producer;
    auto& consumer = w.consumer;
    producer.head = 0;
    producer.staged = 0;
    producer.tailSeen = 0;
    producer.mask = size - 1;
    producer.ring = ring;
    producer.ringBlock = ringBlock;
    w.shape.records = ring;
    w.shape.mask = size - 1;
    consumer.tail = 0;
    consumer.write = [](Output& out, Edge* e) { out.writeEdge(e); };
    consumer.failed = false;
    consumer.failedSite = 0;
    w.published.value.store(0);
    w.handled.value.store(0);
    w.written.value.store(0);
    w.wakeAt.value.store(0);
    w.flags.done.store(false);
    w.flags.failed.store(false);
    // Blocks of an eighth of the ring: the sweep fills one while the
    // formatting threads take the ones before it.
    uint64_t block = size / 8 > 0 ? size / 8 : 1;
    if (block > kBlockMax) block = kBlockMax;
    w.blockRecords = block;
    producer.publishMask = (block < kBatch ? block : kBatch) - 1;
    bool started = true;
    if (formatterCount != 0) {
        // Everything the threads need is had here, so that memory running
        // out before the sweep keeps the edges on this thread.
        w.formatters = new (std::nothrow) Formatter[formatterCount];
        bool had = w.formatters != nullptr;
        uint64_t made = 0;
        for (; had && made < formatterCount; ++made) {
            Formatter* f = &w.formatters[made];
            f->pool = &w;
            f->index = made;
            f->capacity = block * kTextPerRecord + kGroupMax;
            f->text = static_cast<char*>(malloc(f->capacity));
            f->open = static_cast<uint32_t*>(malloc(block * sizeof(uint32_t)));
            f->openCount = 0;
            f->failedAt = static_cast<uint32_t>(block);
            f->groups = 0;
            had = f->text != nullptr && f->open != nullptr;
        }
        w.formatterCount = made;
        started = had;
        if (started) {
            // Edges formatted before the sweep (none) stay before the threads' own.
            outFlush();
            uint64_t running = 0;
            while (running < formatterCount &&
                   w.formatters[running].thread.start(WriterThread::formatterMain, &w.formatters[running]))
                ++running;
            if (running < formatterCount) {
                // A thread could not start: the ones that did end at once,
                // with nothing published, and the edges stay on this thread.
                w.flags.done.store(true);
                for (uint64_t i = 0; i < running; ++i) w.formatters[i].sleeper.wake();
                for (uint64_t i = 0; i < running; ++i) w.formatters[i].thread.join();
                started = false;
            }
        }
    } else {
        started = w.single.start(WriterThread::singleMain, &w);
    }
    if (!started) {
        w.releaseFormatters();
        free(ringBlock);
        delete writer;
        writer = nullptr;
        return false;
    }
    outThreaded = true;
    return true;
}

void Output::outThreadHand(const Edge* e) {
    WriterThread& w = *writer;
    auto& producer = w.producer;
    if (producer.head - producer.tailSeen > producer.mask) w.waitForRoom();
    EdgeRecord& r = producer.next();
    uint8_t flags = 0;
    if (e->a == 1.0) {
        r.coef = e->b;
        flags = kRecordAIsOne;
    } else {
        r.coef = e->a;
    }
    r.c = e->c;
    for (int k = 0; k < 2; ++k) {
        if (e->ends[k] != nullptr) {
            r.ends[k] = e->ends[k]->pos;
            flags |= static_cast<uint8_t>(1u << k);
        } else {
            r.ends[k] = Point{0.0f, 0.0f};
        }
        r.regionIds[k] = e->regionIds[k];
    }
    r.flags = flags;
    r.site = siteCursor != nullptr ? *siteCursor : 0;
    ++producer.head;
    if ((producer.head & producer.publishMask) == 0) {
        w.publish();
        // Memory ran out on a writer: stop the sweep as the edge writer's
        // own failure would have.
        if (w.flags.failed.load(std::memory_order_relaxed)) throw OutOfMemory{};
    }
}

bool Output::outThreadFinish(int32_t* failedSite) {
    if (!outThreaded) return true;
    outThreaded = false;
    WriterThread& w = *writer;
    w.finishWriters();
    bool failed;
    if (w.formatterCount != 0) {
        for (uint64_t i = 0; i < w.formatterCount; ++i) w.formatters[i].thread.join();
        failed = w.orderFailed;
        if (failed) *failedSite = w.orderFailedSite;
        w.releaseFormatters();
    } else {
        w.single.join();
        failed = w.consumer.failed;
        if (failed) *failedSite = w.consumer.failedSite;
    }
    free(w.producer.ringBlock);
    delete writer;
    writer = nullptr;
    return !failed;
}

}  // namespace tpe
