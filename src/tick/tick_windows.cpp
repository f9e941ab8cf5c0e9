// SPDX-License-Identifier: MIT
// The tick counter on Windows: milliseconds since system start, wrapping after
// about 49.7 days.
#include <windows.h>

#include <cstdint>

#include "tick/tick.h"

namespace zolt {

std::uint32_t TickCount() {
    return GetTickCount();
}

}  // namespace zolt
