// SPDX-License-Identifier: MIT
#include "board/trace.h"

#include <vector>

#include "board/hex.h"
#include "commands/command_codes.h"
#include "link/frame.h"

namespace zolt::emulator {

namespace {

// The "?" after the switch covers a value outside the four named ones.
const char* RequestName(board::Request request) {
    switch (request) {
        case board::Request::Standby:
            return "Standby";
        case board::Request::GetAllData:
            return "GetAllData";
        case board::Request::GetData:
            return "GetData";
        case board::Request::PutData:
            return "PutData";
    }
    return "?";
}

std::vector<std::uint8_t> Frame(const std::uint8_t* payload, std::size_t length,
                                std::uint8_t checksum) {
    // The frame is rebuilt as the line carries it: a header for the payload's length, the payload,
    // the checksum, then ETB. A 2-byte payload gives kFrameHeaderSize plus 4 bytes.
    std::uint8_t header[kFrameHeaderSize];
    FrameHeader(static_cast<std::uint32_t>(length), header);
    std::vector<std::uint8_t> frame(kFrameHeaderSize + length + kFrameTrailerSize);
    for (std::size_t i = 0; i < kFrameHeaderSize; ++i)
        frame[i] = header[i];
    for (std::size_t i = 0; i < length; ++i)
        frame[kFrameHeaderSize + i] = payload[i];
    frame[kFrameHeaderSize + length] = checksum;
    frame[kFrameHeaderSize + length + 1] = ETB;
    return frame;
}

std::string DescribeCommand(const std::uint8_t* payload, std::size_t length) {
    if (length == 0) return "empty command frame";
    board::Request request{};
    int unit = 0;
    // LineReset is named first and never reaches DecodeCommand.
    if (payload[0] == kLineResetCode) return "command LineReset";
    if (!board::DecodeCommand(payload[0], &request, &unit)) {
        return "command " + tools::FormatHex(payload, 1) + " (unknown)";
    }
    std::string text =
        std::string("command ") + RequestName(request) + " unit " + std::to_string(unit);
    // payload[1] is shown as the record's byte count, and IsGoodRecord judges the check byte over
    // the whole payload.
    if (request == board::Request::PutData && length >= 2) {
        const bool good = board::IsGoodRecord(payload, length);
        text += ", record of " + std::to_string(payload[1]) + " bytes" +
                (good ? "" : " (bad check byte)");
    }
    return text;
}

std::string DescribeBlock(const char* who, const std::uint8_t* bytes, std::size_t length) {
    const std::string side(who);
    // An empty block is how a frame left unanswered is recorded.
    if (length == 0) return side + " silence (no acknowledgement)";
    // Judged as the receiving side judges it: by majority over five bytes.
    switch (JudgeAckBlock(bytes, static_cast<std::uint32_t>(length))) {
        case FrameOutcome::Accepted:
            return side + " accepts (ACK)";
        case FrameOutcome::Rejected:
            return side + " rejects (NAK)";
        case FrameOutcome::Failed:
            // Neither accepted nor rejected, so the block is shown as undecided.
            break;
    }
    return side + " block, undecided";
}

}  // namespace

std::string FormatEvent(const board::Event& event, std::uint64_t at_us, std::uint8_t checksum) {
    const char* direction = "board>host";
    std::string what;
    std::string bytes = tools::FormatHex(event.bytes, event.length);
    switch (event.kind) {
        case board::EventKind::CommandFrame:
            direction = "host>board";
            what = DescribeCommand(event.bytes, event.length);
            // The event holds only the payload, so the whole frame is rebuilt with its checksum
            // computed again.
            bytes = tools::FormatHex(
                Frame(event.bytes, event.length,
                      Checksum(event.bytes, static_cast<std::uint32_t>(event.length))));
            break;
        case board::EventKind::BadChecksumFrame:
            direction = "host>board";
            what = "frame with a bad checksum";
            // Here the checksum byte the host sent, passed in by the caller, is shown, so the
            // trace has the byte that was refused.
            bytes = tools::FormatHex(Frame(event.bytes, event.length, checksum));
            break;
        case board::EventKind::BadEndFrame:
            direction = "host>board";
            // The event's bytes are shown as they are, without rebuilding a frame.
            what = "frame with a bad end byte, payload";
            break;
        case board::EventKind::HostBlock:
            direction = "host>board";
            what = DescribeBlock("host", event.bytes, event.length);
            break;
        case board::EventKind::SentBlock:
            what = DescribeBlock("board", event.bytes, event.length);
            break;
        case board::EventKind::SentNoise:
            what = "noise";
            break;
        case board::EventKind::SentReply: {
            // Five bytes of framing are counted off and bytes[3] is read as the status: a 7-byte
            // reply has a 2-byte payload, that is, a status and one data byte.
            const std::size_t payload = event.length >= 5 ? event.length - 5 : 0;
            what = "reply";
            if (payload > 0) what += ", status " + tools::FormatHex(event.bytes + 3, 1);
            what += ", " + std::to_string(payload > 0 ? payload - 1 : 0) + " data bytes";
            if (event.fault == board::ReplyFault::BadChecksum) what += " (bad checksum)";
            if (event.fault == board::ReplyFault::BadEnd) what += " (bad end byte)";
            break;
        }
        case board::EventKind::ReplyWithheld:
            what = "reply withheld (missing reply)";
            // Nothing crossed the line, so no bytes are shown.
            bytes.clear();
            break;
        case board::EventKind::Unplugged:
            what = "unplugged: takes and answers nothing more";
            break;
    }
    char stamp[32];
    // Milliseconds with three decimals, right aligned in ten columns: 1234567 us prints as "
    // 1234.567 ms".
    std::snprintf(stamp, sizeof stamp, "%10.3f ms", static_cast<double>(at_us) / 1000.0);
    char line[160];
    // what is padded to 44 columns so that the byte columns line up; snprintf cuts off a line
    // longer than the buffer.
    std::snprintf(line, sizeof line, "%s  %s  %-44s", stamp, direction, what.c_str());
    std::string text = line;
    if (!bytes.empty()) text += "  " + bytes;
    // The padding is left trailing when there are no bytes, so it is trimmed here.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void Trace::Schedule(std::uint64_t at_us, std::string line) {
    // A multimap keeps lines of equal time in the order they were scheduled.
    pending_.emplace(at_us, std::move(line));
}

void Trace::PrintDue(std::uint64_t now_us) {
    // Every line due by now_us is printed, earliest first, and the output is flushed even when
    // none was due.
    while (!pending_.empty() && pending_.begin()->first <= now_us) {
        std::fprintf(out_, "%s\n", pending_.begin()->second.c_str());
        pending_.erase(pending_.begin());
    }
    std::fflush(out_);
}

bool Trace::NextDue(std::uint64_t* at_us) const {
    if (pending_.empty()) return false;
    *at_us = pending_.begin()->first;
    return true;
}

}  // namespace zolt::emulator
