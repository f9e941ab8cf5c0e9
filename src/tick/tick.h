// SPDX-License-Identifier: MIT
//
// The millisecond tick counter that the link's deadlines and delays are
// measured on. Each product links exactly one definition: the platform's clock
// (tick_posix.cpp, tick_windows.cpp) or the simulated bridge's virtual clock.
#pragma once

#include <cstdint>

namespace zolt {

// Milliseconds from the tick counter; wraps at 2^32.
std::uint32_t TickCount();

}  // namespace zolt
