// SPDX-License-Identifier: MIT
#include "link.h"
#include "tick/tick.h"

namespace zolt {

void BusyDelay(std::uint32_t ms) {
    const std::uint32_t start = TickCount();
    // ElapsedMs subtracts unsigned, so the wait survives the tick counter wrapping.
    while (ElapsedMs(start, TickCount()) < ms) {
    }
}

}  // namespace zolt
