// SPDX-License-Identifier: MIT
// zoltctl's view of the line, through the serial back-end's observer: a
// timestamped trace of the bytes in both directions, and the length of the
// reply frame that the library accepted (the library returns the reply's
// bytes, not how many there were).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "board/frame_parser.h"
#include "tools_interface.h"

namespace zolt::ctl {

class LineWatch {
  public:
    // Watches the line through the library's observer hook until destroyed;
    // prints the trace to out when not null. capacity is the reply buffer's
    // size, as the library caps payloads at it.
    LineWatch(void (*set_observer)(LineObserver, void*), std::FILE* trace, std::size_t capacity);
    LineWatch(const LineWatch&) = delete;
    LineWatch& operator=(const LineWatch&) = delete;
    ~LineWatch();

    // Payload bytes of the last reply frame the host acknowledged.
    std::optional<std::size_t> AcceptedReplyLength() const { return accepted_; }

  private:
    static void OnBytes(void* context, bool to_board, const std::uint8_t* bytes,
                        std::size_t length);
    void Trace(bool to_board, const std::uint8_t* bytes, std::size_t length);
    void PrintRun();

    void (*set_observer_)(LineObserver, void*);
    std::FILE* trace_;
    double start_ms_;
    // The bytes of one direction, printed as one line when the direction turns.
    std::vector<std::uint8_t> run_;
    bool run_to_board_ = false;
    double run_start_ms_ = 0;

    // The board's bytes since the host last wrote, read as the library reads a
    // reply, and the payload length of the last whole frame among them.
    board::FrameParser reply_{};
    std::optional<std::size_t> complete_;
    std::optional<std::size_t> accepted_;
};

}  // namespace zolt::ctl
