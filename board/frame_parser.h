// SPDX-License-Identifier: MIT
//
// Frames and acknowledgement blocks out of the bytes on the line, one byte at
// a time, for whatever watches or plays the board's side of the link.
//
// Fields are known by position only, as the library reads them: after SYN
// come two length bytes, that many payload bytes, the checksum and the end
// byte, whatever their values (a payload, checksum or end byte may itself be
// SYN or ETB). Between frames, bytes other than SYN are dropped, except that
// while a block is expected an ACK or NAK begins one: it and the next four
// bytes, whatever they are, are the block.
//
// The parser is a plain struct: it keeps no clock and calls nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolt::board {

// Payload bytes kept of one frame; the rest of a longer frame is read (and
// summed) but not kept.
inline constexpr std::size_t kMaxParsedPayload = 1024;
inline constexpr std::size_t kBlockSize = 5;
// A length cap that caps nothing: the length field is 16 bits.
inline constexpr std::uint32_t kNoLengthCap = 0xFFFF;

// What a byte completes.
enum class Parsed : std::uint8_t {
    Nothing,      // the byte began or continued something, or was dropped
    Frame,        // a frame with ETB at its end and the checksum of its payload
    BadChecksum,  // a frame with ETB at its end and a checksum that does not match
    BadEnd,       // a frame whose end byte is not ETB; its checksum is not judged
    Block,        // the fifth byte of a block
};

struct FrameParser {
    // A length field above this is read as this, as the library reads a reply
    // longer than its caller's buffer: the surplus is then taken for the
    // trailer and what follows.
    std::uint32_t length_cap;
    bool expect_block;  // whether an ACK or NAK between frames begins a block

    std::uint8_t state;
    std::uint32_t length;    // the payload length read, after the cap
    std::uint32_t received;  // payload bytes read so far
    std::uint8_t sum;
    std::uint8_t checksum;  // the checksum byte as it came
    std::uint8_t end;       // the end byte as it came
    std::uint8_t payload[kMaxParsedPayload];
    std::uint8_t block[kBlockSize];
    std::uint8_t block_length;
};

void Init(FrameParser& parser, std::uint32_t length_cap = kNoLengthCap);

// Back to the hunt for a frame; a frame or block in progress is dropped.
void Restart(FrameParser& parser);

// Takes the next byte.
Parsed Feed(FrameParser& parser, std::uint8_t byte);

// Payload bytes kept of the last frame: its length, up to kMaxParsedPayload.
std::size_t KeptLength(const FrameParser& parser);

}  // namespace zolt::board
