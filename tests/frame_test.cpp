// SPDX-License-Identifier: MIT
// The bytes of the link: frames as they go on the line, and acknowledgement
// blocks judged by majority.
#include <vector>

#include "link/link.h"
#include "sim_fixture.h"

namespace zolt::testing {
namespace {

using Frame = OpenBoardTest;

// What SendFrameOnce puts on the line for a payload, the board accepting it.
TEST_F(Frame, FramesOnTheLine) {
    std::vector<uint8_t> sum_17 = {0x11, 0x01, 0x02, 0x03};
    std::vector<uint8_t> long_payload(256, 0x01);
    const struct {
        std::vector<uint8_t> payload;
        std::vector<uint8_t> frame;
    } cases[] = {
        {{0xFF}, {0x16, 0x00, 0x01, 0xFF, 0xFF, 0x17}},
        {{0x58}, {0x16, 0x00, 0x01, 0x58, 0x58, 0x17}},
        {{0x62}, {0x16, 0x00, 0x01, 0x62, 0x62, 0x17}},
        {{0x5B, 0x02, 0x10, 0x20, 0x32},
         {0x16, 0x00, 0x05, 0x5B, 0x02, 0x10, 0x20, 0x32, 0xBF, 0x17}},
        {sum_17, {0x16, 0x00, 0x04, 0x11, 0x01, 0x02, 0x03, 0x17, 0x17}},
        {{}, {0x16, 0x00, 0x00, 0x00, 0x17}},
        // Control bytes inside the payload are sent as they are.
        {{0x16, 0x17}, {0x16, 0x00, 0x02, 0x16, 0x17, 0x2D, 0x17}},
        {long_payload, Concat({{0x16, 0x01, 0x00}, long_payload, {0x00, 0x17}})},
    };
    for (const auto& c : cases) {
        sim::ClearWritten(device);
        sim::Deliver(device, Repeat(ACK, 5));
        EXPECT_EQ(SendFrameOnce(handle, static_cast<uint32_t>(c.payload.size()), c.payload.data()),
                  FrameOutcome::Accepted);
        EXPECT_EQ(sim::Written(device), c.frame);
    }
}

TEST(AckBlock, JudgedByMajorityOverTheBytesReceived) {
    const struct {
        std::vector<uint8_t> block;
        FrameOutcome outcome;
    } cases[] = {
        {{0x06, 0x06, 0x06, 0x06, 0x06}, FrameOutcome::Accepted},
        {{0x15, 0x15, 0x15, 0x15, 0x15}, FrameOutcome::Rejected},
        {{0x06, 0x06, 0x06}, FrameOutcome::Accepted},  // three bytes before the timeout
        {{0x15, 0x15, 0x15}, FrameOutcome::Rejected},
        {{0x06, 0x06}, FrameOutcome::Failed},  // too few to decide
        {{}, FrameOutcome::Failed},
        {{0x06, 0x06, 0x00, 0x15, 0x15}, FrameOutcome::Failed},
        {{0x06, 0x06, 0x06, 0x15, 0x15}, FrameOutcome::Accepted},
        {{0x15, 0x15, 0x15, 0x06, 0x06}, FrameOutcome::Rejected},
        {{0x06, 0x15, 0x06, 0x15, 0x06}, FrameOutcome::Accepted},
        {{0x00, 0x00, 0x00, 0x00, 0x00}, FrameOutcome::Failed},
        {{0x16, 0x06, 0x06, 0x17, 0x06}, FrameOutcome::Accepted},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JudgeAckBlock(c.block.data(), static_cast<uint32_t>(c.block.size())), c.outcome)
            << ::testing::PrintToString(c.block);
    }
    // A driver that claims more than five bytes is judged on the five.
    const uint8_t block[8] = {0x15, 0x15, 0x06, 0x06, 0x00, 0x06, 0x06, 0x06};
    EXPECT_EQ(JudgeAckBlock(block, 8), FrameOutcome::Failed);
}

}  // namespace
}  // namespace zolt::testing
