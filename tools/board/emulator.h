// SPDX-License-Identifier: MIT
// The board on a real line: the shared board model fed with the host's bytes
// as they cross the line, and its answers written out at the line's pace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>

#include "board/board_model.h"
#include "board/trace.h"

namespace zolt::emulator {

class Emulator {
  public:
    Emulator(const board::Config& config, int line_fd, std::FILE* trace_out);
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Plays until a signal arrives on signal_fd or lifeline_fd (if not -1)
    // reaches its end (exit code 0), or the line fails (1).
    int Run(int signal_fd, int lifeline_fd);

  private:
    struct Outgoing {
        std::uint64_t at_us;  // when the byte has fully arrived at the host
        std::uint8_t byte;
    };

    static void Sink(void* context, std::uint64_t at_us, const std::uint8_t* bytes,
                     std::size_t length);
    static void Observe(void* context, const board::Event& event);

    std::uint64_t NowUs() const;
    bool TakeInput();
    void SendDue(std::uint64_t now_us);

    board::Model model_{};
    int line_fd_;
    Trace trace_;
    std::uint64_t start_ns_;
    std::uint64_t to_board_free_us_ = 0;  // when the host-to-board line is next free
    std::uint64_t to_host_free_us_ = 0;   // when the board-to-host line is next free
    std::uint64_t last_run_start_us_ = 0;
    std::deque<Outgoing> outgoing_;
};

}  // namespace zolt::emulator
