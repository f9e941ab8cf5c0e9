// SPDX-License-Identifier: MIT
// Time for the back-end's waits: nanoseconds of the monotonic clock, which no
// change of the wall clock moves.
#pragma once

#include <cstdint>
#include <ctime>

namespace zolt::serial {

inline constexpr std::uint64_t kNsPerMs = 1000000;

inline std::uint64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

inline timespec Duration(std::uint64_t ns) {
    timespec span{};
    span.tv_sec = static_cast<time_t>(ns / 1000000000u);
    span.tv_nsec = static_cast<long>(ns % 1000000000u);
    return span;
}

}  // namespace zolt::serial
