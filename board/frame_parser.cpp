// SPDX-License-Identifier: MIT
#include "board/frame_parser.h"

#include <cstring>

#include "link/frame.h"

namespace zolt::board {

namespace {

// The state field holds these as plain bytes; kHunt is zero, so the memset in Init leaves a new
// parser hunting for SYN.
enum State : std::uint8_t { kHunt, kLengthHigh, kLengthLow, kPayload, kChecksum, kEnd, kBlock };

// Stores the byte and, once kBlockSize (5) bytes are held, returns to the hunt and reports Block;
// block_length is reset where a block begins and in Restart, not here.
Parsed TakeBlockByte(FrameParser& p, std::uint8_t byte) {
    p.block[p.block_length++] = byte;
    if (p.block_length < kBlockSize) return Parsed::Nothing;
    p.state = kHunt;
    return Parsed::Block;
}

}  // namespace

// Zeroing also clears expect_block, so ACK and NAK bytes between frames are dropped until the
// caller sets it.
void Init(FrameParser& parser, std::uint32_t length_cap) {
    std::memset(&parser, 0, sizeof parser);
    parser.length_cap = length_cap;
}

void Restart(FrameParser& parser) {
    parser.state = kHunt;
    parser.block_length = 0;
}

// Length is the value after the cap, so a 2000-byte frame under kNoLengthCap gives 1024 here while
// all 2000 bytes were summed.
std::size_t KeptLength(const FrameParser& parser) {
    return parser.length < kMaxParsedPayload ? parser.length : kMaxParsedPayload;
}

Parsed Feed(FrameParser& p, std::uint8_t byte) {
    switch (p.state) {
        case kHunt:
            // SYN starts a frame even while a block is expected, so a frame is never swallowed as
            // a block.
            if (byte == SYN) {
                p.state = kLengthHigh;
            } else if (p.expect_block && (byte == ACK || byte == NAK)) {
                p.state = kBlock;
                p.block_length = 0;
                return TakeBlockByte(p, byte);
            }
            return Parsed::Nothing;
        case kLengthHigh:
            // High byte first: length bytes 01 02 give 258.
            p.length = static_cast<std::uint32_t>(byte) << 8;
            p.state = kLengthLow;
            return Parsed::Nothing;
        case kLengthLow:
            p.length |= byte;
            // With a cap of 4 and a length field of 10, four bytes are payload, the fifth is read
            // as the checksum and the sixth as the end byte; later bytes are hunted through as
            // usual.
            if (p.length > p.length_cap) p.length = p.length_cap;
            p.received = 0;
            p.sum = 0;
            // A zero length must skip the payload state, where the received == length test would
            // never fire after the first increment.
            p.state = p.length > 0 ? kPayload : kChecksum;
            return Parsed::Nothing;
        case kPayload:
            // Bytes past kMaxParsedPayload are counted and summed but not stored.
            if (p.received < kMaxParsedPayload) p.payload[p.received] = byte;
            // The checksum is the payload bytes added modulo 256: payload 5A 5A sums to B4.
            p.sum = static_cast<std::uint8_t>(p.sum + byte);
            if (++p.received == p.length) p.state = kChecksum;
            return Parsed::Nothing;
        case kChecksum:
            p.checksum = byte;
            p.state = kEnd;
            return Parsed::Nothing;
        case kEnd:
            p.end = byte;
            p.state = kHunt;
            // The end byte is judged first, so a frame with both a wrong end and a wrong sum
            // reports BadEnd.
            if (byte != ETB) return Parsed::BadEnd;
            return p.sum == p.checksum ? Parsed::Frame : Parsed::BadChecksum;
        case kBlock:
            return TakeBlockByte(p, byte);
        default:
            // A state value outside the enum is treated as the hunt.
            p.state = kHunt;
            return Parsed::Nothing;
    }
}

}  // namespace zolt::board
