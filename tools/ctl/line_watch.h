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

namespace zolt::ctl {

class LineWatch {
  public:
    // Watches the line until destroyed; prints the trace to out when not null.
    // capacity is the reply buffer's size, as the library caps payloads at it.
    LineWatch(std::FILE* trace, std::size_t capacity);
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
    void Parse(std::uint8_t byte);

    std::FILE* trace_;
    std::size_t capacity_;
    double start_ms_;
    // The bytes of one direction, printed as one line when the direction turns.
    std::vector<std::uint8_t> run_;
    bool run_to_board_ = false;
    double run_start_ms_ = 0;

    // A mirror of the library's reply reading, over the bytes read since the
    // host last wrote.
    enum class State { Hunt, LengthHigh, LengthLow, Payload, Checksum, End } state_ = State::Hunt;
    std::size_t length_ = 0;
    std::size_t got_ = 0;
    std::optional<std::size_t> complete_;
    std::optional<std::size_t> accepted_;
};

}  // namespace zolt::ctl
