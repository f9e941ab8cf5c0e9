// SPDX-License-Identifier: MIT
// The real clock every player of the board runs on: microseconds on the
// monotonic clock, from the first reading in the process on.
#pragma once

#include <cstdint>

namespace zolt::board {

std::uint64_t MonotonicUs();

}  // namespace zolt::board
