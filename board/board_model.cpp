// SPDX-License-Identifier: MIT
#include "board/board_model.h"

#include <cstring>

#include "board/random_faults.h"
#include "commands/command_codes.h"
#include "link/frame.h"

namespace zolt::board {

namespace {

// The status sent for a code that DecodeCommand does not recognise.
constexpr std::uint8_t kUnknownCommandStatus = 0xEE;

// With no observer set, the event is dropped.
void Notify(Model& m, EventKind kind, std::uint64_t at_us, const std::uint8_t* bytes,
            std::size_t length, ReplyFault fault = ReplyFault::None) {
    if (m.observer != nullptr) m.observer(m.observer_context, {kind, at_us, bytes, length, fault});
}

// A zero length sends nothing, which is how a silent answer goes out.
void Send(Model& m, std::uint64_t at_us, const std::uint8_t* bytes, std::size_t length) {
    if (length > 0) m.sink(m.sink_context, at_us, bytes, length);
}

// The event is reported even when nothing goes out, so a silence appears as a SentBlock of length
// zero.
void SendBlock(Model& m, std::uint64_t at_us, const std::uint8_t* bytes, std::size_t length) {
    Send(m, at_us, bytes, length);
    Notify(m, EventKind::SentBlock, at_us, bytes, length);
}

// The fault of the next reply frame, and the noise sent before it.
ReplyDraw NextReplyFault(Model& m) {
    // With random faults the index picks the draw. Otherwise it picks the scripted fault at that
    // index, or None past the script's end, with the same scripted noise before every frame.
    const std::uint32_t index = m.replies_started++;
    if (m.config.random_faults) return DrawReply(m.config.fault_seed, m.life, index);
    ReplyDraw scripted{};
    scripted.fault =
        index < m.config.reply_faults_length ? m.config.reply_faults[index] : ReplyFault::None;
    scripted.noise = m.config.noise;
    return scripted;
}

// Sends the pending reply, and goes on by itself while the host cannot answer:
// a frame with a bad end byte is repeated after the resend gap.
void SendReply(Model& m, std::uint64_t at_us) {
    // Each pass uses one send from the budget that PrepareReply set, whether the frame goes out or
    // is withheld.
    while (m.sends_left > 0) {
        --m.sends_left;
        const ReplyDraw draw = NextReplyFault(m);
        const ReplyFault fault = draw.fault;
        // A withheld reply ends the reply: no frame is sent and no host block is awaited.
        if (fault == ReplyFault::Missing) {
            Notify(m, EventKind::ReplyWithheld, at_us, m.reply, m.reply_length, fault);
            m.sends_left = 0;
            m.parser.expect_block = false;
            return;
        }
        if (draw.noise.length > 0) {
            Send(m, at_us, draw.noise.bytes, draw.noise.length);
            Notify(m, EventKind::SentNoise, at_us, draw.noise.bytes, draw.noise.length);
        }
        std::uint8_t frame[kFrameHeaderSize + 1 + kMaxData + kFrameTrailerSize];
        const std::uint32_t n = m.reply_length;
        std::uint8_t header[kFrameHeaderSize];
        FrameHeader(n, header);
        std::memcpy(frame, header, sizeof header);
        std::memcpy(frame + kFrameHeaderSize, m.reply, n);
        const std::uint8_t sum = Checksum(m.reply, n);
        // The checksum plus one always differs modulo 256; the bad end is ETB plus one.
        frame[3 + n] = fault == ReplyFault::BadChecksum ? static_cast<std::uint8_t>(sum + 1) : sum;
        frame[4 + n] = fault == ReplyFault::BadEnd ? static_cast<std::uint8_t>(ETB + 1) : ETB;
        Send(m, at_us, frame, n + 5);
        Notify(m, EventKind::SentReply, at_us, frame, n + 5, fault);
        // After a good or bad-checksum frame the board waits for the host's block, and OnBlock
        // sends again on a rejection.
        if (fault != ReplyFault::BadEnd) {
            m.parser.expect_block = true;
            return;
        }
        // The host never answers a bad end, so the repeat is scheduled one gap after this frame
        // started, with no block awaited.
        at_us += m.config.resend_gap_us;
    }
    // Reached when no sends remain, after a bad end or after a rejected last frame.
    m.parser.expect_block = false;
}

void PrepareReply(Model& m, std::uint8_t status, const std::uint8_t* data, std::size_t length) {
    m.reply[0] = status;
    if (length > 0) std::memcpy(m.reply + 1, data, length);
    m.reply_length = static_cast<std::uint16_t>(1 + length);
    // Every new reply gets a fresh send budget, even if the previous reply left sends unused.
    m.sends_left = kMaxReplySends;
}

void TakePutData(Model& m, UnitScript& unit) {
    const std::uint8_t* payload = m.parser.payload;
    // The payload is code, count, data and check. A record that is too long or malformed is
    // dropped, and the board still replies with its status.
    if (m.parser.length > kMaxHostPayload || !IsGoodRecord(payload, m.parser.length)) return;
    if (m.config.store_put_data) SetData(unit, Request::GetData, payload + 2, payload[1]);
}

// A command frame arrived intact: acknowledge it as drawn or scripted, then
// reply.
void OnCommand(Model& m, std::uint64_t at_us, FrameAnswer drawn) {
    const std::uint8_t* payload = m.parser.payload;
    Notify(m, EventKind::CommandFrame, at_us, payload, KeptLength(m.parser));
    // A new command frame ends any wait for a block on the previous reply.
    m.parser.expect_block = false;

    // Counts every intact command frame, whatever was drawn for it, and indexes ack_script.
    const std::uint32_t index = m.frames_answered++;
    if (drawn != FrameAnswer::Ack) {
        const std::uint8_t nak[kBlockSize] = {NAK, NAK, NAK, NAK, NAK};
        // A NAK draw sends five NAK bytes. Any other non-Ack draw here sends nothing, because Feed
        // handles Unplug before OnCommand is reached.
        SendBlock(m, at_us, nak, drawn == FrameAnswer::Nak ? sizeof nak : 0);
        return;  // the host will send the frame again, or give up
    }
    // A scripted block replaces the ACK for the first ack_script_length frames, and no reply
    // follows.
    if (index < m.config.ack_script_length) {
        const Block& block = m.config.ack_script[index];
        SendBlock(m, at_us, block.bytes, block.length);
        return;  // the host will send the frame again, or give up
    }
    const std::uint8_t ack[kBlockSize] = {ACK, ACK, ACK, ACK, ACK};
    SendBlock(m, at_us, ack, sizeof ack);

    // The length test guards payload[0]; a line reset is acknowledged with no reply.
    if (m.parser.length == 0 || payload[0] == kLineResetCode) return;
    Request request{};
    int unit_index = 0;
    if (!DecodeCommand(payload[0], &request, &unit_index)) {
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
    // The first reply frame goes out the reply delay after the command frame arrived.
    SendReply(m, at_us + m.config.reply_delay_us);
}

// The host's block on the last reply: a rejection has it sent again.
void OnBlock(Model& m, std::uint64_t at_us) {
    Notify(m, EventKind::HostBlock, at_us, m.parser.block, kBlockSize);
    m.parser.expect_block = false;
    // An accepted block ends the reply. A rejection sends the next frame, or nothing once the
    // sends are used up.
    if (JudgeAckBlock(m.parser.block, kBlockSize) == FrameOutcome::Rejected) SendReply(m, at_us);
}

}  // namespace

Config DefaultConfig() {
    Config config{};
    for (UnitScript& unit : config.units) {
        for (std::uint8_t& status : unit.status)
            status = 0x11;
    }
    // 100000 µs is a 100 ms resend gap; every unit's statuses are all set to 0x11 above.
    config.resend_gap_us = 100000;
    return config;
}

void Init(Model& model, const Config& config, Sink sink, void* sink_context) {
    // The model is zeroed before the parser is set up; the reverse order would wipe the parser's
    // setup.
    std::memset(&model, 0, sizeof model);
    Init(model.parser);
    model.config = config;
    model.sink = sink;
    model.sink_context = sink_context;
}

bool DecodeCommand(std::uint8_t code, Request* request, int* unit) {
    // Each unit owns kRequestCount consecutive codes from kStandbyCode plus kUnitCodeStep times
    // the unit, and the offset within that run is the Request. A code outside both runs returns
    // false and leaves the outputs untouched.
    for (int u = 0; u < 2; ++u) {
        const int base = kStandbyCode + kUnitCodeStep * u;
        if (code >= base && code < base + kRequestCount) {
            *request = static_cast<Request>(code - base);
            *unit = u;
            return true;
        }
    }
    return false;
}

// Here the record follows the command code, so the length must be count + 3. For example, {code,
// 2, 0x01, 0x02, 0x01} passes, and anything under three bytes fails.
bool IsGoodRecord(const std::uint8_t* payload, std::size_t length) {
    if (length < 3) return false;
    const std::size_t count = payload[1];
    if (length != count + 3) return false;
    std::uint8_t check = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i)
        check ^= payload[2 + i];
    return check == payload[2 + count];
}

void SetData(UnitScript& unit, Request request, const std::uint8_t* data, std::size_t length) {
    // Longer data is cut to kMaxData. GetAllData writes all_data, and every other request writes
    // data.
    if (length > kMaxData) length = kMaxData;
    std::uint8_t* target = request == Request::GetAllData ? unit.all_data : unit.data;
    if (length > 0) std::memcpy(target, data, length);
    (request == Request::GetAllData ? unit.all_data_length : unit.data_length) =
        static_cast<std::uint16_t>(length);
}

void Feed(Model& m, std::uint8_t byte, std::uint64_t at_us) {
    // After unplugging, every byte is ignored for the rest of this life.
    if (m.unplugged) return;
    const Parsed parsed = board::Feed(m.parser, byte);
    // Frames with a bad checksum or bad end also count as host frames and draw an answer.
    const bool frame =
        parsed == Parsed::Frame || parsed == Parsed::BadChecksum || parsed == Parsed::BadEnd;
    FrameAnswer drawn = FrameAnswer::Ack;
    if (frame) {
        const std::uint32_t number = m.host_frames++;
        if (m.config.random_faults) drawn = DrawFrameAnswer(m.config.fault_seed, m.life, number);
        // The count is compared after the increment, so unplug_after_frames of 3 unplugs on the
        // third frame, and nothing is answered.
        if (m.host_frames == m.config.unplug_after_frames || drawn == FrameAnswer::Unplug) {
            m.unplugged = true;
            Notify(m, EventKind::Unplugged, at_us, nullptr, 0);
            return;
        }
    }
    switch (parsed) {
        case Parsed::Nothing:
            return;
        case Parsed::BadEnd:
            // A bad end byte gets no answer at all.
            Notify(m, EventKind::BadEndFrame, at_us, m.parser.payload, KeptLength(m.parser));
            return;
        case Parsed::BadChecksum: {
            Notify(m, EventKind::BadChecksumFrame, at_us, m.parser.payload, KeptLength(m.parser));
            const std::uint8_t nak[kBlockSize] = {NAK, NAK, NAK, NAK, NAK};
            // A bad checksum is refused with a NAK block, whatever was drawn.
            SendBlock(m, at_us, nak, sizeof nak);
            return;
        }
        case Parsed::Frame:
            // Only an intact command frame uses the drawn answer.
            OnCommand(m, at_us, drawn);
            return;
        case Parsed::Block:
            OnBlock(m, at_us);
            return;
    }
}

}  // namespace zolt::board
