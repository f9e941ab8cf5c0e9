// SPDX-License-Identifier: MIT
#include "line_watch.h"

#include <algorithm>
#include <ctime>

#include "driver/serial/serial.h"
#include "hex.h"
#include "link/frame.h"

namespace zolt::ctl {

namespace {

constexpr std::size_t kBlockSize = 5;

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

LineWatch::LineWatch(std::FILE* trace, std::size_t capacity)
    : trace_(trace), capacity_(capacity), start_ms_(NowMs()) {
    serial::SetLineObserver(&LineWatch::OnBytes, this);
}

LineWatch::~LineWatch() {
    serial::SetLineObserver(nullptr, nullptr);
    PrintRun();
}

void LineWatch::OnBytes(void* context, bool to_board, const std::uint8_t* bytes,
                        std::size_t length) {
    auto* self = static_cast<LineWatch*>(context);
    self->Trace(to_board, bytes, length);
    if (to_board) {
        // The host answers a reply frame with a block of its own; five ACK
        // accept the frame just read.
        if (length == kBlockSize &&
            std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == ACK; })) {
            self->accepted_ = self->complete_;
        }
        self->state_ = State::Hunt;
        self->complete_.reset();
        return;
    }
    for (std::size_t i = 0; i < length; ++i)
        self->Parse(bytes[i]);
}

void LineWatch::Trace(bool to_board, const std::uint8_t* bytes, std::size_t length) {
    if (trace_ == nullptr) return;
    if (!run_.empty() && to_board != run_to_board_) PrintRun();
    if (run_.empty()) {
        run_to_board_ = to_board;
        run_start_ms_ = NowMs() - start_ms_;
    }
    run_.insert(run_.end(), bytes, bytes + length);
}

void LineWatch::PrintRun() {
    if (trace_ == nullptr || run_.empty()) return;
    // Sent bytes in brackets, received ones in angle brackets.
    std::fprintf(trace_, "%10.3f ms  %c%s%c\n", run_start_ms_, run_to_board_ ? '[' : '<',
                 tools::FormatHex(run_).c_str(), run_to_board_ ? ']' : '>');
    run_.clear();
}

void LineWatch::Parse(std::uint8_t byte) {
    switch (state_) {
        case State::Hunt:
            if (byte == SYN) state_ = State::LengthHigh;
            return;
        case State::LengthHigh:
            length_ = static_cast<std::size_t>(byte) << 8;
            state_ = State::LengthLow;
            return;
        case State::LengthLow:
            length_ = std::min(length_ | byte, capacity_);
            got_ = 0;
            state_ = length_ > 0 ? State::Payload : State::Checksum;
            return;
        case State::Payload:
            if (++got_ == length_) state_ = State::Checksum;
            return;
        case State::Checksum:
            state_ = State::End;
            return;
        case State::End:
            if (byte == ETB) complete_ = length_;
            state_ = State::Hunt;
            return;
    }
}

}  // namespace zolt::ctl
