// SPDX-License-Identifier: MIT
#include "board_model.h"

#include <cstring>

#include "link/frame.h"

namespace zolt::board {

namespace {

// Emulates the board's side of the serial link. Feed() takes host bytes one at a time through a
// frame state machine (SYN, two length bytes, payload, checksum, end byte). For an intact frame,
// OnCommand() acknowledges it, either from the ack script or with five ACKs, and builds a reply
// from the addressed unit's script. SendReply() frames that reply and passes it to the sink, then
// waits for a five-byte host block; three or more NAKs in that block resend the reply while sends
// remain. Init() must run first, because it zeroes every counter and state and sets the sink.
constexpr std::uint8_t kLineReset = 0xFF;
constexpr std::uint8_t kUnknownCommandStatus = 0xEE;

enum State : std::uint8_t { kHunt, kLengthHigh, kLengthLow, kPayload, kChecksum, kEnd };

void Notify(Model& m, EventKind kind, std::uint64_t at_us, const std::uint8_t* bytes,
            std::size_t length, ReplyFault fault = ReplyFault::None) {
    if (m.observer != nullptr) m.observer(m.observer_context, {kind, at_us, bytes, length, fault});
}

void Send(Model& m, std::uint64_t at_us, const std::uint8_t* bytes, std::size_t length) {
    // A zero-length block, such as an empty ack-script entry or empty noise, never reaches the
    // sink.
    if (length > 0) m.sink(m.sink_context, at_us, bytes, length);
}

void SendBlock(Model& m, std::uint64_t at_us, const std::uint8_t* bytes, std::size_t length) {
    Send(m, at_us, bytes, length);
    Notify(m, EventKind::SentBlock, at_us, bytes, length);
}

// Each send attempt uses up one scripted fault, in order. With faults {BadEnd, None}, the first
// send has a bad end byte and the repeat is clean.
ReplyFault NextReplyFault(Model& m) {
    const std::uint32_t index = m.replies_started++;
    return index < m.config.reply_faults_length ? m.config.reply_faults[index] : ReplyFault::None;
}

// Sends the pending reply, and goes on by itself while the host cannot answer:
// a frame with a bad end byte is repeated after the resend gap.
void SendReply(Model& m, std::uint64_t at_us) {
    while (m.sends_left > 0) {
        --m.sends_left;
        const ReplyFault fault = NextReplyFault(m);
        // Missing withholds the reply and cancels every later send. The board also stops waiting
        // for a host block, so NAKs sent after it are ignored.
        if (fault == ReplyFault::Missing) {
            Notify(m, EventKind::ReplyWithheld, at_us, m.reply, m.reply_length, fault);
            m.sends_left = 0;
            m.awaiting_block = false;
            return;
        }
        if (m.config.noise.length > 0) {
            Send(m, at_us, m.config.noise.bytes, m.config.noise.length);
            Notify(m, EventKind::SentNoise, at_us, m.config.noise.bytes, m.config.noise.length);
        }
        // Layout is SYN, length high, length low, payload, 8-bit sum of the payload, then ETB. For
        // example, payload 0x11 0xF0 gives the checksum 0x01.
        std::uint8_t frame[5 + 1 + kMaxData];
        const std::size_t n = m.reply_length;
        frame[0] = SYN;
        frame[1] = static_cast<std::uint8_t>(n >> 8);
        frame[2] = static_cast<std::uint8_t>(n & 0xFF);
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            frame[3 + i] = m.reply[i];
            sum = static_cast<std::uint8_t>(sum + m.reply[i]);
        }
        frame[3 + n] = fault == ReplyFault::BadChecksum ? static_cast<std::uint8_t>(sum + 1) : sum;
        frame[4 + n] = fault == ReplyFault::BadEnd ? static_cast<std::uint8_t>(ETB + 1) : ETB;
        Send(m, at_us, frame, n + 5);
        Notify(m, EventKind::SentReply, at_us, frame, n + 5, fault);
        // Only a frame with a good end byte waits for the host's block. A bad end byte is resent
        // after the gap with a later timestamp, without waiting for any host input.
        if (fault != ReplyFault::BadEnd) {
            m.awaiting_block = true;
            m.block_length = 0;
            return;
        }
        at_us += m.config.resend_gap_us;
    }
    m.awaiting_block = false;
}

void PrepareReply(Model& m, std::uint8_t status, const std::uint8_t* data, std::size_t length) {
    m.reply[0] = status;
    if (length > 0) std::memcpy(m.reply + 1, data, length);
    // The length includes the status byte. Resetting sends_left bounds how many times this one
    // reply can go out.
    m.reply_length = static_cast<std::uint16_t>(1 + length);
    m.sends_left = kMaxReplySends;
}

void TakePutData(Model& m, UnitScript& unit) {
    // Payload: code, count, data, check byte.
    const std::size_t count = m.length >= 2 ? m.payload[1] : 0;
    // A valid record has code, count, data and check, so count 2 needs a payload length of 5. A
    // frame longer than the stored payload is rejected. An invalid record is dropped silently, yet
    // the unit's status reply still goes out.
    if (m.length != count + 3 || m.length > kMaxHostPayload) return;
    std::uint8_t check = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i)
        check ^= m.payload[2 + i];
    if (check != m.payload[2 + count]) return;
    // The stored record becomes the unit's GetData reply.
    if (m.config.store_put_data) SetData(unit, Request::GetData, m.payload + 2, count);
}

