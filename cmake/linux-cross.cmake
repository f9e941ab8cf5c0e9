# SPDX-License-Identifier: MIT
#
# Common part of the toolchain files for Linux on other processors, with
# Debian's cross compilers (g++-<triplet>). The including file sets
# zolt_cross_triplet, zolt_cross_processor and zolt_cross_qemu first.
#
# Programs of the build (tests, the emulator, the benchmark) run under
# qemu-user, which finds the target's C library and loader under
# /usr/<triplet>, where the cross compiler's packages put them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${zolt_cross_processor})

set(CMAKE_C_COMPILER ${zolt_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${zolt_cross_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${zolt_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC 12 warns falsely about overlapping copies inside std::string once it is
# inlined with optimisation (its bug 105329), as in the optimised build that
# is tested here. (The presets set CMAKE_CXX_FLAGS, so the release flags carry
# it.)
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Wno-restrict")

find_program(zolt_qemu ${zolt_cross_qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${zolt_qemu} -L /usr/${zolt_cross_triplet})
