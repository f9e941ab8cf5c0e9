// SPDX-License-Identifier: MIT
// The tick counter on POSIX systems: milliseconds of the monotonic clock
// (CLOCK_MONOTONIC, which the steady clock reads), cut to 32 bits so that it
// wraps like the Windows one.
#include <chrono>
#include <cstdint>

#include "driver/ft_driver.h"

namespace zolt {

std::uint32_t TickCount() {
    const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
    return static_cast<std::uint32_t>(ms);
}

}  // namespace zolt