// A command frame arrived intact: acknowledge it as scripted, then reply.
void OnCommand(Model& m, std::uint64_t at_us) {
    // The payload buffer stores at most kMaxHostPayload bytes, and Feed() drops the rest.
    const std::size_t stored = m.length < kMaxHostPayload ? m.length : kMaxHostPayload;
    Notify(m, EventKind::CommandFrame, at_us, m.payload, stored);
    m.awaiting_block = false;

    // The count covers every intact frame, repeats included. While scripted acks last, they
    // replace the five ACKs and no reply is built.
    const std::uint32_t index = m.frames_answered++;
    if (index < m.config.ack_script_length) {
        const Block& block = m.config.ack_script[index];
        SendBlock(m, at_us, block.bytes, block.length);
        return;  // the host will send the frame again, or give up
    }
    const std::uint8_t ack[5] = {ACK, ACK, ACK, ACK, ACK};
    SendBlock(m, at_us, ack, sizeof ack);

    // An empty frame or a line reset gets the acknowledgement only.
    if (m.length == 0 || m.payload[0] == kLineReset) return;
    Request request{};
    int unit_index = 0;
    if (!DecodeCommand(m.payload[0], &request, &unit_index)) {
        PrepareReply(m, kUnknownCommandStatus, nullptr, 0);
    } else {
        UnitScript& unit = m.config.units[unit_index];
        const std::uint8_t status = unit.status[static_cast<int>(request)];
        switch (request) {
            case Request::GetAllData:
                PrepareReply(m, status, unit.all_data, unit.all_data_length);
                break;
            case Request::GetData:
                PrepareReply(m, status, unit.data, unit.data_length);
                break;
            case Request::PutData:
                TakePutData(m, unit);
                PrepareReply(m, status, nullptr, 0);
                break;
            case Request::Standby:
                PrepareReply(m, status, nullptr, 0);
                break;
        }
    }
    SendReply(m, at_us + m.config.reply_delay_us);
}

// A byte while the board waits for the host's answer to its reply.
void OnBlockByte(Model& m, std::uint8_t byte, std::uint64_t at_us) {
    // Bytes collect until the block is full. Three or more NAKs resend the reply; any other block
    // ends the wait.
    m.block[m.block_length++] = byte;
    if (m.block_length < sizeof m.block) return;
    Notify(m, EventKind::HostBlock, at_us, m.block, m.block_length);
    int naks = 0;
    for (std::uint8_t b : m.block)
        naks += b == NAK ? 1 : 0;
    m.block_length = 0;
    m.awaiting_block = false;
    if (naks >= 3) SendReply(m, at_us);
}

}  // namespace

