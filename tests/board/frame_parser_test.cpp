// SPDX-License-Identifier: MIT
//
// The board's side's frame parser: what each run of bytes on the line comes
// to, by the same position rules the library reads replies by.
#include "board/frame_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zolt::board {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What a run of bytes completed, and where: "Frame@5".
std::string Outcomes(FrameParser& parser, const Bytes& bytes) {
    static const char* const kNames[] = {"Nothing", "Frame", "BadChecksum", "BadEnd", "Block"};
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const Parsed parsed = Feed(parser, bytes[i]);
        if (parsed == Parsed::Nothing) continue;
        if (!text.empty()) text += ' ';
        // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) of a
        // const char* + std::string&& inside libstdc++ that cannot overlap.
        text += kNames[static_cast<int>(parsed)];
        text += '@';
        text += std::to_string(i);
    }
    return text;
}

Bytes Kept(const FrameParser& parser) {
    return {parser.payload, parser.payload + KeptLength(parser)};
}

TEST(FrameParser, ReadsFieldsByPosition) {
    const struct {
        const char* name;
        Bytes bytes;
        std::string outcomes;
        Bytes payload;  // of the last frame
    } cases[] = {
        {"one-byte command", {0x16, 0x00, 0x01, 0x5A, 0x5A, 0x17}, "Frame@5", {0x5A}},
        {"bytes before SYN are dropped",
         {0x00, 0x06, 0x17, 0x16, 0x00, 0x01, 0x5A, 0x5A, 0x17},
         "Frame@8",
         {0x5A}},
        {"empty payload", {0x16, 0x00, 0x00, 0x00, 0x17}, "Frame@4", {}},
        {"SYN and ETB in the payload",
         {0x16, 0x00, 0x02, 0x16, 0x17, 0x2D, 0x17},
         "Frame@6",
         {0x16, 0x17}},
        {"checksum byte is ETB",
         {0x16, 0x00, 0x04, 0x11, 0x01, 0x02, 0x03, 0x17, 0x17},
         "Frame@8",
         {0x11, 0x01, 0x02, 0x03}},
        {"checksum byte is SYN", {0x16, 0x00, 0x01, 0x16, 0x16, 0x17}, "Frame@5", {0x16}},
        {"length high byte is SYN", {0x16, 0x16, 0x00}, "", {}},
        {"bad checksum", {0x16, 0x00, 0x01, 0x5A, 0x5B, 0x17}, "BadChecksum@5", {0x5A}},
        {"bad end byte", {0x16, 0x00, 0x01, 0x5A, 0x5A, 0x18}, "BadEnd@5", {0x5A}},
        // An end byte of SYN is only an end byte: the hunt starts after it, so
        // the bytes that follow it are dropped up to the next SYN.
        {"end byte is SYN",
         {0x16, 0x00, 0x01, 0x5A, 0x5A, 0x16, 0x00, 0x01, 0x5A, 0x5A, 0x17,  //
          0x16, 0x00, 0x01, 0x58, 0x58, 0x17},
         "BadEnd@5 Frame@16",
         {0x58}},
        {"two frames back to back",
         {0x16, 0x00, 0x01, 0xFF, 0xFF, 0x17, 0x16, 0x00, 0x01, 0x58, 0x58, 0x17},
         "Frame@5 Frame@11",
         {0x58}},
        // ACK and NAK between frames are dropped unless a block is expected.
        {"blocks unexpected", {0x06, 0x06, 0x06, 0x06, 0x06, 0x15}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameParser parser;
        Init(parser);
        EXPECT_EQ(Outcomes(parser, c.bytes), c.outcomes);
        if (!c.outcomes.empty()) {
            EXPECT_EQ(Kept(parser), c.payload);
        }
    }
}

TEST(FrameParser, ReadsBlocksByPositionWhenExpected) {
    const struct {
        const char* name;
        Bytes bytes;
        std::string outcomes;
        Bytes block;
    } cases[] = {
        {"ACK block", {0x06, 0x06, 0x06, 0x06, 0x06}, "Block@4", {0x06, 0x06, 0x06, 0x06, 0x06}},
        {"NAK block after noise",
         {0x00, 0x15, 0x15, 0x15, 0x15, 0x15},
         "Block@5",
         {0x15, 0x15, 0x15, 0x15, 0x15}},
        // Once begun, the next four bytes belong to the block, SYN or not.
        {"SYN inside a block",
         {0x06, 0x16, 0x06, 0x17, 0x06},
         "Block@4",
         {0x06, 0x16, 0x06, 0x17, 0x06}},
        {"a frame instead", {0x16, 0x00, 0x01, 0x5A, 0x5A, 0x17}, "Frame@5", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameParser parser;
        Init(parser);
        parser.expect_block = true;
        EXPECT_EQ(Outcomes(parser, c.bytes), c.outcomes);
        if (!c.block.empty()) {
            EXPECT_EQ(Bytes(parser.block, parser.block + kBlockSize), c.block);
        }
    }
}

TEST(FrameParser, LongPayloadsAreSummedWholeAndKeptInPart) {
    Bytes payload(kMaxParsedPayload + 72);  // 1096: a length of 04 48
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7);
    std::uint8_t sum = 0;
    for (std::uint8_t b : payload)
        sum = static_cast<std::uint8_t>(sum + b);
    Bytes frame = {0x16, 0x04, 0x48};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(sum);
    frame.push_back(0x17);

    FrameParser parser;
    Init(parser);
    EXPECT_EQ(Outcomes(parser, frame), "Frame@" + std::to_string(frame.size() - 1));
    EXPECT_EQ(parser.length, payload.size());
    EXPECT_EQ(Kept(parser), Bytes(payload.begin(), payload.begin() + kMaxParsedPayload));
}

// With a cap, as the library reads a reply longer than its caller's buffer:
// the surplus payload is taken for checksum and end byte.
TEST(FrameParser, ALengthOverTheCapIsReadAsTheCap) {
    FrameParser parser;
    Init(parser, 2);
    // Declared 3: payload 01 02, "checksum" 03 (which happens to match), "end" 06.
    EXPECT_EQ(Outcomes(parser, {0x16, 0x00, 0x03, 0x01, 0x02, 0x03, 0x06, 0x17}), "BadEnd@6");
    EXPECT_EQ(parser.length, 2u);
    // Within the cap a frame is read whole.
    EXPECT_EQ(Outcomes(parser, {0x16, 0x00, 0x02, 0x01, 0x02, 0x03, 0x17}), "Frame@6");
}

TEST(FrameParser, RestartDropsWhatWasBegun) {
    FrameParser parser;
    Init(parser);
    parser.expect_block = true;
    EXPECT_EQ(Outcomes(parser, {0x16, 0x00, 0x05, 0x01}), "");
    Restart(parser);
    EXPECT_EQ(Outcomes(parser, {0x06, 0x06, 0x06}), "");
    Restart(parser);
    EXPECT_EQ(Outcomes(parser, {0x16, 0x00, 0x01, 0x5A, 0x5A, 0x17}), "Frame@5");
}

}  // namespace
}  // namespace zolt::board
