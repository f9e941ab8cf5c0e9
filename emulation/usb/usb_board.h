// SPDX-License-Identifier: MIT
//
// The board behind the emulated bridge: the chip's TX pin feeds the shared
// board model, and what the board sends lands on the chip's RX pin at the
// line's pace. The board understands the line only while it is set to 4800
// baud 8E1; at any other setting neither side makes sense of the other, and
// the bytes are lost.
#pragma once

#include <cstdint>

#include "board/board_model.h"
#include "board/paced_line.h"
#include "ftdi_chip.h"

namespace zolt::usb {

class UsbBoard {
  public:
    UsbBoard(const board::Config& config, Identity identity);
    UsbBoard(const UsbBoard&) = delete;
    UsbBoard& operator=(const UsbBoard&) = delete;

    FtdiChip& chip() { return chip_; }
    board::Model& model() { return model_; }

    // Sees each event of the board (for a trace); may be null.
    void SetObserver(board::Observer observer, void* context);

    // When an event's trace line shows: what the board sends shows when it
    // starts crossing the line.
    std::uint64_t TraceTime(const board::Event& event) const { return line_.TraceTime(event); }

    // Bytes from the host that reached the board on a line it cannot read,
    // and when the last of them arrived.
    std::uint64_t garbled_bytes() const { return garbled_bytes_; }
    std::uint64_t last_garbled_us() const { return last_garbled_us_; }

  private:
    static void ToBoard(void* context, std::uint8_t byte, std::uint64_t at_us);
    static void FromBoard(void* context, std::uint64_t at_us, const std::uint8_t* bytes,
                          std::size_t length);

    FtdiChip chip_;
    board::Model model_{};
    board::PacedLine line_;
    std::uint64_t garbled_bytes_ = 0;
    std::uint64_t last_garbled_us_ = 0;
};

}  // namespace zolt::usb
