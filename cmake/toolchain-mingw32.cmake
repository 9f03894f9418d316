# 32-bit Windows with Debian's mingw-w64 cross compiler. The -posix variant:
# the -win32 one has no std::thread.
#   cmake -G Ninja -B build-win32 --toolchain cmake/toolchain-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TUNELARK_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TUNELARK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TUNELARK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TUNELARK_MINGW_PREFIX}-windres)
set(CMAKE_AR ${TUNELARK_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TUNELARK_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${TUNELARK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 arithmetic, not the x87 unit: floating point then rounds as on
# x86-64, so the emulations give the same bits on both builds. The stack is
# realigned where SSE needs it, since callers outside (Windows, other
# compilers) only keep it 4-byte aligned.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

# The runtime (libgcc, libstdc++, winpthread) goes into every EXE and DLL, so
# the program folder runs on a machine, or a fresh Wine prefix, with nothing
# else installed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Release binaries go to users in the zip: no symbol tables.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_RELEASE_INIT "-s")
endforeach()
