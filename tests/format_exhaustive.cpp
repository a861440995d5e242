// Long check of formatFixed6 against the C library's "%f", run by hand
// (cmake --build BUILD --target format_exhaustive; not part of the tests):
//
//   format_exhaustive COUNT [SEED [THREADS]]
//
// COUNT values (for example 1e9) drawn from several distributions are
// formatted both ways on all cores. Prints the counts per distribution and
// the first mismatch; exits with 1 if there was any mismatch.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "output/format.h"

namespace {

enum Kind {
    kAnyBits,      // any bit pattern: all magnitudes, infinities and NaNs
    kFastRange,    // random mantissa, exponent within 2^-33 .. 2^44
    kFloatBits,    // any float32 bit pattern, widened
    kFloatCoord,   // float32 uniform in [-1e4, 1e4]
    kDoubleCoord,  // double uniform in [-1e7, 1e7]
    kExactTie,     // odd multiples of 2^-7 and their neighbours
    kNearTie,      // nearest doubles to (k + 1/2) / 10^6 and their neighbours
    kKinds
};

const char* const kKindNames[kKinds] = {"any bits",           "fast range",        "float32 bits",
                                        "float32 [-1e4,1e4]", "double [-1e7,1e7]", "exact ties",
                                        "near ties"};

double fromBits(uint64_t u) {
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Moves v by steps ulps (steps in -2..2).
double nudge(double v, int steps) {
    for (; steps > 0; --steps) v = std::nextafter(v, INFINITY);
    for (; steps < 0; ++steps) v = std::nextafter(v, -INFINITY);
    return v;
}

// One value of the given kind.
double draw(Kind kind, std::mt19937_64& rng) {
    uint64_t u = rng();
    switch (kind) {
        case kAnyBits: return fromBits(u);
        case kFastRange: {
            uint64_t biased = 990 + (u >> 53) % 77;
            return fromBits((u & 0x800fffffffffffffull) | (biased << 52));
        }
        case kFloatBits: {
            uint32_t w = static_cast<uint32_t>(u);
            float f;
            std::memcpy(&f, &w, sizeof f);
            return static_cast<double>(f);
        }
        case kFloatCoord: return static_cast<double>(std::uniform_real_distribution<float>(-1e4f, 1e4f)(rng));
        case kDoubleCoord: return std::uniform_real_distribution<double>(-1e7, 1e7)(rng);
        case kExactTie: {
            int width = 1 + static_cast<int>(u % 53);
            uint64_t r = rng();
            uint64_t a = (r >> (64 - width)) | 1 | (uint64_t{1} << (width - 1));
            double v = std::ldexp(static_cast<double>(a), -7);
            v = nudge(v, static_cast<int>((r >> 1) % 5) - 2);
            return (u >> 63) ? -v : v;
        }
        case kNearTie: {
            uint64_t k = (u >> 12) >> (rng() % 40);  // below 2^52, many scales
            double v = (static_cast<double>(k) + 0.5) / 1e6;
            v = nudge(v, static_cast<int>(rng() % 5) - 2);
            return (u >> 63) ? -v : v;
        }
        default: return 0.0;
    }
}

struct Shared {
    std::atomic<uint64_t> mismatches{0};
    std::atomic<uint64_t> perKind[kKinds] = {};
    std::mutex firstLock;
    bool haveFirst = false;
    double firstValue = 0;
    std::string firstGot, firstWant;
};

void work(uint64_t count, uint64_t seed, unsigned index, Shared& shared) {
    std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), index};
    std::mt19937_64 rng(seq);
    uint64_t local[kKinds] = {};
    uint64_t bad = 0;
    char got[tpe::kFixed6Max + 1];
    char want[400];
    for (uint64_t i = 0; i < count; ++i) {
        Kind kind = static_cast<Kind>(i % kKinds);
        double v = draw(kind, rng);
        char* end = tpe::formatFixed6(got, v);
        size_t n = static_cast<size_t>(end - got);
        int m = std::snprintf(want, sizeof want, "%f", v);
        ++local[kind];
        if (static_cast<size_t>(m) == n && std::memcmp(got, want, n) == 0) continue;
        ++bad;
        std::lock_guard<std::mutex> hold(shared.firstLock);
        if (!shared.haveFirst) {
            shared.haveFirst = true;
            shared.firstValue = v;
            shared.firstGot.assign(got, n);
            shared.firstWant.assign(want, static_cast<size_t>(m));
        }
    }
    for (int k = 0; k < kKinds; ++k) shared.perKind[k] += local[k];
    shared.mismatches += bad;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COUNT [SEED [THREADS]]\n", argv[0]);
        return 2;
    }
    uint64_t count = static_cast<uint64_t>(std::strtod(argv[1], nullptr));
    uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    unsigned threads =
        argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;

    auto start = std::chrono::steady_clock::now();
    Shared shared;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        uint64_t share = count / threads + (t < count % threads ? 1 : 0);
        pool.emplace_back(work, share, seed, t, std::ref(shared));
    }
    for (std::thread& th : pool) th.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    uint64_t total = 0;
    for (int k = 0; k < kKinds; ++k) {
        std::printf("%-20s %" PRIu64 "\n", kKindNames[k], shared.perKind[k].load());
        total += shared.perKind[k];
    }
    std::printf("checked %" PRIu64 " values, seed %" PRIu64 ", %u threads, %.1f s\n", total, seed, threads,
                seconds);
    uint64_t bad = shared.mismatches;
    if (shared.haveFirst) {
        uint64_t bits;
        std::memcpy(&bits, &shared.firstValue, sizeof bits);
        std::printf("first mismatch: bits 0x%016" PRIx64 " got \"%s\" want \"%s\"\n", bits,
                    shared.firstGot.c_str(), shared.firstWant.c_str());
    }
    std::printf("%" PRIu64 " mismatches\n", bad);
    return bad == 0 ? 0 : 1;
}
