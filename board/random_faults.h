// SPDX-License-Identifier: MIT
// Faults drawn at random, yet known to whoever holds the seed.
//
// A board with random faults (the script's --random-faults SEED) draws the
// answer to every frame from the host and the fault of every reply frame it
// starts from a function of the seed, the board's life (how many times it
// has come back since it was first plugged in) and the number of the frame or
// reply within that life, and of nothing else. A program that drives such a
// board calls the same functions to know, frame by frame, what the board
// does, and so what each of its calls must give.
//
// The odds, in draws per thousand:
// - a frame from the host: unplugged as it arrives 4, answered NAK 40, left
//   unanswered 12, answered ACK the rest;
// - a reply frame: withheld 8, a bad checksum 40, a bad end byte 25, sent
//   whole the rest; independently, 1 to 8 bytes of noise before it 60 (noise
//   never holds the frame's first byte, SYN).
#pragma once

#include <cstdint>

#include "board/board_model.h"

namespace zolt::board {

enum class FrameAnswer : std::uint8_t { Ack, Nak, Silence, Unplug };

struct ReplyDraw {
    ReplyFault fault;
    Block noise;  // empty for none
};

// The answer to the host's frame number frame (from 0) of the board's life.
FrameAnswer DrawFrameAnswer(std::uint64_t seed, std::uint32_t life, std::uint32_t frame);

// The fault of the board's reply frame number reply (from 0) of its life.
ReplyDraw DrawReply(std::uint64_t seed, std::uint32_t life, std::uint32_t reply);

// A seed for one of several boards, or for one life of a board that a
// program starts anew for every life (a zolt-board on a pseudo-terminal):
// the same inputs give the same seed.
std::uint64_t DeriveSeed(std::uint64_t seed, std::uint64_t part);

}  // namespace zolt::board
