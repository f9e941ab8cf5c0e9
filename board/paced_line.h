// SPDX-License-Identifier: MIT
// The serial line between a host and a played board, both ways at the line's
// pace (4800 baud, 8E1: one byte time per byte).
//
// It keeps no clock: every time is given by the caller in microseconds, from a
// real clock or a virtual one. A byte the host writes crosses once the line to
// the board is free; a run the board sends is queued byte by byte, each with
// the time it has fully arrived at the host, and the player hands them on when
// their time comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "board/board_model.h"

namespace zolt::board {

struct TimedByte {
    std::uint64_t at_us;  // when the byte has fully arrived
    std::uint8_t byte;
};

class PacedLine {
  public:
    // A byte the host writes at now_us: when it has crossed to the board.
    std::uint64_t ToBoard(std::uint64_t now_us);
    // Bytes the host has written that are still crossing at now_us.
    std::size_t UnsentToBoard(std::uint64_t now_us) const;

    // A run the board sends from at_us on (a model's sink passes it here).
    void ToHost(std::uint64_t at_us, const std::uint8_t* bytes, std::size_t length);

    // The bytes on their way to the host, in order of arrival.
    std::size_t Queued() const { return to_host_.size(); }
    const TimedByte& QueuedAt(std::size_t index) const { return to_host_[index]; }
    // How many of them have arrived by now_us.
    std::size_t ArrivedBy(std::uint64_t now_us) const;
    // Removes the first count queued bytes, copied to out unless it is null.
    void Take(std::uint8_t* out, std::size_t count);
    void Clear() { to_host_.clear(); }

    // When an event's trace line shows: what the board sends shows when it
    // starts to cross the line, which may be later than the board wanted if
    // the line was busy; anything else when it happened.
    std::uint64_t TraceTime(const Event& event) const;

  private:
    std::uint64_t to_board_free_us_ = 0;  // when the host-to-board line is next free
    std::uint64_t to_host_free_us_ = 0;   // when the board-to-host line is next free
    std::uint64_t last_run_start_us_ = 0;
    std::deque<TimedByte> to_host_;
};

}  // namespace zolt::board
