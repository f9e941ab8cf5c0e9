// SPDX-License-Identifier: MIT
#include "line_watch.h"

#include <algorithm>
#include <ctime>

#include "board/hex.h"
#include "link/frame.h"

namespace zolt::ctl {

namespace {

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

LineWatch::LineWatch(void (*set_observer)(LineObserver, void*), std::FILE* trace,
                     std::size_t capacity)
    : set_observer_(set_observer), trace_(trace), start_ms_(NowMs()) {
    // The library reads at most its caller's buffer's worth of payload.
    board::Init(reply_,
                static_cast<std::uint32_t>(std::min<std::size_t>(capacity, board::kNoLengthCap)));
    set_observer_(&LineWatch::OnBytes, this);
}

LineWatch::~LineWatch() {
    set_observer_(nullptr, nullptr);
    PrintRun();
}

void LineWatch::OnBytes(void* context, bool to_board, const std::uint8_t* bytes,
                        std::size_t length) {
    auto* self = static_cast<LineWatch*>(context);
    self->Trace(to_board, bytes, length);
    if (to_board) {
        // The host answers a reply frame with a block of its own; one that
        // accepts takes the frame just read.
        if (length == kAckBlockSize &&
            JudgeAckBlock(bytes, kAckBlockSize) == FrameOutcome::Accepted) {
            self->accepted_ = self->complete_;
        }
        board::Restart(self->reply_);
        self->complete_.reset();
        return;
    }
    for (std::size_t i = 0; i < length; ++i) {
        // A frame with its end byte in place is what the library answers; it
        // accepts only those whose checksum matches.
        if (board::Feed(self->reply_, bytes[i]) == board::Parsed::Frame) {
            self->complete_ = self->reply_.length;
        }
    }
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

}  // namespace zolt::ctl
