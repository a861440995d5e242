// Work done on a thread of its own beside the caller's.
#ifndef THIESSEN_CELLS_BESIDE_H
#define THIESSEN_CELLS_BESIDE_H

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace cells {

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
        try {
            thread_ = std::thread([this] { run(); });
        } catch (...) {
            run();
        }
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    ~Beside() {
        if (thread_.joinable()) thread_.join();
    }
    void join() {
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

  private:
    void run() {
        try {
            work_();
        } catch (...) {
            failure_ = std::current_exception();
        }
    }
    Work work_;
    std::exception_ptr failure_;
    std::thread thread_;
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
