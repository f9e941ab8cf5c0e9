// SPDX-License-Identifier: MIT
#include "ftdi_chip.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace zolt::usb {

namespace {

constexpr std::size_t kPacketData = kBulkPacketSize - 2;  // after the status bytes
constexpr std::size_t kMaxArriving = 4096;

// Standard requests.
constexpr std::uint8_t kGetStatus = 0;
constexpr std::uint8_t kClearFeature = 1;
constexpr std::uint8_t kSetFeature = 3;
constexpr std::uint8_t kSetAddress = 5;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kGetConfiguration = 8;
constexpr std::uint8_t kSetConfiguration = 9;
constexpr std::uint8_t kGetInterface = 10;
constexpr std::uint8_t kSetInterface = 11;

constexpr std::uint8_t kTypeMask = 0x60;
constexpr std::uint8_t kTypeStandard = 0x00;
constexpr std::uint8_t kTypeVendor = 0x40;

// Modem status: bit 0 is always set on this chip; a powered board holds CTS
// and DSR up.
constexpr std::uint8_t kModemStatusIdle = 0x01 | 0x10 | 0x20;

// What a reset request's value asks for.
constexpr std::uint16_t kResetChip = 0;
constexpr std::uint16_t kPurgeRx = 1;
constexpr std::uint16_t kPurgeTx = 2;

// Trims a reply to the wLength the host asked for, as a device sends no more than that; GetStatus
// asked with length 1 returns {0} instead of its two bytes, and length 0 returns nothing.
void Answer(std::vector<std::uint8_t>* in_data, std::vector<std::uint8_t> bytes,
            std::uint16_t length) {
    if (bytes.size() > length) bytes.resize(length);
    *in_data = std::move(bytes);
}

}  // namespace

// The three 16-bit fields are little-endian, low byte first, as in a USB setup packet; bytes 2 and
// 3 of 0x00, 0x01 give value 0x0100, which Standard splits into descriptor type 1 and index 0.
Setup Setup::FromBytes(const std::uint8_t bytes[8]) {
    return {bytes[0], bytes[1], static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8),
            static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8),
            static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8)};
}

// A new chip starts from the same state PowerUp gives, with its clock at 0.
FtdiChip::FtdiChip(Identity identity) : identity_(std::move(identity)) {
    PowerUp(0);
}

// A null callback leaves the line unobserved; Transmit otherwise calls it once per byte, with the
// time its last bit is on the line.
void FtdiChip::SetLineOut(LineOut out, void* context) {
    line_out_ = out;
    line_out_context_ = context;
}

// Called after each baud or data-word change with the whole new line, so a listener sees every
// setting change.
void FtdiChip::SetLineChanged(LineChanged changed, void* context) {
    line_changed_ = changed;
    line_changed_context_ = context;
}

// Bytes still queued to send or on their way in are dropped. Setting tx_free_us_ to now makes
// LineStatus report the transmitter empty, and the latency timer restarts at now.
void FtdiChip::PowerUp(std::uint64_t now_us) {
    configuration_ = 0;
    line_ = PowerUpLine();
    latency_ms_ = kDefaultLatencyMs;
    dtr_ = false;
    rts_ = false;
    flow_control_ = 0;
    tx_free_us_ = now_us;
    leaving_.clear();
    arriving_.clear();
    rx_.clear();
    overrun_ = false;
    latency_start_us_ = now_us;
}

ControlResult FtdiChip::Control(const Setup& setup, const std::uint8_t* out_data,
                                std::vector<std::uint8_t>* in_data, std::uint64_t now_us) {
    (void)out_data;  // no request of this chip carries data to it
    // A stalled request, or one that answers with no data, leaves in_data empty.
    in_data->clear();
    // What left before this request left with the settings it had.
    Transmit(now_us);
    // Class (0x20) and reserved (0x60) types fall to default and stall.
    switch (setup.request_type & kTypeMask) {
        case kTypeStandard:
            return Standard(setup, in_data);
        case kTypeVendor:
            return Vendor(setup, in_data, now_us);
        default:
            return ControlResult::Stall;
    }
}

