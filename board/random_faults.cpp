// SPDX-License-Identifier: MIT
#include "board/random_faults.h"

#include "link/frame.h"

namespace zolt::board {

namespace {

// The draws of one kind come from streams of their own.
constexpr std::uint64_t kFrameStream = 0x46524D;  // "FRM"
constexpr std::uint64_t kReplyStream = 0x52504C;  // "RPL"
constexpr std::uint64_t kNoiseStream = 0x4E5353;  // "NSS"

// A 64-bit finaliser: every bit of the input moves about half the output.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Each input passes through its own Mix, so a draw is fixed by its seed, stream, life and number
// together and changes when any one of them changes.
std::uint64_t Draw(std::uint64_t seed, std::uint64_t stream, std::uint32_t life,
                   std::uint32_t number) {
    return Mix(Mix(Mix(seed ^ Mix(stream)) ^ life) ^ number);
}

// Below this, out of a thousand.
struct Odds {
    std::uint32_t first, second, third;
};
constexpr Odds kFrameOdds = {4, 4 + 40, 4 + 40 + 12};  // unplug, NAK, silence
constexpr Odds kReplyOdds = {8, 8 + 40, 8 + 40 + 25};  // missing, checksum, end
constexpr std::uint32_t kNoiseOdds = 60;
constexpr std::uint32_t kMostNoise = 8;

}  // namespace

FrameAnswer DrawFrameAnswer(std::uint64_t seed, std::uint32_t life, std::uint32_t frame) {
    // The draw, out of a thousand, is compared with running bounds: 0 to 3 unplugs, 4 to 43
    // answers NAK, 44 to 55 leaves silence, and 56 and up answers ACK.
    const auto draw = static_cast<std::uint32_t>(Draw(seed, kFrameStream, life, frame) % 1000);
    if (draw < kFrameOdds.first) return FrameAnswer::Unplug;
    if (draw < kFrameOdds.second) return FrameAnswer::Nak;
    if (draw < kFrameOdds.third) return FrameAnswer::Silence;
    return FrameAnswer::Ack;
}

ReplyDraw DrawReply(std::uint64_t seed, std::uint32_t life, std::uint32_t reply) {
    ReplyDraw result{};
    const auto draw = static_cast<std::uint32_t>(Draw(seed, kReplyStream, life, reply) % 1000);
    if (draw < kReplyOdds.first) {
        result.fault = ReplyFault::Missing;
    } else if (draw < kReplyOdds.second) {
        result.fault = ReplyFault::BadChecksum;
    } else if (draw < kReplyOdds.third) {
        result.fault = ReplyFault::BadEnd;
    }
    // Noise has a stream of its own, so whether noise comes does not depend on the fault drawn
    // above.
    std::uint64_t noise = Draw(seed, kNoiseStream, life, reply);
    if (noise % 1000 >= kNoiseOdds) return result;
    // The low three decimal digits decided whether there is noise; the quotient supplies first the
    // length, then the bytes.
    noise /= 1000;
    result.noise.length = static_cast<std::uint16_t>(1 + noise % kMostNoise);
    noise /= kMostNoise;
    for (std::uint16_t i = 0; i < result.noise.length; ++i) {
        auto byte = static_cast<std::uint8_t>(noise & 0xFF);
        // Each byte is the low eight bits, and the rest is remixed for the next byte.
        noise = Mix(noise);
        // SYN starts a frame, so noise carries 0x00 in its place.
        if (byte == SYN) byte = 0x00;
        result.noise.bytes[i] = byte;
    }
    return result;
}

std::uint64_t DeriveSeed(std::uint64_t seed, std::uint64_t part) {
    // part is mixed on its own before the seed joins it, and the same seed and part always give
    // the same result.
    return Mix(seed ^ Mix(part + 1));
}

}  // namespace zolt::board
