# SPDX-License-Identifier: MIT
#
# Cross build for 64-bit ARM Linux (Debian's arm64) with g++-aarch64-linux-gnu;
# programs of the build run under qemu-aarch64.
set(zolt_cross_triplet aarch64-linux-gnu)
set(zolt_cross_processor aarch64)
set(zolt_cross_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
