# Cross-build for 64-bit Windows with Debian's mingw-w64 compilers
# (package g++-mingw-w64-x86-64, default win32 thread model):
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DTHIESSEN_TESTS=OFF
# On x86-64 doubles are computed in SSE2 registers already; -ffp-contract=off
# from the top-level CMakeLists keeps every product and sum rounded apart.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TPE_MINGW_PREFIX x86_64-w64-mingw32)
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
