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

// The board as a USB/IP server exports it: bus 1, device 2, full speed,
// the bridge's ids and its one vendor-specific interface.
ExportedDevice BoardDevice();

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
    // Bulk transfers waiting to complete, both ways together. A client that
    // submits more waits, as its requests wait unread, until one completes.
    static constexpr std::size_t kMaxPending = 32;
    // Bulk OUT data the chip has not taken yet: it takes bytes as its
    // transmit buffer frees, at the line's pace, and answers NAK meanwhile.
    // Another OUT transfer waits unread while this much is held.
    static constexpr std::size_t kMaxHeldOut = 64 * 1024;
    // Received bytes not yet taken: room for one request of the largest kind.
    static constexpr std::size_t kMaxInput = kUrbHeaderSize + kMaxTransfer;
    // Replies waiting for a client that does not read them: past this the
    // session ends.
    static constexpr std::size_t kMaxOutput = 256 * 1024;

    Session(UsbBoard& board, const ExportedDevice& device, Ownership& ownership, Phase start,
            std::uint64_t now_us);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Bytes the client sent: at most InputRoom() at a time, as the caller
    // reads them from the connection. False when the session has ended: the
    // client broke the protocol or stopped reading, or it has had its answer
    // and the server closes.
    bool Receive(const std::uint8_t* data, std::size_t length, std::uint64_t now_us);

    // How many bytes Receive may take now; 0 while the requests received wait
    // for transfers to complete (the caller then stops reading, and the
    // connection's own flow control holds the client back).
    std::size_t InputRoom() const;

    // Completes the transfers whose time has come, and takes the requests
    // that waited for them.
    void Poll(std::uint64_t now_us);

    // When Poll has something to do next; UINT64_MAX for nothing pending.
    // After Poll(now_us) it is always later than now_us.
    std::uint64_t NextWakeUs() const;

    // Bytes waiting for the client; the caller sends them and erases what went.
    std::vector<std::uint8_t>& output() { return output_; }

    // Everything the session holds for its client: unread requests, bulk
    // OUT data the chip has not taken, IN data not yet complete, and replies.
    std::size_t BufferedBytes() const;
    std::size_t PendingTransfers() const { return in_.size() + out_.size(); }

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
        std::int32_t number_of_packets;
        std::vector<std::uint8_t> data;
        std::size_t taken;  // by the chip so far
    };

    bool End(const char* reason);
    // Ends the session over the message at the front of the input.
    std::size_t Refuse(const char* reason);
    // Takes the complete requests received, as far as there is room for them.
    bool Take(std::uint64_t now_us);
    // Each takes the message at the front of bytes; 0 when it is not all
    // there yet, must wait, or ends the session, else how many bytes it took.
    std::size_t TakeOperation(const std::uint8_t* bytes, std::size_t available,
                              std::uint64_t now_us);
    std::size_t TakeUrb(const std::uint8_t* bytes, std::size_t available, std::uint64_t now_us);
    void Submit(const UrbHeader& header, const std::uint8_t* data, std::uint64_t now_us);
    void Unlink(const UrbHeader& header);
    void Reply(std::uint32_t seqnum, std::int32_t status, std::int32_t number_of_packets,
               const std::uint8_t* data, std::size_t length);
    void FeedChip(std::uint64_t now_us);
    void FillIns(std::uint64_t now_us);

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
    std::size_t held_out_ = 0;  // bytes of out_ the chip has not taken
    std::vector<std::uint8_t> scratch_;
};

}  // namespace zolt::usb::usbip
