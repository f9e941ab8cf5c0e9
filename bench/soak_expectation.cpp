// SPDX-License-Identifier: MIT
#include "soak_expectation.h"

#include <algorithm>

#include "board/random_faults.h"

namespace zolt::soak {

namespace {

// One byte at 4800 baud, 8E1 (11 bits), in milliseconds.
constexpr double kByteMs = 11.0 * 1000.0 / 4800.0;
// The settle every call starts with; a PutData refusal and a call on a gone board cost only this.
constexpr double kSettleMs = 20.0;
constexpr double kReadDeadlineMs = 500.0;
constexpr int kAttempts = 3;
constexpr std::uint32_t kFrameBytes = 5;  // SYN, two length bytes, checksum, ETB
constexpr std::uint32_t kBlockBytes = 5;  // an acknowledgement block

// Gives the index of a command's status in the unit's script. LineReset falls through to PutData's
// index, but Exchange returns before this lookup for a line reset.
int RequestOf(Command command) {
    switch (command) {
        case Command::Standby:
            return static_cast<int>(board::Request::Standby);
        case Command::GetAllData:
            return static_cast<int>(board::Request::GetAllData);
        case Command::GetData:
            return static_cast<int>(board::Request::GetData);
        case Command::PutData:
        case Command::LineReset:
            break;
    }
    return static_cast<int>(board::Request::PutData);
}

// The payload of the command frame: the code, and a PutData record.
std::uint32_t PayloadLength(const Call& call) {
    return call.command == Command::PutData ? 1 + static_cast<std::uint32_t>(call.record.size())
                                            : 1;
}

// Checks a record with no command code in front. The size must be the count plus two, and the last
// byte must equal the count XORed with each data byte. Records of zero or one byte fail.
bool IsGoodRecord(const std::vector<std::uint8_t>& record) {
    if (record.size() < 2 || record.size() != record[0] + 2u) return false;
    std::uint8_t check = record[0];
    for (std::size_t i = 1; i + 1 < record.size(); ++i)
        check ^= record[i];
    return check == record.back();
}

}  // namespace

FaultCounts& FaultCounts::operator+=(const FaultCounts& other) {
    naks += other.naks;
    silences += other.silences;
    unplugs += other.unplugs;
    bad_checksums += other.bad_checksums;
    bad_ends += other.bad_ends;
    withheld += other.withheld;
    noise += other.noise;
    return *this;
}

std::uint64_t FaultCounts::Total() const {
    return naks + silences + unplugs + bad_checksums + bad_ends + withheld + noise;
}

// Known status bytes become their own result. Any other byte gives ZOLT_DEVICE_ERROR, and the
// reply still carries that byte.
ResultCode ResultOfStatus(std::uint8_t status) {
    switch (status) {
        case 0x11:
            return ZOLT_STATUS_11;
        case 0x22:
            return ZOLT_STATUS_22;
        case 0x33:
            return ZOLT_STATUS_33;
        case 0x44:
            return ZOLT_STATUS_44;
        case 0xEE:
            return ZOLT_STATUS_EE;
        case 0xFF:
            return ZOLT_STATUS_FF;
        default:
            return ZOLT_DEVICE_ERROR;
    }
}

// The check byte is the count XORed with each data byte: data {0x01, 0x02} gives {0x02, 0x01,
// 0x02, 0x01}. The count byte keeps only the size modulo 256.
std::vector<std::uint8_t> MakeRecord(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> record{static_cast<std::uint8_t>(data.size())};
    std::uint8_t check = record[0];
    for (const std::uint8_t byte : data) {
        record.push_back(byte);
        check ^= byte;
    }
    record.push_back(check);
    return record;
}

// config_ is a copy, so PutData records stored by Exchange change only this life's script. life_
// and the fault seed pick this life's draws.
BoardLife::BoardLife(const board::Config& config, std::uint32_t life)
    : config_(config), life_(life) {}

Expected BoardLife::Next(const Call& call) {
    // This check comes before gone_ and draws nothing, so frames_ and replies_ stay as they were.
    if (call.command == Command::PutData && !IsGoodRecord(call.record)) {
        // Refused before anything is written, on a board there or gone.
        Expected expected;
        expected.result = ZOLT_INVALID_PARAMETER;
        expected.nominal_ms = kSettleMs;
        return expected;
    }
    if (gone_) {
        // Every driver call on the handle fails at once: the settle is all.
        Expected expected;
        expected.nominal_ms = kSettleMs;
        return expected;
    }
    return Exchange(call);
}

Expected BoardLife::Exchange(const Call& call) {
    Expected expected;
    FaultCounts& faults = expected.faults;
    double t = kSettleMs;
    // Standby's payload is one byte, so its frame is 6 bytes at about 2.292 ms each, 13.75 ms.
    const double frame_ms = kByteMs * (kFrameBytes + PayloadLength(call));

    // The command frame, until the board accepts it.
    bool accepted = false;
    double command_end = 0.0;
    for (int attempt = 0; attempt < kAttempts && !accepted; ++attempt) {
        // frames_ advances on every attempt, whatever the answer. The next attempt, and the next
        // call, draw from later frame numbers.
        const board::FrameAnswer answer =
            board::DrawFrameAnswer(config_.fault_seed, life_, frames_++);
        switch (answer) {
            case board::FrameAnswer::Unplug:
                ++faults.unplugs;
                gone_ = true;
                expected.unplugged = true;
                // The call ends once the unplugging frame is out. gone_ makes every later call
                // cost only the settle.
                expected.nominal_ms = t + frame_ms;
                return expected;
            case board::FrameAnswer::Silence:
                ++faults.silences;
                // A silence costs the whole read deadline, with no frame time added.
                t += kReadDeadlineMs;
                break;
            case board::FrameAnswer::Nak:
                ++faults.naks;
                t += frame_ms + kByteMs * kBlockBytes;
                break;
            case board::FrameAnswer::Ack:
                // The board's reply delay runs from command_end, the end of the accepted frame. t
                // then moves past the ACK block.
                command_end = t + frame_ms;
                t = command_end + kByteMs * kBlockBytes;
                accepted = true;
                break;
        }
    }
    // The result stays at its default, ZOLT_COMM_ERROR. For example, three silences give 20 + 3 ×
    // 500 = 1520 ms.
    if (!accepted) {
        expected.nominal_ms = t;
        return expected;
    }
    // A line reset has no reply, so it succeeds as soon as its ACK is in.
    if (call.command == Command::LineReset) {
        expected.result = ZOLT_OK;
        expected.nominal_ms = t;
        return expected;
    }

    // What the board answers, as its script says.
    board::UnitScript& unit = config_.units[call.unit];
    const int request = RequestOf(call.command);
    std::vector<std::uint8_t> payload{unit.status[request]};
    if (call.command == Command::GetData) {
        payload.insert(payload.end(), unit.data, unit.data + unit.data_length);
    } else if (call.command == Command::GetAllData) {
        payload.insert(payload.end(), unit.all_data, unit.all_data + unit.all_data_length);
    } else if (call.command == Command::PutData && config_.store_put_data &&
               IsGoodRecord(call.record)) {
        // The record's data bytes, after its count, become the unit's GetData data, so a later
        // GetData in this life returns them.
        board::SetData(unit, board::Request::GetData, call.record.data() + 1, call.record[0]);
    }
    // A 16-byte payload gives a 21-byte frame, about 48.1 ms.
    const double reply_ms = kByteMs * (kFrameBytes + static_cast<double>(payload.size()));
    const double gap_ms = config_.resend_gap_us / 1000.0;

    // The reply frames, until one is good: each read meets one of them. The
    // board sends each when it is due (after its reply delay, after the
    // host's refusal has crossed, or a resend gap after the one before it)
    // and the line carries it once it is free.
    double due = command_end + config_.reply_delay_us / 1000.0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const board::ReplyDraw draw = board::DrawReply(config_.fault_seed, life_, replies_++);
        if (draw.fault == board::ReplyFault::Missing) {
            ++faults.withheld;
            // This read and each later one run to their deadline: 1500 ms more on the first
            // attempt, 500 ms on the last.
            expected.nominal_ms = t + kReadDeadlineMs * (kAttempts - attempt);
            return expected;
        }
        if (draw.noise.length > 0) ++faults.noise;
        // A frame starts neither before it is due nor while the line is still busy up to t, and
        // its noise goes out ahead of it.
        t = std::max(t, due) + kByteMs * draw.noise.length + reply_ms;
        switch (draw.fault) {
            case board::ReplyFault::None:
                expected.result = ResultOfStatus(payload[0]);
                if (call.command == Command::GetData || call.command == Command::GetAllData) {
                    expected.reply = payload;
                }
                expected.nominal_ms = t;
                return expected;
            case board::ReplyFault::BadChecksum:
                ++faults.bad_checksums;
                // The host refuses with a block, and the board sends again once that block has
                // crossed.
                due = t + kByteMs * kBlockBytes;
                break;
            case board::ReplyFault::BadEnd:
                ++faults.bad_ends;
                // No one answers a bad end, so the next frame is due one gap after this one was
                // due, not after it ended.
                due += gap_ms;
                break;
            case board::ReplyFault::Missing:
                break;
        }
    }
    expected.nominal_ms = t;
    return expected;
}

}  // namespace zolt::soak
