// SPDX-License-Identifier: MIT
#include "usb_board.h"

#include <algorithm>
#include <utility>

namespace zolt::usb {

UsbBoard::UsbBoard(const board::Config& config, Identity identity) : chip_(std::move(identity)) {
    board::Init(model_, config, &UsbBoard::FromBoard, this);
    chip_.SetLineOut(&UsbBoard::ToBoard, this);
}

void UsbBoard::SetObserver(board::Observer observer, void* context) {
    model_.observer = observer;
    model_.observer_context = context;
}

void UsbBoard::ToBoard(void* context, std::uint8_t byte, std::uint64_t at_us) {
    auto* self = static_cast<UsbBoard*>(context);
    if (IsBoardLine(self->chip_.line())) {
        board::Feed(self->model_, byte, at_us);
    } else {
        ++self->garbled_bytes_;
        self->last_garbled_us_ = at_us;
    }
}

void UsbBoard::FromBoard(void* context, std::uint64_t at_us, const std::uint8_t* bytes,
                         std::size_t length) {
    auto* self = static_cast<UsbBoard*>(context);
    self->last_run_start_us_ = std::max(self->to_host_free_us_, at_us);
    const bool understood = IsBoardLine(self->chip_.line());
    for (std::size_t i = 0; i < length; ++i) {
        self->to_host_free_us_ = std::max(self->to_host_free_us_, at_us) + board::kByteTimeUs;
        if (understood) self->chip_.FromLine(bytes[i], self->to_host_free_us_);
    }
}

}  // namespace zolt::usb
