// SPDX-License-Identifier: MIT
// The tick counter on POSIX systems: milliseconds of the monotonic clock, cut
// to 32 bits so that it wraps like the Windows one. Read with clock_gettime
// rather than std::chrono, whose clock lives in libstdc++: the shared library
// needs the C library alone.
#include <cstdint>
#include <ctime>

#include "tick/tick.h"

namespace zolt {

std::uint32_t TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

}  // namespace zolt