ControlResult FtdiChip::Standard(const Setup& setup, std::vector<std::uint8_t>* in_data) {
    switch (setup.request) {
        case kGetDescriptor: {
            if (!setup.DeviceToHost()) return ControlResult::Stall;
            const std::uint8_t type = static_cast<std::uint8_t>(setup.value >> 8);
            const std::uint8_t index = static_cast<std::uint8_t>(setup.value & 0xFFu);
            std::vector<std::uint8_t> descriptor;
            if (type == kDeviceDescriptor) {
                descriptor = DeviceDescriptor();
            } else if (type == kConfigurationDescriptor && index == 0) {
                descriptor = ConfigurationDescriptor();
            } else if (type != kStringDescriptor ||
                       !StringDescriptor(identity_, index, &descriptor)) {
                // A full-speed-only device has no qualifier, no BOS, no others.
                return ControlResult::Stall;
            }
            Answer(in_data, std::move(descriptor), setup.length);
            return ControlResult::Ok;
        }
        case kSetConfiguration:
            // Value 0 unconfigures the device; any value up to kConfigurationValue is stored, and
            // anything higher stalls.
            if (setup.value > kConfigurationValue) return ControlResult::Stall;
            configuration_ = static_cast<std::uint8_t>(setup.value);
            return ControlResult::Ok;
        case kGetConfiguration:
            Answer(in_data, {configuration_}, setup.length);
            return ControlResult::Ok;
        case kGetStatus:
            Answer(in_data, {0, 0}, setup.length);
            return ControlResult::Ok;
        case kGetInterface:
            if (setup.index != 0) return ControlResult::Stall;
            Answer(in_data, {0}, setup.length);
            return ControlResult::Ok;
        case kSetInterface:
            // Only interface 0 with alternate setting 0 exists, so that is the one selection
            // accepted.
            return setup.index == 0 && setup.value == 0 ? ControlResult::Ok : ControlResult::Stall;
        case kSetAddress:
        // Accepted with no effect: the chip keeps no address and no feature state.
        case kClearFeature:
        case kSetFeature:
            return ControlResult::Ok;
        default:
            return ControlResult::Stall;
    }
}

