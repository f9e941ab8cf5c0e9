// SPDX-License-Identifier: MIT
#include "frame.h"

namespace zolt {

// Adds with wraparound at each step, which gives the sum modulo 256. A length of 0 gives 0, and
// 0x16 plus 0x17 gives 0x2D.
std::uint8_t Checksum(const std::uint8_t* payload, std::uint32_t length) {
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        sum = static_cast<std::uint8_t>(sum + payload[i]);
    return sum;
}

void FrameHeader(std::uint32_t length, std::uint8_t (&header)[kFrameHeaderSize]) {
    header[0] = SYN;
    // The length goes big-endian: 1096 gives 04 48.
    header[1] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
    header[2] = static_cast<std::uint8_t>(length & 0xFF);
}

FrameOutcome JudgeAckBlock(const std::uint8_t* block, std::uint32_t received) {
    if (received > kAckBlockSize) received = kAckBlockSize;
    // With fewer than three bytes, neither kind can reach a majority.
    if (received < kAckMajority) return FrameOutcome::Failed;
    std::uint32_t acks = 0;
    std::uint32_t naks = 0;
    for (std::uint32_t i = 0; i < received; ++i) {
        if (block[i] == ACK) ++acks;
        if (block[i] == NAK) ++naks;
    }
    // At most five bytes are counted, so both counts can never reach three and the order of these
    // tests does not matter.
    if (acks >= kAckMajority) return FrameOutcome::Accepted;
    if (naks >= kAckMajority) return FrameOutcome::Rejected;
    return FrameOutcome::Failed;
}

}  // namespace zolt
