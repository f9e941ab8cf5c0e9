// SPDX-License-Identifier: MIT
// Fuzz target: one reply-bearing command on an open board whose line carries
// whatever bytes the input says, at the times it says, with any buffer size.
//
// Input, front to back:
//   flags   bits 0-1: the command (Standby, GetAllData, GetData, PutData);
//           bit 2: the bytes arrive at once instead of at the line's pace;
//           bit 3: a null buffer; bit 4: the tick counter is about to wrap;
//           bit 5: a wrong record check byte; bit 6: 65536 more buffer bytes
//   unit    below 0xF0: unit (value & 1); else the value itself as a bad
//           selector, 0xFF standing for 0xFFFFFFFF
//   size    16 bits: the buffer size (GetAllData, GetData) or, in its low byte,
//           the record's count (PutData)
//   wrap    how long before the tick counter wraps the call starts, in 16 ms steps
//   runs    until the end: the arrival in ms from the start of the call (16
//           bits), then a length byte L; below 0x80, L bytes follow; else one
//           byte follows, sent (L - 0x7F) * 16 times
#include <cstdint>
#include <memory>
#include <vector>

#include "commands/commands.h"
#include "emulation/sim/sim_bridge.h"
#include "fuzz_support.h"
#include "link/frame.h"
#include "registry/board_description.h"
#include "registry/registry.h"
#include "zolt.h"

using namespace zolt;
using namespace zolt::fuzz;

namespace {

enum class Command : std::uint8_t { Standby, GetAllData, GetData, PutData };

struct Case {
    Command command;
    UnitSelector unit;
    bool unit_valid;
    std::uint32_t size;
    bool null_buffer;
    bool bad_check;
    std::unique_ptr<std::uint8_t[]> buffer;  // exactly size bytes, so that ASan
    std::unique_ptr<std::uint8_t[]> record;  // sees any access past either end
    std::vector<std::uint8_t> payload;       // the command payload a good call sends
};

UnitSelector DecodeUnit(std::uint8_t value, bool* valid) {
    *valid = value < 0xF0;
    if (*valid) return value & 1u;
    return value == 0xFF ? 0xFFFFFFFFu : value;
}

std::uint8_t UnitCode(std::uint8_t unit0_code, UnitSelector unit) {
    return static_cast<std::uint8_t>(unit == ZOLT_UNIT_1 ? unit0_code + kUnitCodeStep : unit0_code);
}

// The record of `count` bytes, on the heap at its exact length.
void MakeRecord(Case& c, std::uint8_t count) {
    c.record.reset(new std::uint8_t[count + 2u]);
    c.record[0] = count;
    std::uint8_t check = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        c.record[1 + i] = static_cast<std::uint8_t>(i * 37u + 5u);
        check ^= c.record[1 + i];
    }
    c.record[1 + count] = c.bad_check ? static_cast<std::uint8_t>(check ^ 0x5A) : check;
    c.payload.assign(c.record.get(), c.record.get() + count + 2u);
    c.payload.insert(c.payload.begin(), UnitCode(kPutDataCode, c.unit));
}

ResultCode Run(Case& c, InterfaceHandle handle) {
    std::uint8_t* buffer = c.null_buffer ? nullptr : c.buffer.get();
    switch (c.command) {
        case Command::Standby:
            return ZOLT_Standby(handle, c.unit);
        case Command::GetAllData:
            return ZOLT_GetAllData(handle, c.unit, buffer, c.size);
        case Command::GetData:
            return ZOLT_GetData(handle, c.unit, buffer, c.size);
        case Command::PutData:
            return ZOLT_PutData(handle, c.unit, c.record.get());
    }
    return ZOLT_OK;
}

std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::vector<std::uint8_t> frame = {SYN, static_cast<std::uint8_t>(n >> 8),
                                       static_cast<std::uint8_t>(n & 0xFF)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(Checksum(payload.data(), n));
    frame.push_back(ETB);
    return frame;
}

// What the host wrote, read as its command frame, sent up to three times,
// then up to three answers to reply frames, each five ACK or five NAK. False
// for anything else.
struct Writes {
    int frames = 0;
    int blocks = 0;
    bool last_block_accepts = false;
};

