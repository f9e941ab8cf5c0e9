// SPDX-License-Identifier: MIT
#include "usb_board.h"

#include <utility>

namespace zolt::usb {

// Hands the board model FromBoard and the chip ToBoard, each with this as context, so both keep a
// pointer to this object; that is why copying is deleted.
UsbBoard::UsbBoard(const board::Config& config, Identity identity) : chip_(std::move(identity)) {
    board::Init(model_, config, &UsbBoard::FromBoard, this);
    chip_.SetLineOut(&UsbBoard::ToBoard, this);
}

void UsbBoard::SetObserver(board::Observer observer, void* context) {
    model_.observer = observer;
    model_.observer_context = context;
}

// A byte from the chip reaches the model only while the chip's current line settings pass
// IsBoardLine; otherwise it is only counted, and its time is kept as the last garbled one.
void UsbBoard::ToBoard(void* context, std::uint8_t byte, std::uint64_t at_us) {
    auto* self = static_cast<UsbBoard*>(context);
    if (IsBoardLine(self->chip_.line())) {
        board::Feed(self->model_, byte, at_us);
    } else {
        ++self->garbled_bytes_;
        self->last_garbled_us_ = at_us;
    }
}

// The board's bytes go through the paced line, and its queue is handed to the chip. The queue is
// then cleared whatever the line settings are, so bytes sent on a wrong setting are dropped, not
// kept for later.
void UsbBoard::FromBoard(void* context, std::uint64_t at_us, const std::uint8_t* bytes,
                         std::size_t length) {
    auto* self = static_cast<UsbBoard*>(context);
    board::PacedLine& line = self->line_;
    line.ToHost(at_us, bytes, length);
    // The chip keeps its own receive queue: every byte is handed on at once,
    // with the time it arrives.
    if (IsBoardLine(self->chip_.line())) {
        for (std::size_t i = 0; i < line.Queued(); ++i)
            self->chip_.FromLine(line.QueuedAt(i).byte, line.QueuedAt(i).at_us);
    }
    line.Clear();
}

}  // namespace zolt::usb
