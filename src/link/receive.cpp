// SPDX-License-Identifier: MIT
// Reply frames, board to host.
#include "driver/ft_driver.h"
#include "link.h"
#include "tick/tick.h"

namespace zolt {

namespace {

bool WriteBlock(InterfaceHandle handle, std::uint8_t byte) {
    std::uint8_t block[kAckBlockSize] = {byte, byte, byte, byte, byte};
    FT_DWORD written = 0;
    return FT_Write(handle, block, kAckBlockSize, &written) == FT_OK;
}

// Drops bytes up to the next SYN, within the hunt's limit and deadline.
bool HuntStart(InterfaceHandle handle) {
    const std::uint32_t start = TickCount();
    for (std::uint32_t dropped = 0; dropped <= kHuntLimit; ++dropped) {
        std::uint8_t byte = 0;
        if (!ReadExact(handle, &byte, 1)) return false;
        if (byte == SYN) return true;
        if (ElapsedMs(start, TickCount()) >= kHuntDeadlineMs) return false;
    }
    return false;
}

}  // namespace

bool ReadExact(InterfaceHandle handle, std::uint8_t* buffer, std::uint32_t count) {
    const std::uint32_t start = TickCount();
    std::uint32_t queued = 0;
    while (queued < count) {
        FT_DWORD transmit = 0;
        FT_DWORD events = 0;
        if (FT_GetStatus(handle, &queued, &transmit, &events) != FT_OK) return false;
        // Checked after every poll, also the one that finds the bytes: the read
        // must have been complete within the deadline.
        if (ElapsedMs(start, TickCount()) >= kReadDeadlineMs) return false;
    }
    FT_DWORD returned = 0;
    if (FT_Read(handle, buffer, count, &returned) != FT_OK) return false;
    // A driver that hands over fewer bytes than were queued would leave stale
    // buffer contents to be taken as the reply.
    return returned == count;
}

FrameOutcome ReceiveFrameOnce(InterfaceHandle handle, std::uint32_t* received, std::uint8_t* buffer,
                              std::uint32_t capacity) {
    *received = 0;
    if (!HuntStart(handle)) return FrameOutcome::Failed;

    std::uint8_t length_high = 0;
    std::uint8_t length_low = 0;
    if (!ReadExact(handle, &length_high, 1) || !ReadExact(handle, &length_low, 1)) {
        return FrameOutcome::Failed;
    }
    std::uint32_t length = length_high * 256u + length_low;
    // Surplus payload stays queued; the next two bytes are then taken as the
    // trailer, so such a frame normally fails.
    if (length > capacity) length = capacity;
    std::uint8_t none = 0;
    std::uint8_t* payload = buffer != nullptr ? buffer : &none;
    if (!ReadExact(handle, payload, length)) return FrameOutcome::Failed;

    std::uint8_t checksum = 0;
    std::uint8_t end = 0;
    if (!ReadExact(handle, &checksum, 1) || !ReadExact(handle, &end, 1)) {
        return FrameOutcome::Failed;
    }
    // Without its end byte where the length says, this may not be a frame at
    // all: it is not answered, and the next attempt hunts anew.
    if (end != ETB) return FrameOutcome::Failed;
    if (Checksum(payload, length) != checksum) {
        return WriteBlock(handle, NAK) ? FrameOutcome::Rejected : FrameOutcome::Failed;
    }
    if (!WriteBlock(handle, ACK)) return FrameOutcome::Failed;
    *received = length;
    return FrameOutcome::Accepted;
}

ResultCode ReceiveReply(InterfaceHandle handle, std::uint32_t* received, std::uint8_t* buffer,
                        std::uint32_t capacity) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (ReceiveFrameOnce(handle, received, buffer, capacity) == FrameOutcome::Accepted) {
            return ZOLT_OK;
        }
    }
    return ZOLT_COMM_ERROR;
}

}  // namespace zolt
