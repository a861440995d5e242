# Cross-build for 32-bit Windows with Debian's mingw-w64 compilers
# (package g++-mingw-w64-i686, default win32 thread model):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DTHIESSEN_TESTS=OFF
# The top-level CMakeLists adds -msse2 -mfpmath=sse for this processor, so
# doubles are computed in SSE2 registers, never in x87 extended precision.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TPE_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TPE_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TPE_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${TPE_MINGW_PREFIX}-windres)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TPE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine when CMake or CTest needs to run them.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