bool ReadWrites(const std::vector<std::uint8_t>& written, const std::vector<std::uint8_t>& frame,
                Writes* writes) {
    std::size_t at = 0;
    while (writes->frames < kAttempts && written.size() - at >= frame.size() &&
           std::equal(frame.begin(), frame.end(), written.begin() + static_cast<long>(at))) {
        at += frame.size();
        ++writes->frames;
    }
    while (at < written.size()) {
        if (writes->blocks == kAttempts || written.size() - at < kAckBlockSize) return false;
        const std::uint8_t byte = written[at];
        if (byte != ACK && byte != NAK) return false;
        for (std::size_t i = 0; i < kAckBlockSize; ++i) {
            if (written[at + i] != byte) return false;
        }
        at += kAckBlockSize;
        ++writes->blocks;
        writes->last_block_accepts = byte == ACK;
    }
    return writes->frames > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    sim::Reset();
    sim::SetLogging(false);
    ClearRegistry();
    const int device = sim::AddDevice(kBoardDescription);
    std::uint32_t count = 0;
    Check(ZOLT_ScanInterface(&count) == ZOLT_OK && count == 1, "scan of one board");
    InterfaceHandle handle = nullptr;
    Check(ZOLT_OpenInterface(0, &handle) == ZOLT_OK, "open of the board");

    Case c;
    const std::uint8_t flags = in.U8();
    c.command = static_cast<Command>(flags & 3);
    c.null_buffer = (flags & 0x08) != 0;
    c.bad_check = (flags & 0x20) != 0;
    c.unit = DecodeUnit(in.U8(), &c.unit_valid);
    const std::uint16_t size_field = in.U16();
    const std::uint8_t wrap = in.U8();
    bool arguments_valid = c.unit_valid;
    switch (c.command) {
        case Command::Standby:
            c.payload = {UnitCode(kStandbyCode, c.unit)};
            break;
        case Command::GetAllData:
        case Command::GetData:
            c.size = size_field + ((flags & 0x40) != 0 ? 65536u : 0u);
            c.buffer.reset(new std::uint8_t[c.size]);
            if (c.null_buffer && c.size > 0) arguments_valid = false;
            c.payload = {UnitCode(c.command == Command::GetAllData ? kGetAllDataCode : kGetDataCode,
                                  c.unit)};
            break;
        case Command::PutData:
            MakeRecord(c, static_cast<std::uint8_t>(size_field & 0xFF));
            if (c.bad_check) arguments_valid = false;
            break;
    }

    sim::SetPaced(device, (flags & 0x04) == 0);
    if ((flags & 0x10) != 0) sim::SetTickMs(0xFFFFFFFFu - wrap * 16u);
    std::size_t delivered = 0;
    while (!in.Empty()) {
        const std::uint16_t after_ms = in.U16();
        const std::uint8_t length = in.U8();
        std::vector<std::uint8_t> run;
        if (length < 0x80) {
            for (std::uint8_t i = 0; i < length && !in.Empty(); ++i)
                run.push_back(in.U8());
        } else {
            run.assign(std::size_t{length - 0x7Fu} * 16, in.U8());
        }
        sim::Deliver(device, run, after_ms);
        delivered += run.size();
    }

    const std::uint64_t start_us = sim::NowUs();
    const ResultCode result = Run(c, handle);
    const std::uint64_t took_us = sim::NowUs() - start_us;
    const std::vector<std::uint8_t> written = sim::Written(device);

    Check(ReplyCommandMayReturn(result), "result the command may return", result);
    Check(took_us <= kReplyCommandBoundUs, "command within its time bound", took_us);
    // The hunt limit bounds what a command reads as surely as its time: a
    // board that floods the line cannot keep a call reading.
    const std::size_t taken = delivered - sim::Pending(device);
    const bool caller_buffer = c.command == Command::GetAllData || c.command == Command::GetData;
    const std::uint32_t capacity = caller_buffer ? c.size : 1;
    const std::uint32_t frame_bytes = capacity < 0xFFFF ? capacity : 0xFFFF;
    Check(taken <= kPurgeLimit + kAttempts * kAckBlockSize +
                       kAttempts * (kHuntLimit + 1 + kFrameHeaderSize - 1 + frame_bytes +
                                    kFrameTrailerSize),
          "the command reads within the hunt limit", taken);
    if (!arguments_valid) {
        Check(result == ZOLT_INVALID_PARAMETER, "bad argument refused", result);
        Check(written.empty(), "nothing sent for a bad argument", written.size());
        Check(took_us <= kPurgeBoundUs, "bad argument refused after the purge", took_us);
    } else {
        Check(result != ZOLT_INVALID_PARAMETER && result != ZOLT_INVALID_HANDLE,
              "good arguments on an open board", result);
        Writes writes;
        Check(ReadWrites(written, Frame(c.payload), &writes),
              "only the command frame and answers to replies go out", written.size());
        if (result != ZOLT_COMM_ERROR) {
            // A status, known or not, is only reported for a reply that was taken.
            Check(writes.last_block_accepts, "the reply was accepted", result);
        }
        if (caller_buffer && IsStatusResult(result)) {
            Check(c.size > 0 && ResultOfStatus(c.buffer[0]) == result,
                  "the status result is the buffer's first byte", result);
        }
        if (caller_buffer && c.size == 0) {
            Check(result == ZOLT_COMM_ERROR || result == ZOLT_DEVICE_ERROR,
                  "no status without room for it", result);
        }
    }

    Check(ZOLT_CloseInterface(handle) == ZOLT_OK, "close of the board");
    Check(sim::OpenHandleCount() == 0, "no driver handle left open", sim::OpenHandleCount());
    return 0;
}
