// The few operating-system calls the file guard's parts share, for POSIX
// systems and for Windows (mingw-w64).
#ifndef THIESSEN_TOOLS_GUARD_SYSTEM_H
#define THIESSEN_TOOLS_GUARD_SYSTEM_H

#include <cstring>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fileguard {
namespace sys {

inline std::string reason(int error) { return std::strerror(error); }

#if defined(_WIN32)
inline bool isSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }
inline int processId() { return _getpid(); }
inline int removeFile(const char* path) { return _unlink(path); }
#else
inline bool isSeparator(char c) { return c == '/'; }
inline int processId() { return static_cast<int>(getpid()); }
inline int removeFile(const char* path) { return unlink(path); }
#endif

}  // namespace sys
}  // namespace fileguard

#endif
