# SPDX-License-Identifier: MIT
#
# Cross build for Windows with Debian's MinGW-w64, shared by the toolchain
# files of each architecture, which set first:
#     ZOLT_MINGW_TRIPLE  the compilers' prefix (x86_64-w64-mingw32, i686-w64-mingw32)
#     ZOLT_WINE_ARCH     the Wine prefix's kind (win64, win32)
# and CMAKE_SYSTEM_PROCESSOR. Programs of the build run under Wine through
# cmake/wine-run, in a Wine prefix of the build tree.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: GoogleTest needs std::mutex, which the win32 model of
# GCC 12 lacks. Its thread library is linked statically like the rest.
set(CMAKE_C_COMPILER ${ZOLT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZOLT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZOLT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZOLT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libgcc, libstdc++, winpthread) goes into each DLL and
# program, so that zolt.dll needs no DLL beside it that a user's machine lacks.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# GCC 12 warns falsely about overlapping copies inside std::string once it is
# inlined with optimisation (its bug 105329); the warning is kept natively.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run ${ZOLT_WINE_ARCH} ${CMAKE_BINARY_DIR}/wine)
