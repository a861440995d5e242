// Work done on a thread of its own beside the caller's.
#ifndef THIESSEN_CELLS_BESIDE_H
#define THIESSEN_CELLS_BESIDE_H

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace cells {

// Threads as the standard library gives them; a compiler whose library has
// none (mingw-w64 with its win32 thread model) does the work in the caller.
#if defined(_GLIBCXX_HAS_GTHREADS) || !defined(__GLIBCXX__)
#define THIESSEN_CELLS_THREADS 1
#else
#define THIESSEN_CELLS_THREADS 0
#endif

// How many threads can run side by side (at least 1).
inline unsigned threadsBeside() {
#if THIESSEN_CELLS_THREADS
    return std::max(1u, std::thread::hardware_concurrency());
#else
    return 1;
#endif
}

// Starts work() on a thread of its own, or does it at once in the caller
// when no thread can be started (no memory or no thread left). join() waits
// for it and throws again what it threw (std::bad_alloc when memory ran
// out), so that a failure on the thread ends the command as one on the
// caller's would. The destructor waits too, so a caller that throws first
// never leaves the thread running on its data.
template <class Work>
class Beside {
  public:
    explicit Beside(Work work) : work_(std::move(work)) {
#if THIESSEN_CELLS_THREADS
        try {
            thread_ = std::thread([this] { run(); });
        } catch (...) {
            run();
        }
#else
        run();
#endif
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    ~Beside() { wait(); }
    void join() {
        wait();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

  private:
    void wait() {
#if THIESSEN_CELLS_THREADS
        if (thread_.joinable()) thread_.join();
#endif
    }
    void run() {
        try {
            work_();
        } catch (...) {
            failure_ = std::current_exception();
        }
    }
    Work work_;
    std::exception_ptr failure_;
#if THIESSEN_CELLS_THREADS
    std::thread thread_;
#endif
};

// Calls work(from, to) on `parts` ranges that cover [0, count) in order,
// side by side, and throws again what the first of them threw.
template <class Work>
void inParts(size_t count, size_t parts, const Work& work) {
    std::vector<std::unique_ptr<Beside<std::function<void()>>>> side;
    for (size_t k = 1; k < parts; ++k)
        side.push_back(std::make_unique<Beside<std::function<void()>>>(
            [&work, k, count, parts] { work(k * count / parts, (k + 1) * count / parts); }));
    work(0, count / parts);
    for (auto& one : side) one->join();
}

}  // namespace cells

#endif
