// SPDX-License-Identifier: MIT
// The bytes of the link: data frames and acknowledgement blocks.
//
// A data frame is SYN, a 16-bit big-endian payload length, the payload, the
// payload's byte sum modulo 256, and ETB. Fields are known by position only: a
// payload or checksum byte may itself be SYN or ETB. Whoever receives a frame
// answers with a block of five ACK (taken) or five NAK (refused).
#pragma once

#include <cstdint>

namespace zolt {

inline constexpr std::uint8_t SYN = 0x16;
inline constexpr std::uint8_t ETB = 0x17;
inline constexpr std::uint8_t ACK = 0x06;
inline constexpr std::uint8_t NAK = 0x15;

inline constexpr std::uint32_t kFrameHeaderSize = 3;   // SYN, length high, length low
inline constexpr std::uint32_t kFrameTrailerSize = 2;  // checksum, ETB
inline constexpr std::uint32_t kAckBlockSize = 5;
// Fewer bytes than this in an acknowledgement block decide nothing.
inline constexpr std::uint32_t kAckMajority = 3;

enum class FrameOutcome : std::uint8_t { Accepted, Rejected, Failed };

// The functions of the format are inline, so that the board's side, which
// links none of the library, reads frames by the very same rules.

inline std::uint8_t Checksum(const std::uint8_t* payload, std::uint32_t length) {
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        sum = static_cast<std::uint8_t>(sum + payload[i]);
    return sum;
}

// Fills header with the three bytes that open a frame of this payload length.
inline void FrameHeader(std::uint32_t length, std::uint8_t (&header)[kFrameHeaderSize]) {
    header[0] = SYN;
    header[1] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
    header[2] = static_cast<std::uint8_t>(length & 0xFF);
}

// Judges the bytes actually received of an acknowledgement block (at most five
// are looked at) by majority: three ACK accept, else three NAK reject, else the
// block decides nothing and the attempt has failed.
inline FrameOutcome JudgeAckBlock(const std::uint8_t* block, std::uint32_t received) {
    if (received > kAckBlockSize) received = kAckBlockSize;
    if (received < kAckMajority) return FrameOutcome::Failed;
    std::uint32_t acks = 0;
    std::uint32_t naks = 0;
    for (std::uint32_t i = 0; i < received; ++i) {
        if (block[i] == ACK) ++acks;
        if (block[i] == NAK) ++naks;
    }
    if (acks >= kAckMajority) return FrameOutcome::Accepted;
    if (naks >= kAckMajority) return FrameOutcome::Rejected;
    return FrameOutcome::Failed;
}

}  // namespace zolt