Config DefaultConfig() {
    Config config{};
    for (UnitScript& unit : config.units) {
        for (std::uint8_t& status : unit.status)
            status = 0x11;
    }
    // Every status defaults to 0x11, and a bad-end resend waits 100 ms.
    config.resend_gap_us = 100000;
    return config;
}

void Init(Model& model, const Config& config, Sink sink, void* sink_context) {
    // Zeroing leaves the state at kHunt, with no reply pending and every counter at zero.
    std::memset(&model, 0, sizeof model);
    model.config = config;
    model.sink = sink;
    model.sink_context = sink_context;
}

bool DecodeCommand(std::uint8_t code, Request* request, int* unit) {
    for (int u = 0; u < 2; ++u) {
        // Unit 0 owns codes from 0x58 and unit 1 codes from 0x60. For example, 0x61 decodes to
        // request index 1 on unit 1.
        const int base = 0x58 + 8 * u;
        if (code >= base && code < base + kRequestCount) {
            *request = static_cast<Request>(code - base);
            *unit = u;
            return true;
        }
    }
    return false;
}

void SetData(UnitScript& unit, Request request, const std::uint8_t* data, std::size_t length) {
    // Longer data is cut to kMaxData, so a reply always fits the frame buffer.
    if (length > kMaxData) length = kMaxData;
    std::uint8_t* target = request == Request::GetAllData ? unit.all_data : unit.data;
    if (length > 0) std::memcpy(target, data, length);
    (request == Request::GetAllData ? unit.all_data_length : unit.data_length) =
        static_cast<std::uint16_t>(length);
}

void Feed(Model& m, std::uint8_t byte, std::uint64_t at_us) {
    // Once unplugged, the model ignores every later byte for good.
    if (m.unplugged) return;
    switch (m.state) {
        case kHunt:
            if (byte == SYN) {
                m.state = kLengthHigh;
            } else if (m.awaiting_block && (byte == ACK || byte == NAK || m.block_length > 0)) {
                OnBlockByte(m, byte, at_us);
            }
            return;
        case kLengthHigh:
            m.length = static_cast<std::uint16_t>(byte << 8);
            m.state = kLengthLow;
            return;
        case kLengthLow:
            m.length = static_cast<std::uint16_t>(m.length | byte);
            m.received = 0;
            m.sum = 0;
            // A zero length skips straight to the checksum byte.
            m.state = m.length > 0 ? kPayload : kChecksum;
            return;
        case kPayload:
            // Bytes past the stored limit still enter the sum, so the checksum check covers the
            // whole frame.
            if (m.received < kMaxHostPayload) m.payload[m.received] = byte;
            m.sum = static_cast<std::uint8_t>(m.sum + byte);
            if (++m.received == m.length) m.state = kChecksum;
            return;
        case kChecksum:
            m.checksum = byte;
            m.state = kEnd;
            return;
        case kEnd: {
            m.state = kHunt;
            const std::size_t stored = m.length < kMaxHostPayload ? m.length : kMaxHostPayload;
            // Bad frames count too. The frame that triggers the unplug gets no answer.
            if (++m.host_frames == m.config.unplug_after_frames) {
                m.unplugged = true;
                m.awaiting_block = false;
                Notify(m, EventKind::Unplugged, at_us, nullptr, 0);
            } else if (byte != ETB) {
                Notify(m, EventKind::BadEndFrame, at_us, m.payload, stored);
            } else if (m.sum != m.checksum) {
                Notify(m, EventKind::BadChecksumFrame, at_us, m.payload, stored);
                const std::uint8_t nak[5] = {NAK, NAK, NAK, NAK, NAK};
                SendBlock(m, at_us, nak, sizeof nak);
            } else {
                OnCommand(m, at_us);
            }
            return;
        }
        default:
            m.state = kHunt;
            return;
    }
}

}  // namespace zolt::board
