// The output stream: lines are formatted into one large buffer and written
// to the file in big blocks.
#include <cstdio>

#include "output/output.h"

namespace tpe {

FILE* fpout;

namespace {

constexpr size_t kOutBufferSize = 1 << 18;
char outBuffer[kOutBufferSize];
size_t outLength;
bool outFailed;

// Writes the buffered bytes to fpout.
void outFlush() {
    if (outLength != 0 && fwrite(outBuffer, 1, outLength, fpout) != outLength) outFailed = true;
    outLength = 0;
}

}  // namespace

bool outOpen(const char* path, const char* mode) {
    fpout = fopen(path, mode);
    outLength = 0;
    outFailed = false;
    return fpout != nullptr;
}

char* outReserve(size_t n) {
    if (kOutBufferSize - outLength < n) outFlush();
    return outBuffer + outLength;
}

void outCommit(char* end) { outLength = static_cast<size_t>(end - outBuffer); }

bool outClose() {
    outFlush();
    if (fflush(fpout) != 0) outFailed = true;
    if (fclose(fpout) != 0) outFailed = true;
    fpout = nullptr;
    return !outFailed;
}

void outAbandon() {
    if (fpout != nullptr) fclose(fpout);
    fpout = nullptr;
    outLength = 0;
}

}  // namespace tpe
