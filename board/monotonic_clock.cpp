// SPDX-License-Identifier: MIT
#include "board/monotonic_clock.h"

#include <chrono>

namespace zolt::board {

std::uint64_t MonotonicUs() {
    // The local static is set on the first call, so that call returns 0 and every later one counts
    // from it.
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
}

}  // namespace zolt::board
