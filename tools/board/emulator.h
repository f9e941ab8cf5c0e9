// SPDX-License-Identifier: MIT
// The board on a real line: the shared board model fed with the host's bytes
// as they cross the line, and its answers written out at the line's pace.
#pragma once

#include <cstdint>
#include <cstdio>

#include "board/board_model.h"
#include "board/paced_line.h"
#include "board/trace.h"

namespace zolt::emulator {

class Emulator {
  public:
    Emulator(const board::Config& config, int line_fd, std::FILE* trace_out);
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Plays until a signal arrives on signal_fd, lifeline_fd (if not -1)
    // reaches its end or the script unplugs the board (exit code 0: the
    // caller then closes the line, which a host on a pseudo-terminal sees as
    // a hang-up), or the line fails (1).
    int Run(int signal_fd, int lifeline_fd);

  private:
    static void Sink(void* context, std::uint64_t at_us, const std::uint8_t* bytes,
                     std::size_t length);
    static void Observe(void* context, const board::Event& event);

    std::uint64_t NowUs() const;
    bool TakeInput();
    void SendDue(std::uint64_t now_us);

    board::Model model_{};
    int line_fd_;
    Trace trace_;
    std::uint64_t start_us_;
    board::PacedLine line_;
    std::uint64_t unplug_at_us_ = UINT64_MAX;  // when the frame that unplugs it arrives
};

}  // namespace zolt::emulator
