// SPDX-License-Identifier: MIT
// The emulator's trace: one timestamped, decoded line per frame, block or
// noise run, in either direction, printed when it crosses the line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "board/board_model.h"

namespace zolt::emulator {

// The trace line of a board event that happens at_us after the emulator
// started. checksum is the checksum byte the host sent, for frames refused
// for a bad one.
std::string FormatEvent(const board::Event& event, std::uint64_t at_us, std::uint8_t checksum);

// Lines known ahead of their time (the board schedules its answers) wait
// here until the clock reaches them, so that the trace reads in line order.
class Trace {
  public:
    explicit Trace(std::FILE* out) : out_(out) {}
    void Schedule(std::uint64_t at_us, std::string line);
    void PrintDue(std::uint64_t now_us);
    // When the next line is due; false when none waits.
    bool NextDue(std::uint64_t* at_us) const;

  private:
    std::FILE* out_;
    std::multimap<std::uint64_t, std::string> pending_;
};

}  // namespace zolt::emulator
