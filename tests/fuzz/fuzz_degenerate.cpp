// Fuzz target for long beach lines and near-degenerate geometry: the bytes
// choose a family of sites (one vertical or horizontal line, a slanted line,
// sites on or near a circle, a few parallel lines, sites with a huge or a
// tiny spread around a far centre), its size (up to a few thousand sites, so
// that searches walk far) and a seed, and the site file made from them is
// run whole. In the audit build every search is also checked against the
// plain walk.
//
// Byte 0: family; byte 1: size; byte 2: magnitude; byte 3: header; the rest
// seeds the generator and, from byte 4 on, perturbs a few sites.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_common.h"

namespace {

struct Rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    int64_t below(int64_t n) { return static_cast<int64_t>(next() % static_cast<uint64_t>(n)); }
};

const double kMagnitudes[] = {1.0, 1000.0, 1e-3, 1e6, 1e-20, 1e20, 1e36, 3e-38, 16777216.0, 0.1};
const char* const kHeaders[] = {"0 10", "0 0", "0 -50", "1 -1e3 -1e3 1e3 1e3", "1 0 0 1 1", "0 100"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int family = data[0] % 9;
    const int n = 8 + (data[1] % 64) * 48;  // 8 to 3032 sites
    const double m = kMagnitudes[data[2] % (sizeof kMagnitudes / sizeof *kMagnitudes)];
    std::string text = kHeaders[data[3] % (sizeof kHeaders / sizeof *kHeaders)];
    text += "\n";
    Rng rng{0x5EED};
    for (size_t i = 0; i < size; ++i) rng.s = rng.s * 31 + data[i];

    const double cx = (rng.unit() - 0.5) * 4 * m, cy = (rng.unit() - 0.5) * 4 * m;
    const int64_t dx = rng.below(7) - 3, dy = rng.below(7) - 3;  // slope of a slanted line
    char line[128];
    for (int i = 0; i < n; ++i) {
        double x = 0, y = 0;
        switch (family) {
            case 0:  // one vertical line, sites in random order, some repeated
                x = cx;
                y = static_cast<double>(rng.below(n)) * m;
                break;
            case 1:  // one horizontal line
                x = static_cast<double>(rng.below(n)) * m;
                y = cy;
                break;
            case 2:  // a slanted line through lattice points
            {
                double t = static_cast<double>(rng.below(n) - n / 2);
                x = cx + t * static_cast<double>(dx == 0 && dy == 0 ? 1 : dx) * m;
                y = cy + t * static_cast<double>(dy) * m;
                break;
            }
            case 3:  // near a circle: random angles, rounded to float
            {
                double a = rng.unit() * 6.283185307179586;
                x = cx + m * std::cos(a);
                y = cy + m * std::sin(a);
                break;
            }
            case 4:  // exactly on a circle of radius 5 * 13 * 17 through lattice points
            {
                static const int kP[][2] = {{1105, 0},  {1071, 272}, {1032, 396}, {975, 520}, {943, 576},
                                            {884, 663}, {817, 744},  {744, 817},  {663, 884}, {576, 943},
                                            {520, 975}, {396, 1032}, {272, 1071}, {0, 1105}};
                int k = static_cast<int>(rng.below(14));
                int q = static_cast<int>(rng.below(4));
                double px = kP[k][0], py = kP[k][1];
                if (q & 1) px = -px;
                if (q & 2) py = -py;
                x = cx + px * m / 1105;
                y = cy + py * m / 1105;
                break;
            }
            case 5:  // a few vertical lines
                x = cx + static_cast<double>(rng.below(3)) * m;
                y = static_cast<double>(rng.below(n)) * m;
                break;
            case 6:  // huge spread: a few far sites among a cluster
                x = rng.below(16) == 0 ? (rng.unit() - 0.5) * 1e37 : cx + rng.unit() * m;
                y = rng.below(16) == 0 ? (rng.unit() - 0.5) * 1e37 : cy + rng.unit() * m;
                break;
            case 7:  // tiny spread around a far centre: a few float steps
                x = 1e7 * (1 + m) + static_cast<double>(rng.below(8));
                y = 1e7 * (1 + m) + static_cast<double>(rng.below(n));
                break;
            default:  // a vertical line with a few sites beside it
                x = rng.below(32) == 0 ? cx + (rng.unit() - 0.5) * m : cx;
                y = static_cast<double>(i) * m;
                break;
        }
        // A few sites perturbed by the bytes themselves.
        if (4 + static_cast<size_t>(i) < size && (data[4 + i] & 0xC0) == 0xC0)
            y += (data[4 + i] & 0x3F) * m * 1e-3;
        std::snprintf(line, sizeof line, "%d %.9g %.9g\n", i + 1, static_cast<float>(x),
                      static_cast<float>(y));
        text += line;
    }
    fuzz::runAndCheck(text);
    return 0;
}