ControlResult FtdiChip::Vendor(const Setup& setup, std::vector<std::uint8_t>* in_data,
                               std::uint64_t now_us) {
    // Requests that read from the chip must come as reads, and the others as
    // writes; a driver never mixes them up.
    const bool reads = setup.request == request::kGetModemStatus ||
                       setup.request == request::kGetLatencyTimer ||
                       setup.request == request::kReadPins || setup.request == request::kReadEeprom;
    // Vendor requests must have the direction their kind needs: a read sent host-to-device, or a
    // write sent device-to-host, stalls before it can change any state.
    if (reads != setup.DeviceToHost()) return ControlResult::Stall;

    switch (setup.request) {
        case request::kReset:
            // Values 0 (chip reset) and 1 both empty the receive side. Value 2 changes nothing
            // here, and values above 2 stall without side effects because PurgeRx only runs for 0
            // and 1.
            if (setup.value == kResetChip || setup.value == kPurgeRx) PurgeRx(now_us);
            // What already left for the transmitter cannot be called back;
            // the line goes quiet once it has gone.
            if (setup.value > kPurgeTx) return ControlResult::Stall;
            return ControlResult::Ok;
        case request::kModemControl:
            // The high byte masks and the low byte sets: 0x0101 raises DTR, 0x0200 drops RTS, and
            // 0x0001 alone changes nothing because its mask bit is clear.
            if ((setup.value & 0x0100u) != 0) dtr_ = (setup.value & 0x0001u) != 0;
            if ((setup.value & 0x0200u) != 0) rts_ = (setup.value & 0x0002u) != 0;
            return ControlResult::Ok;
        case request::kFlowControl:
            flow_control_ = static_cast<std::uint8_t>(setup.index >> 8);
            return ControlResult::Ok;
        case request::kSetBaudRate:
            // The divisor is spread over value and index, so both feed BaudFromDivisor.
            line_.baud = BaudFromDivisor(setup.value, setup.index);
            if (line_changed_ != nullptr) line_changed_(line_changed_context_, line_);
            return ControlResult::Ok;
        case request::kSetData:
            line_.word = DecodeDataWord(setup.value);
            if (line_changed_ != nullptr) line_changed_(line_changed_context_, line_);
            return ControlResult::Ok;
        case request::kGetModemStatus:
            // The second byte reports the transmitter empty only once tx_free_us_ has passed.
            Answer(in_data, {ModemStatus(), LineStatus(now_us)}, setup.length);
            return ControlResult::Ok;
        case request::kSetEventChar:
        case request::kSetErrorChar:
        case request::kSetBitMode:
            return ControlResult::Ok;
        case request::kSetLatencyTimer:
            // A value of 0 is stored as is; NextInPacketUs treats it as 1 ms.
            latency_ms_ = static_cast<std::uint8_t>(setup.value & 0xFFu);
            return ControlResult::Ok;
        case request::kGetLatencyTimer:
            Answer(in_data, {latency_ms_}, setup.length);
            return ControlResult::Ok;
        case request::kReadPins:
            Answer(in_data, {0}, setup.length);
            return ControlResult::Ok;
        case request::kReadEeprom: {
            const std::uint16_t word = EepromWord(setup.index);
            // The EEPROM word goes low byte first.
            Answer(in_data,
                   {static_cast<std::uint8_t>(word & 0xFFu), static_cast<std::uint8_t>(word >> 8)},
                   setup.length);
            return ControlResult::Ok;
        }
        default:
            return ControlResult::Stall;
    }
}

// Takes only what fits in the transmit buffer and returns that count, so the caller must resend
// the rest. The bytes are queued back to back: with an idle line at now 1000 and a 100 us
// character, three bytes start at 1000, 1100 and 1200, and tx_free_us_ ends at 1300. The Transmit
// before queuing frees room and sends earlier bytes; the one after sends a byte that starts at
// once.
std::size_t FtdiChip::BulkOut(const std::uint8_t* data, std::size_t length, std::uint64_t now_us) {
    Transmit(now_us);
    const std::uint32_t character_us = CharacterTimeUs(line_);
    const std::size_t taken = std::min(length, kTxBufferSize - leaving_.size());
    for (std::size_t i = 0; i < taken; ++i) {
        const std::uint64_t start = std::max(tx_free_us_, now_us);
        tx_free_us_ = start + character_us;
        leaving_.push_back({start, tx_free_us_, data[i]});
    }
    Transmit(now_us);
    return taken;
}

// Returns 0 when there is room now. Otherwise it returns the start time of the byte whose leaving
// frees the last slot needed. With 2 free and 5 wanted, three bytes must leave, so it returns
// leaving_[2].start_us. Clamping wanted to the buffer size keeps that index inside leaving_.
std::uint64_t FtdiChip::TxRoomAtUs(std::size_t wanted) const {
    wanted = std::min(wanted, kTxBufferSize);
    const std::size_t room = kTxBufferSize - leaving_.size();
    if (room >= wanted) return 0;
    // A byte leaves the buffer as it starts on the line.
    return leaving_[wanted - room - 1].start_us;
}

void FtdiChip::Transmit(std::uint64_t now_us) {
    // Bytes go out in queue order, each once its start time is reached.
    while (!leaving_.empty() && leaving_.front().start_us <= now_us) {
        const Leaving byte = leaving_.front();
        leaving_.pop_front();
        if (line_out_ != nullptr) line_out_(line_out_context_, byte.byte, byte.end_us);
    }
    // What has arrived meanwhile goes into the receive buffer (or is lost to
    // an overrun), whether or not the host asks for it.
    Land(now_us);
}

