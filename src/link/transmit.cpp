// SPDX-License-Identifier: MIT
// Command frames, host to board.
#include "driver/ft_driver.h"
#include "link.h"

namespace zolt {

// Waits 20 ms so bytes still crossing the line arrive, then drops what is queued in one read of at
// most 256 bytes; any excess stays queued.
void PurgeInput(InterfaceHandle handle) {
    BusyDelay(kPurgeSettleMs);
    FT_DWORD queued = 0;
    FT_DWORD transmit = 0;
    FT_DWORD events = 0;
    if (FT_GetStatus(handle, &queued, &transmit, &events) != FT_OK) return;
    if (queued == 0) return;
    std::uint8_t scratch[kPurgeLimit];
    FT_DWORD dropped = 0;
    FT_Read(handle, scratch, queued < kPurgeLimit ? queued : kPurgeLimit, &dropped);
}

FrameOutcome SendFrameOnce(InterfaceHandle handle, std::uint32_t length,
                           const std::uint8_t* payload) {
    std::uint8_t header[kFrameHeaderSize];
    FrameHeader(length, header);
    // The checksum covers the payload alone, not the header.
    std::uint8_t trailer[kFrameTrailerSize] = {Checksum(payload, length), ETB};
    FT_DWORD written = 0;
    // The driver's write takes a mutable pointer but only reads the bytes.
    if (FT_Write(handle, header, sizeof header, &written) != FT_OK) return FrameOutcome::Failed;
    if (FT_Write(handle, const_cast<std::uint8_t*>(payload), length, &written) != FT_OK) {
        return FrameOutcome::Failed;
    }
    if (FT_Write(handle, trailer, sizeof trailer, &written) != FT_OK) return FrameOutcome::Failed;

    // Zeroed, so bytes that a short read leaves unfilled count as neither ACK nor NAK.
    std::uint8_t block[kAckBlockSize] = {};
    FT_DWORD received = 0;
    // A short read still goes to JudgeAckBlock, which fails it below three bytes.
    if (FT_Read(handle, block, kAckBlockSize, &received) != FT_OK) return FrameOutcome::Failed;
    return JudgeAckBlock(block, received);
}

ResultCode SendCommand(InterfaceHandle handle, std::uint32_t length, const std::uint8_t* payload) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Rejected and Failed both resend the same frame, for three sends in all.
        if (SendFrameOnce(handle, length, payload) == FrameOutcome::Accepted) return ZOLT_OK;
    }
    return ZOLT_COMM_ERROR;
}

}  // namespace zolt
