// SPDX-License-Identifier: MIT
//
// What the benchmarks of one exchange share: the floor of a GetData exchange,
// the targets beside it, and the figures of a series.
//
// The floor of one exchange: the 20 ms purge, then the bytes that must cross
// the 4800 baud 8E1 line (11 bits a byte) before the call can return: the
// command frame (6 bytes), the board's acknowledgement block (5) and the
// reply frame (payload + 5). The board's reply delay runs from the end of
// the command frame, alongside the acknowledgement block, so it adds only
// what it exceeds the block by. The host's own acknowledgement of the reply
// is written before the call returns but need not have crossed.
//
// Targets: latency within 2 ms of the floor; processor time at most the
// purge's 20 ms spin plus 10 % of the rest of the exchange.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <vector>

namespace zolt::bench {

inline constexpr double kByteMs = 11.0 * 1000.0 / 4800.0;
inline constexpr double kPurgeMs = 20.0;
inline constexpr std::size_t kCommandFrame = 6;
inline constexpr std::size_t kAckBlock = 5;
inline constexpr double kLatencyMarginMs = 2.0;
inline constexpr double kCpuShareOfRest = 0.10;

// The bytes on the line alone, for a reply of reply_payload bytes.
inline double WireMs(std::size_t reply_payload, double delay_ms) {
    return kByteMs * static_cast<double>(kCommandFrame + reply_payload + 5) +
           std::max(kByteMs * static_cast<double>(kAckBlock), delay_ms);
}

inline double FloorMs(std::size_t reply_payload, double delay_ms) {
    return kPurgeMs + WireMs(reply_payload, delay_ms);
}

inline double CpuBudgetMs(double latency_ms) {
    return kPurgeMs + kCpuShareOfRest * (latency_ms - kPurgeMs);
}

inline double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace zolt::bench