std::uint64_t FtdiChip::NextTransmitUs() const {
    // UINT64_MAX means nothing is queued, so it never wins when a caller picks the earliest wake
    // time.
    return leaving_.empty() ? UINT64_MAX : leaving_.front().start_us;
}

void FtdiChip::FromLine(std::uint8_t byte, std::uint64_t at_us) {
    // More than a line can have on its way in (the board's longest answer,
    // repeated) is lost, as a receive buffer that overflows loses it.
    if (arriving_.size() >= kMaxArriving) {
        // The lost byte shows up as the overrun bit in the next IN packet.
        overrun_ = true;
        return;
    }
    // Bytes come from one line, in order; keep them so even if a caller's
    // times tie.
    if (!arriving_.empty()) at_us = std::max(at_us, arriving_.back().at_us);
    arriving_.push_back({at_us, byte});
}

void FtdiChip::Land(std::uint64_t now_us) {
    // Once rx_ is full, every further arrived byte is dropped and flags an overrun, but it still
    // leaves arriving_ so the queue keeps moving.
    while (!arriving_.empty() && arriving_.front().at_us <= now_us) {
        if (rx_.size() < kRxBufferSize) {
            rx_.push_back(arriving_.front().byte);
        } else {
            overrun_ = true;
        }
        arriving_.pop_front();
    }
}

void FtdiChip::PurgeRx(std::uint64_t now_us) {
    // Landing first means bytes that have already arrived are purged, not landed after the purge.
    // Bytes still on their way (at_us later than now) survive it.
    Land(now_us);
    rx_.clear();
    overrun_ = false;
}

bool FtdiChip::TakeInPacket(std::uint64_t now_us, std::vector<std::uint8_t>* packet) {
    Transmit(now_us);
    Land(now_us);
    // A short packet waits until the latency timer runs out. When it does, a packet goes even with
    // no data: just the two status bytes.
    if (rx_.size() < kPacketData && now_us < NextInPacketUs()) return false;
    const std::size_t count = std::min(rx_.size(), kPacketData);
    packet->clear();
    packet->push_back(ModemStatus());
    packet->push_back(
        static_cast<std::uint8_t>(LineStatus(now_us) | (overrun_ ? kStatusOverrun : 0)));
    packet->insert(packet->end(), rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(count));
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(count));
    overrun_ = false;
    latency_start_us_ = now_us;
    return true;
}

// The earliest time TakeInPacket will give a packet: 0 if a full packet is already waiting, or
// else whichever comes first of the latency timer expiring and the arrival of the byte that
// completes the packet. With a 16 ms timer started at 0 and three bytes missing, arriving_[2] at
// 5000 gives 5000. With fewer bytes on the way than are missing, only the timer counts.
std::uint64_t FtdiChip::NextInPacketUs() const {
    // The timer runs in whole milliseconds; 0 acts as the shortest.
    const std::uint64_t latency_us = std::uint64_t{std::max<std::uint8_t>(latency_ms_, 1)} * 1000u;
    std::uint64_t next = latency_start_us_ + latency_us;
    // A full packet goes as soon as its last byte has landed.
    const std::size_t missing = rx_.size() >= kPacketData ? 0 : kPacketData - rx_.size();
    if (missing == 0) return 0;
    if (arriving_.size() >= missing) next = std::min(next, arriving_[missing - 1].at_us);
    return next;
}

std::uint8_t FtdiChip::ModemStatus() const {
    return kModemStatusIdle;
}

std::uint8_t FtdiChip::LineStatus(std::uint64_t now_us) const {
    // Both transmitter-empty bits are set only after the last queued byte has finished on the
    // line; they read 0 while any byte is waiting or being sent.
    return now_us >= tx_free_us_ ? kStatusTxHoldingEmpty | kStatusTxEmpty : 0;
}

}  // namespace zolt::usb
