# SPDX-License-Identifier: MIT
#
# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686);
# programs of the build run under 32-bit Wine (wine32:i386).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZOLT_MINGW_TRIPLE i686-w64-mingw32)
set(ZOLT_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
