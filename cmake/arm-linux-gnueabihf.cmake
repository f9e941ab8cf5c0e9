# SPDX-License-Identifier: MIT
#
# Cross build for 32-bit ARM Linux with hardware floating point (Debian's
# armhf: ARMv7, Thumb-2, VFPv3-D16) with g++-arm-linux-gnueabihf; programs of
# the build run under qemu-arm.
set(zolt_cross_triplet arm-linux-gnueabihf)
set(zolt_cross_processor armv7l)
set(zolt_cross_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
