# SPDX-License-Identifier: MIT
#
# Cross build for 32-bit ARM Linux with hardware floating point (Debian's
# armhf: ARMv7, Thumb-2, VFPv3-D16) with g++-arm-linux-gnueabihf; programs of
# the build run under qemu-arm.
set(zolt_cross_triplet arm-linux-gnueabihf)
set(zolt_cross_processor armv7l)
set(zolt_cross_qemu qemu-arm)
# GCC notes at every std::vector<double> iterator passed by value that GCC 7.1
# changed how such arguments are passed on ARM. It matters only when linking
# with code compiled by GCC 6 or older; no such type crosses the library's C
# interface, whose arguments are pointers and 32-bit integers.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
