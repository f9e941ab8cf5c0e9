// SPDX-License-Identifier: MIT
//
// How long the emulator's loop may sleep before its next due event.
#pragma once

#include <cstdint>
#include <ctime>

namespace zolt::emulator {

// The span from now_us until due_us, zero once it is due. The caller reads
// the clock once for both the comparison and the difference: a second
// reading that has passed the due time makes the unsigned difference wrap to
// an enormous span, which ppoll refuses (EINVAL) where time_t has 32 bits
// (armhf) and elsewhere takes as a wait until a byte or a signal arrives,
// holding back the board's own bytes.
inline timespec SpanUntil(std::uint64_t due_us, std::uint64_t now_us) {
    const std::uint64_t span_us = due_us > now_us ? due_us - now_us : 0;
    timespec span{};
    span.tv_sec = static_cast<time_t>(span_us / 1000000u);
    span.tv_nsec = static_cast<long>(span_us % 1000000u) * 1000;
    return span;
}

}  // namespace zolt::emulator
