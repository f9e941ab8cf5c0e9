// SPDX-License-Identifier: MIT
// Sending command frames to a board and receiving its reply frames.
#pragma once

#include <cstdint>

#include "frame.h"
#include "zolt.h"

namespace zolt {

// Fixed timing of the link, in milliseconds of the tick counter.
inline constexpr std::uint32_t kReadDeadlineMs = 500;
inline constexpr std::uint32_t kPurgeSettleMs = 20;
inline constexpr std::uint32_t kPurgeLimit = 256;
inline constexpr int kAttempts = 3;
// A hunt for the start of a reply gives up after dropping this many other
// bytes, or after dropping bytes for this long, so that a line that keeps
// sending noise cannot hold a call for long: at the line's speed the limit
// takes about 2.3 s to fill, room enough for the surplus of a reply longer
// than the caller's buffer; the deadline bounds noise that trickles in just
// inside each read's 500 ms.
inline constexpr std::uint32_t kHuntLimit = 1024;
inline constexpr std::uint32_t kHuntDeadlineMs = 3000;

// (now - start) on the wrapping 32-bit tick counter.
inline std::uint32_t ElapsedMs(std::uint32_t start, std::uint32_t now) {
    return now - start;
}

// Spins on the tick counter until ms have passed.
void BusyDelay(std::uint32_t ms);

// Lets stale bytes settle for 20 ms, then drops at most 256 queued bytes.
void PurgeInput(InterfaceHandle handle);

// Writes one frame of the payload and judges the board's acknowledgement block.
FrameOutcome SendFrameOnce(InterfaceHandle handle, std::uint32_t length,
                           const std::uint8_t* payload);

// Sends the frame until the board accepts it, three times at most.
// ZOLT_OK or ZOLT_COMM_ERROR.
ResultCode SendCommand(InterfaceHandle handle, std::uint32_t length, const std::uint8_t* payload);

// Waits until count bytes are queued, each poll within 500 ms of the start, then
// reads them. False on a driver failure, the deadline, or a short read.
bool ReadExact(InterfaceHandle handle, std::uint8_t* buffer, std::uint32_t count);

// Reads one reply frame into buffer (at most capacity payload bytes) and answers
// it: acceptance for a good checksum, rejection for a bad one, nothing for a bad
// end byte. *received is the stored payload length of an accepted frame, else 0.
FrameOutcome ReceiveFrameOnce(InterfaceHandle handle, std::uint32_t* received, std::uint8_t* buffer,
                              std::uint32_t capacity);

// Awaits a reply frame until one is accepted, three times at most.
// ZOLT_OK or ZOLT_COMM_ERROR.
ResultCode ReceiveReply(InterfaceHandle handle, std::uint32_t* received, std::uint8_t* buffer,
                        std::uint32_t capacity);

}  // namespace zolt
