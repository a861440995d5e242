// The output stream: lines are formatted into one large buffer and written
// to the file in big blocks.
//
// While a sweep runs, the edges may go to a writer thread of the run instead:
// out_ep copies what the clipping reads of each edge into a ring of records
// and the writer thread clips, formats and writes them in the order they
// came. The ring is bounded; the sweep waits when it is full and the writer
// when it is empty. Both sides move their position in batches and wake the
// other only when it sleeps, so most records pass without a system call.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "output/output.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <sched.h>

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
// when the edge was handed over (for the out-of-memory message).
struct EdgeRecord {
    double a, b, c;
    Point ends[2];
    int32_t regionIds[2];
    int32_t site;
    uint8_t present;  // bit k: ends[k] is known
};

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

// The sweep's side of the ring.
struct alignas(64) Producer {
    uint64_t head;      // records written
    uint64_t tailSeen;  // the writer's position as last read
    uint64_t mask;
    EdgeRecord* ring;
};

// The writer's side.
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
    std::atomic<bool> writerAsleep;
    std::atomic<bool> sweepAsleep;
    std::atomic<bool> done;
    std::atomic<bool> failed;
};

constexpr uint64_t kBatch = 256;  // records between two publications
// Below this many sites a run is over before a thread pays for itself.
constexpr int32_t kThreadMinSites = 20000;

// The number of CPUs this process may run on.
int usableCpus() {
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
    int n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set);
#endif
}

}  // namespace

// The writer thread of one run and the ring between it and the sweep.
struct WriterThread {
    Producer producer;
    Consumer consumer;
    SharedPosition published;  // records the writer may take
    SharedPosition handled;    // records the writer has finished with
    // While the writer sleeps: the position it waits for. Each wake-up costs
    // both threads a system call and a switch, so the writer, once it has
    // caught up, waits for a stretch of the ring to fill rather than for the
    // next batch.
    SharedPosition wakeAt;
    SharedFlags flags;
    Signal signal;
    Output* owner;

    // Wakes the other side if it sleeps. The flag was set under the lock before
    // the sleeper looked at the position a last time, so taking the lock once
    // means the sleeper waits already or will see the new position.
    void wakeIfAsleep(const std::atomic<bool>& asleep) {
        if (!asleep.load()) return;
        signal.acquire();
        signal.release();
        signal.wakeAll();
    }

    void publish() {
        published.value.store(producer.head);
        if (flags.writerAsleep.load() && producer.head >= wakeAt.value.load())
            wakeIfAsleep(flags.writerAsleep);
    }

    // The writer: every record in turn, as clip_line would have had it.
    void writeRecords() {
        const uint64_t mask = producer.mask;
        EdgeRecord* const ring = producer.ring;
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
                signal.acquire();
                wakeAt.value.store(want);
                flags.writerAsleep.store(true);
                while (published.value.load() < want && !flags.done.load()) signal.wait();
                flags.writerAsleep.store(false);
                signal.release();
                continue;
            }
            while (tail != avail) {
                const EdgeRecord& r = ring[tail & mask];
                if (!consumer.failed) {
                    Site ends[2];
                    Edge e;
                    e.a = r.a;
                    e.b = r.b;
                    e.c = r.c;
                    for (int k = 0; k < 2; ++k) {
                        ends[k].pos = r.ends[k];
                        e.ends[k] = (r.present >> k & 1) != 0 ? &ends[k] : nullptr;
                        e.regions[k] = nullptr;
                        e.regionIds[k] = r.regionIds[k];
                    }
                    e.number = 0;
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
                    wakeIfAsleep(flags.sweepAsleep);
                }
            }
        }
        consumer.tail = tail;
    }

    // Waits until the writer has made room in the ring.
    void waitForRoom() {
        publish();
        uint64_t size = producer.mask + 1;
        producer.tailSeen = handled.value.load(std::memory_order_acquire);
        if (producer.head - producer.tailSeen < size) return;
        signal.acquire();
        flags.sweepAsleep.store(true);
        while (producer.head - (producer.tailSeen = handled.value.load()) >= size) signal.wait();
        flags.sweepAsleep.store(false);
        signal.release();
    }

#if defined(_WIN32)
    HANDLE thread = nullptr;
    static unsigned __stdcall threadMain(void* self) {
        static_cast<WriterThread*>(self)->writeRecords();
        return 0;
    }
    bool start() {
        uintptr_t h = _beginthreadex(nullptr, 0, threadMain, this, 0, nullptr);
        thread = reinterpret_cast<HANDLE>(h);
        return h != 0;
    }
    void join() {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        thread = nullptr;
    }
#else
    std::thread thread;
    bool start() {
        try {
            thread = std::thread([this] { writeRecords(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    void join() { thread.join(); }
#endif
};

bool Output::outThreadStart(int32_t nsites) {
    outThreaded = false;
    if (outThreadPolicy < 0 || out_ep_observer != nullptr) return false;
    if (outThreadPolicy == 0 && (out_ep_writer != nullptr || nsites < kThreadMinSites || usableCpus() < 2))
        return false;
    uint32_t size = 2;
    while (size < outRingRecords && size < (1u << 24)) size *= 2;
    EdgeRecord* ring = static_cast<EdgeRecord*>(malloc(size * sizeof(EdgeRecord)));
    if (ring == nullptr) return false;
    writer = new (std::nothrow) WriterThread;
    if (writer == nullptr) {
        free(ring);
        return false;
    }
    WriterThread& w = *writer;
    w.owner = this;
    auto& producer = w.producer;
    auto& consumer = w.consumer;
    producer.head = 0;
    producer.tailSeen = 0;
    producer.mask = size - 1;
    producer.ring = ring;
    consumer.tail = 0;
    consumer.write = [](Output& out, Edge* e) { out.writeEdge(e); };
    consumer.failed = false;
    consumer.failedSite = 0;
    w.published.value.store(0);
    w.handled.value.store(0);
    w.wakeAt.value.store(0);
    w.flags.writerAsleep.store(false);
    w.flags.sweepAsleep.store(false);
    w.flags.done.store(false);
    w.flags.failed.store(false);
    if (!w.start()) {
        free(ring);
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
    EdgeRecord& r = producer.ring[producer.head & producer.mask];
    r.a = e->a;
    r.b = e->b;
    r.c = e->c;
    uint8_t present = 0;
    for (int k = 0; k < 2; ++k) {
        if (e->ends[k] != nullptr) {
            r.ends[k] = e->ends[k]->pos;
            present |= static_cast<uint8_t>(1u << k);
        } else {
            r.ends[k] = Point{0.0f, 0.0f};
        }
        r.regionIds[k] = e->regionIds[k];
    }
    r.present = present;
    r.site = siteCursor != nullptr ? *siteCursor : 0;
    ++producer.head;
    if ((producer.head & (kBatch - 1)) == 0) {
        w.publish();
        // Memory ran out on the writer: stop the sweep as the edge writer's
        // own failure would have.
        if (w.flags.failed.load(std::memory_order_relaxed)) throw OutOfMemory{};
    }
}

bool Output::outThreadFinish(int32_t* failedSite) {
    if (!outThreaded) return true;
    outThreaded = false;
    WriterThread& w = *writer;
    w.publish();
    w.flags.done.store(true);
    w.wakeIfAsleep(w.flags.writerAsleep);
    w.join();
    free(w.producer.ring);
    bool failed = w.consumer.failed;
    if (failed) *failedSite = w.consumer.failedSite;
    delete writer;
    writer = nullptr;
    return !failed;
}

}  // namespace tpe
