// Cost of writing one "%f" coordinate: formatFixed6 against snprintf and
// std::to_chars, on float32 coordinates in [-1e4, 1e4] widened to double.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <vector>

#include "output/format.h"

namespace {

// A fixed set of coordinates, cycled through by every benchmark.
const std::vector<double>& coordinates() {
    // Built once, on the first call. Each benchmark fetches the reference before its timed loop,
    // so the generation is never timed.
    static const std::vector<double> values = [] {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> coord(-1e4f, 1e4f);
        // The size must stay a power of two matching the mask 4095 in the loops: index 4096 & 4095
        // wraps to 0.
        std::vector<double> v(4096);
        for (double& x : v) x = static_cast<double>(coord(rng));
        return v;
    }();
    return values;
}

void BM_formatFixed6(benchmark::State& state) {
    const std::vector<double>& values = coordinates();
    char buf[tpe::kFixed6Max];
    size_t i = 0;
    for (auto _ : state) {
        char* end = tpe::formatFixed6(buf, values[i++ & 4095]);
        // The end pointer escapes here, so the clobber below makes the compiler assume buf is
        // read; otherwise it could drop the digit stores.
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_formatFixed6);

void BM_snprintf(benchmark::State& state) {
    const std::vector<double>& values = coordinates();
    // Room for any finite double under "%f": at most a sign, 309 digits, the point, 6 decimals and
    // the terminator, 318 bytes.
    char buf[400];
    size_t i = 0;
    for (auto _ : state) {
        int n = std::snprintf(buf, sizeof buf, "%f", values[i++ & 4095]);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_snprintf);

void BM_toChars(benchmark::State& state) {
    const std::vector<double>& values = coordinates();
    char buf[tpe::kFixed6Max];
    size_t i = 0;
    for (auto _ : state) {
        // Fixed with precision 6 gives the digits of "%f", but without a terminating null.
        auto r = std::to_chars(buf, buf + sizeof buf, values[i++ & 4095], std::chars_format::fixed, 6);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_toChars);

}  // namespace

BENCHMARK_MAIN();
