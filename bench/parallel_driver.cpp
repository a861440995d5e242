// parallel_driver: calls of the entry point on several site files, once one
// after another and once each on a thread of its own, all starting at once;
// prints the two wall-clock times and whether every threaded output equals
// the output of the same file's call in turn.
//
//   parallel_driver OUT_DIR SITES...
//
// Prints one line: files=N sequential=S parallel=P speedup=S/P identical=0|1.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "thiessen.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: parallel_driver OUT_DIR SITES...\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::string> in(argv + 2, argv + argc);
    const size_t n = in.size();
    std::vector<std::string> one(n), many(n);
    for (size_t i = 0; i < n; ++i) {
        one[i] = dir + "/seq" + std::to_string(i) + ".out";
        many[i] = dir + "/par" + std::to_string(i) + ".out";
    }
    int failed = 0;
    Clock::time_point t0 = Clock::now();
    for (size_t i = 0; i < n; ++i) failed += tpeThiessenRun(in[i].c_str(), one[i].c_str()) != 0;
    double sequential = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<int> results(n, 0);
    Clock::time_point t1 = Clock::now();
    {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < n; ++i)
            threads.emplace_back([&, i] { results[i] = tpeThiessenRun(in[i].c_str(), many[i].c_str()); });
        for (std::thread& t : threads) t.join();
    }
    double parallel = std::chrono::duration<double>(Clock::now() - t1).count();
    bool identical = true;
    for (size_t i = 0; i < n; ++i) {
        failed += results[i] != 0;
        if (readAll(one[i]) != readAll(many[i]) || readAll(one[i]).empty()) identical = false;
    }
    std::printf("files=%zu sequential=%.3f parallel=%.3f speedup=%.2f identical=%d failed=%d\n", n,
                sequential, parallel, sequential / parallel, identical ? 1 : 0, failed);
    return identical && failed == 0 ? 0 : 1;
}
