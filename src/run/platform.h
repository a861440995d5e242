// The few services of the operating system that a run needs beyond the C
// runtime's file streams.
#ifndef THIESSEN_PLATFORM_H
#define THIESSEN_PLATFORM_H

namespace tpe {

// True when both paths name one existing file (the same path, a link, or
// two spellings of one path).
bool sameFile(const char* a, const char* b);

// The process-wide lock of the buffer factor that persists from run to run
// (run.cpp); constant-initialised.
void lockAreaBuffer();
void unlockAreaBuffer();

}  // namespace tpe

#endif
