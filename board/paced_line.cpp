// SPDX-License-Identifier: MIT
#include "board/paced_line.h"

#include <algorithm>

namespace zolt::board {

// A byte starts crossing once the host has written it and the line is free, and it takes one byte
// time to cross. Two bytes written at 0 have crossed by kByteTimeUs and by twice that.
std::uint64_t PacedLine::ToBoard(std::uint64_t now_us) {
    to_board_free_us_ = std::max(to_board_free_us_, now_us) + kByteTimeUs;
    return to_board_free_us_;
}

std::size_t PacedLine::UnsentToBoard(std::uint64_t now_us) const {
    const std::uint64_t unsent_us = to_board_free_us_ > now_us ? to_board_free_us_ - now_us : 0;
    // The remaining busy time is rounded up to whole bytes, so half a byte time still left counts
    // as one byte; a line that is already free gives 0.
    return static_cast<std::size_t>((unsent_us + kByteTimeUs - 1) / kByteTimeUs);
}

// Each byte occupies the line for one byte time after the line is free and
// the board wants to send it.
void PacedLine::ToHost(std::uint64_t at_us, const std::uint8_t* bytes, std::size_t length) {
    // This is when the run starts crossing, kept for TraceTime; a busy line delays it past at_us.
    last_run_start_us_ = std::max(to_host_free_us_, at_us);
    for (std::size_t i = 0; i < length; ++i) {
        to_host_free_us_ = std::max(to_host_free_us_, at_us) + kByteTimeUs;
        to_host_.push_back({to_host_free_us_, bytes[i]});
    }
}

// Arrival times in the queue never decrease, so counting stops at the first byte still on its way.
std::size_t PacedLine::ArrivedBy(std::uint64_t now_us) const {
    std::size_t n = 0;
    while (n < to_host_.size() && to_host_[n].at_us <= now_us)
        ++n;
    return n;
}

// Bytes are taken from the front; count must not exceed Queued().
void PacedLine::Take(std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (out != nullptr) out[i] = to_host_.front().byte;
        to_host_.pop_front();
    }
}

std::uint64_t PacedLine::TraceTime(const Event& event) const {
    const bool sent = (event.kind == EventKind::SentBlock && event.length > 0) ||
                      event.kind == EventKind::SentNoise || event.kind == EventKind::SentReply;
    return sent ? last_run_start_us_ : event.at_us;
}

}  // namespace zolt::board
