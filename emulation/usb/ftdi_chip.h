// SPDX-License-Identifier: MIT
//
// An FT232R-type USB serial bridge, as its USB side and its serial pins see
// it: the control requests a driver sends, bulk OUT bytes leaving on the TX
// pin at the line's pace, and bytes from the RX pin given back in bulk IN
// packets that start with the chip's two status bytes. The chip keeps no
// clock: every call says what time it is, in microseconds, so a test can run
// it on a virtual clock and the emulator on a real one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "ftdi_descriptors.h"
#include "ftdi_line.h"

namespace zolt::usb {

// The eight bytes of a control transfer's setup stage.
struct Setup {
    std::uint8_t request_type;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::uint16_t length;

    static Setup FromBytes(const std::uint8_t bytes[8]);
    bool DeviceToHost() const { return (request_type & 0x80u) != 0; }
};

enum class ControlResult : std::uint8_t { Ok, Stall };

// The chip's vendor requests.
namespace request {
inline constexpr std::uint8_t kReset = 0x00;
inline constexpr std::uint8_t kModemControl = 0x01;
inline constexpr std::uint8_t kFlowControl = 0x02;
inline constexpr std::uint8_t kSetBaudRate = 0x03;
inline constexpr std::uint8_t kSetData = 0x04;
inline constexpr std::uint8_t kGetModemStatus = 0x05;
inline constexpr std::uint8_t kSetEventChar = 0x06;
inline constexpr std::uint8_t kSetErrorChar = 0x07;
inline constexpr std::uint8_t kSetLatencyTimer = 0x09;
inline constexpr std::uint8_t kGetLatencyTimer = 0x0A;
inline constexpr std::uint8_t kSetBitMode = 0x0B;
inline constexpr std::uint8_t kReadPins = 0x0C;
inline constexpr std::uint8_t kReadEeprom = 0x90;
}  // namespace request

inline constexpr std::uint8_t kDefaultLatencyMs = 16;
inline constexpr std::size_t kRxBufferSize = 256;  // the chip's receive buffer
inline constexpr std::size_t kTxBufferSize = 128;  // its transmit buffer

// Bits of the second status byte.
inline constexpr std::uint8_t kStatusOverrun = 0x02;
inline constexpr std::uint8_t kStatusTxHoldingEmpty = 0x20;
inline constexpr std::uint8_t kStatusTxEmpty = 0x40;

class FtdiChip {
  public:
    // A byte the chip sends on its TX pin, fully across the line at at_us.
    using LineOut = void (*)(void* context, std::uint8_t byte, std::uint64_t at_us);
    // The host changed the line's rate or data word.
    using LineChanged = void (*)(void* context, const LineSettings& line);

    explicit FtdiChip(Identity identity);

    void SetLineOut(LineOut out, void* context);
    void SetLineChanged(LineChanged changed, void* context);

    // Power-on state, as after a new plug-in.
    void PowerUp(std::uint64_t now_us);

    // A control transfer on endpoint 0; out_data holds setup.length bytes for
    // a host-to-device request. A device-to-host answer goes into in_data,
    // cut to setup.length.
    ControlResult Control(const Setup& setup, const std::uint8_t* out_data,
                          std::vector<std::uint8_t>* in_data, std::uint64_t now_us);

    // Bytes the host writes to the bulk OUT endpoint: the chip takes into its
    // transmit buffer as many as it has room for at now_us and returns that
    // count. The rest it refuses (it answers NAK) until bytes have left; the
    // host then offers them again.
    std::size_t BulkOut(const std::uint8_t* data, std::size_t length, std::uint64_t now_us);
    // When the transmit buffer will have room for wanted bytes (at most
    // kTxBufferSize), if nothing else is written meanwhile.
    std::uint64_t TxRoomAtUs(std::size_t wanted) const;

    // Puts on the TX pin the bytes whose turn has come by now_us, each with
    // the line settings in force as it starts: a byte still in the buffer when
    // the host changes the settings leaves with the new ones.
    void Transmit(std::uint64_t now_us);
    // When the next byte in the transmit buffer starts; UINT64_MAX for none.
    std::uint64_t NextTransmitUs() const;

    // A byte arriving on the RX pin, received completely at at_us (which may
    // lie ahead: bytes on their way are known before they land).
    void FromLine(std::uint8_t byte, std::uint64_t at_us);

    // The packet the chip gives to an IN token at now_us, if it has one to
    // give: when 62 bytes wait or the latency timer has run out. False: the
    // chip answers NAK.
    bool TakeInPacket(std::uint64_t now_us, std::vector<std::uint8_t>* packet);

    // The earliest time TakeInPacket will give a packet, if nothing else
    // changes.
    std::uint64_t NextInPacketUs() const;

    // Bytes in its buffers: leaving, on their way in, and received.
    std::size_t BufferedBytes() const { return leaving_.size() + arriving_.size() + rx_.size(); }

    const LineSettings& line() const { return line_; }
    std::uint8_t latency_ms() const { return latency_ms_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    std::uint8_t flow_control() const { return flow_control_; }
    bool configured() const { return configuration_ != 0; }

  private:
    struct Arriving {
        std::uint64_t at_us;
        std::uint8_t byte;
    };

    ControlResult Standard(const Setup& setup, std::vector<std::uint8_t>* in_data);
    ControlResult Vendor(const Setup& setup, std::vector<std::uint8_t>* in_data,
                         std::uint64_t now_us);
    void Land(std::uint64_t now_us);
    void PurgeRx(std::uint64_t now_us);
    std::uint8_t ModemStatus() const;
    std::uint8_t LineStatus(std::uint64_t now_us) const;

    Identity identity_;
    LineOut line_out_ = nullptr;
    void* line_out_context_ = nullptr;
    LineChanged line_changed_ = nullptr;
    void* line_changed_context_ = nullptr;

    std::uint8_t configuration_ = 0;
    LineSettings line_{};
    std::uint8_t latency_ms_ = kDefaultLatencyMs;
    bool dtr_ = false;
    bool rts_ = false;
    std::uint8_t flow_control_ = 0;

    struct Leaving {
        std::uint64_t start_us;
        std::uint64_t end_us;
        std::uint8_t byte;
    };

    std::uint64_t tx_free_us_ = 0;   // when the transmitter has sent all it holds
    std::deque<Leaving> leaving_;    // in the transmit buffer, in order
    std::deque<Arriving> arriving_;  // on their way in, in time order
    std::deque<std::uint8_t> rx_;    // received, waiting for the host
    bool overrun_ = false;
    std::uint64_t latency_start_us_ = 0;  // when the last packet went to the host
};

}  // namespace zolt::usb
