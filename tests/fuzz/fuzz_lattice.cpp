// Fuzz target for the sweep: the bytes choose a header and sites on a small
// lattice (so collinear and cocircular sets, duplicates and shared ids are
// the rule, not the exception) at one of several magnitudes, and the site
// file made from them is run whole.
//
// Byte 0: header; byte 1: magnitude; then two bytes per site, the x and y
// lattice steps; a site whose x byte has its top bit set repeats the id of
// the site before it.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_common.h"

namespace {

const char* const kHeaders[] = {
    "0 10",
    "0 0",
    "0 -100",
    "0 -250",
    "0 50 1 2 3",
    "0 1e6",
    "0 -50",
    "1 -10 -10 10 10",
    "1 10 10 -10 -10",
    "1 0 -10 0 10",
    "1 -10 0 10 0",
    "1 0 0 0 0",
    "1 100 100 200 200",
    "1 -3.4e38 -3.4e38 3.4e38 3.4e38",
    "7 -1 -1 1 1",
    "-1 -5 -5 5 5",
};

const float kMagnitudes[] = {1.0f,
                             0.5f,
                             3.0f,
                             1e-3f,
                             1125899906842624.0f /* 2^50 */,
                             1e30f,
                             1e-30f,
                             1e38f,
                             3e-39f /* subnormal steps */,
                             1.4e-45f};

// The lattice step of a byte: -8 to 7 in whole and half steps.
float step(uint8_t b) {
    float whole = static_cast<float>(b & 0x0F) - 8.0f;
    return (b & 0x10) != 0 ? whole + 0.5f : whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::string text = kHeaders[data[0] % (sizeof kHeaders / sizeof *kHeaders)];
    text += "\n";
    float m = kMagnitudes[data[1] % (sizeof kMagnitudes / sizeof *kMagnitudes)];
    int id = 0;
    char line[96];
    for (size_t i = 2; i + 1 < size; i += 2) {
        if ((data[i] & 0x80) == 0 || id == 0) ++id;
        std::snprintf(line, sizeof line, "%d %.9g %.9g\n", id, step(data[i]) * m, step(data[i + 1]) * m);
        text += line;
    }
    fuzz::runAndCheck(text);
    return 0;
}
