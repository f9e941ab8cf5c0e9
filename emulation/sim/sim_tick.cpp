// SPDX-License-Identifier: MIT
//
// The simulated bridge's virtual clock as the library's tick counter: every
// reading moves the clock on, so the library's busy loops make progress and no
// test waits in real time.
#include "emulation/sim/sim_bridge.h"
#include "tick/tick.h"

namespace zolt {

std::uint32_t TickCount() {
    return sim::ReadTick();
}

}  // namespace zolt
