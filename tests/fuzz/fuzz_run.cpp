// Fuzz target: whole runs of tpeThiessenRun on arbitrary site-file bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::runAndCheck(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
