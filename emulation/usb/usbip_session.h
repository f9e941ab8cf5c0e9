// SPDX-License-Identifier: MIT
//
// One client's USB/IP connection to the emulated board, without the socket:
// bytes from the client go in, bytes for it come out, and the time is given
// with every call. A connection starts with operations (list the device,
// import it) unless it was handed to the kernel already attached; once
// imported it carries URBs. Anything that breaks the protocol ends this
// session only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "usb_board.h"
#include "usbip_wire.h"

namespace zolt::usb::usbip {

// Who holds the board's USB side: one importer at a time.
struct Ownership {
    bool imported = false;
};

class Session {
  public:
    enum class Phase : std::uint8_t { Operations, Urbs, Ended };

    // Longest transfer a client may ask for; nothing this device does needs
    // more, and a bigger one is a client gone wrong.
    static constexpr std::int32_t kMaxTransfer = 64 * 1024;

    Session(UsbBoard& board, const ExportedDevice& device, Ownership& ownership, Phase start,
            std::uint64_t now_us);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Bytes the client sent. False when the session has ended: the client
    // broke the protocol, or it has had its answer and the server closes.
    bool Receive(const std::uint8_t* data, std::size_t length, std::uint64_t now_us);

    // Completes the transfers whose time has come.
    void Poll(std::uint64_t now_us);

    // When Poll has something to do next; UINT64_MAX for nothing pending.
    std::uint64_t NextWakeUs() const;

    // Bytes waiting for the client; the caller sends them and erases what went.
    std::vector<std::uint8_t>& output() { return output_; }

    Phase phase() const { return phase_; }
    // Why the session ended, for the trace; empty while it runs.
    const std::string& end_reason() const { return end_reason_; }

  private:
    struct PendingIn {
        std::uint32_t seqnum;
        std::int32_t capacity;
        std::int32_t number_of_packets;
        std::vector<std::uint8_t> data;
    };
    struct PendingOut {
        std::uint32_t seqnum;
        std::int32_t length;
        std::int32_t number_of_packets;
        std::uint64_t done_us;
    };

    bool End(const char* reason);
    bool TakeOperation(std::uint64_t now_us);
    bool TakeUrb(std::uint64_t now_us);
    void Submit(const UrbHeader& header, const std::uint8_t* data, std::uint64_t now_us);
    void Unlink(const UrbHeader& header);
    void Reply(std::uint32_t seqnum, std::int32_t status, std::int32_t number_of_packets,
               const std::uint8_t* data, std::size_t length);

    UsbBoard& board_;
    ExportedDevice device_;
    Ownership& ownership_;
    bool owner_ = false;
    Phase phase_;
    std::string end_reason_;
    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> output_;
    std::deque<PendingIn> in_;
    std::deque<PendingOut> out_;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace zolt::usb::usbip
