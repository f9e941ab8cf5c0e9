# SPDX-License-Identifier: MIT
#
# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64);
# programs of the build run under 64-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZOLT_MINGW_TRIPLE x86_64-w64-mingw32)
set(ZOLT_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
