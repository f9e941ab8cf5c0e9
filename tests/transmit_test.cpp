// SPDX-License-Identifier: MIT
// Sending a command until the board accepts it, and the purge before it.
#include <vector>

#include "link/link.h"
#include "sim_fixture.h"

namespace zolt::testing {
namespace {

using Transmit = OpenBoardTest;

const std::vector<uint8_t> kStandbyFrame = {0x16, 0x00, 0x01, 0x58, 0x58, 0x17};
const uint8_t kStandby = 0x58;

std::vector<uint8_t> Times(const std::vector<uint8_t>& bytes, int n) {
    std::vector<uint8_t> all;
    for (int i = 0; i < n; ++i)
        all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
}

board::Block BlockOf(std::vector<uint8_t> bytes) {
    board::Block block{};
    block.length = static_cast<uint16_t>(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        block.bytes[i] = bytes[i];
    return block;
}

// How the board answers the first frames, and what the host makes of it.
TEST_F(Transmit, RepeatsTheFrameUntilTheBoardAccepts) {
    const struct {
        const char* name;
        std::vector<std::vector<uint8_t>> answers;  // to the first frames; then five ACK
        int frames;
        ResultCode result;
    } cases[] = {
        {"accepted at once", {}, 1, ZOLT_OK},
        {"rejected twice", {Repeat(NAK, 5), Repeat(NAK, 5)}, 3, ZOLT_OK},
        {"two ACK only", {Bytes({ACK, ACK})}, 2, ZOLT_OK},
        {"indecisive", {Bytes({ACK, ACK, 0x00, NAK, NAK})}, 2, ZOLT_OK},
        {"silent twice", {{}, {}}, 3, ZOLT_OK},
        {"rejected three times",
         {Repeat(NAK, 5), Repeat(NAK, 5), Repeat(NAK, 5)},
         3,
         ZOLT_COMM_ERROR},
        {"silent for good", {{}, {}, {}}, 3, ZOLT_COMM_ERROR},
    };
    for (const auto& c : cases) {
        SetUp();
        board::Config& script = Script();
        script.ack_script_length = static_cast<uint8_t>(c.answers.size());
        for (size_t i = 0; i < c.answers.size(); ++i)
            script.ack_script[i] = BlockOf(c.answers[i]);
        StartBoard();
        EXPECT_EQ(SendCommand(handle, 1, &kStandby), c.result) << c.name;
        EXPECT_EQ(sim::Written(device), Times(kStandbyFrame, c.frames)) << c.name;
    }
}

TEST_F(Transmit, ThreeAckBytesAcceptAfterTheReadTimeout) {
    sim::Deliver(device, Bytes({ACK, ACK, ACK}));
    const uint64_t start = sim::NowUs();
    EXPECT_EQ(SendFrameOnce(handle, 1, &kStandby), FrameOutcome::Accepted);
    EXPECT_EQ(sim::NowUs() - start, 500000u);
    EXPECT_EQ(sim::Log().back().Text(), "FT_Read(5 -> 3)");
}

TEST_F(Transmit, ABoardThatNeverAnswersCostsThreeReadTimeouts) {
    const uint64_t start = sim::NowUs();
    EXPECT_EQ(SendCommand(handle, 1, &kStandby), ZOLT_COMM_ERROR);
    EXPECT_EQ(sim::NowUs() - start, 1500000u);
    EXPECT_EQ(sim::Written(device), Times(kStandbyFrame, 3));
}

TEST_F(Transmit, AFailedWriteEndsTheAttemptThere) {
    // The payload write of the first attempt fails: the rest of that frame is
    // never sent, and the next attempt writes the whole frame again. The board
    // takes the stray header as the start of a frame, so it misses the second
    // frame too and accepts the third.
    sim::FailCall("FT_Write", device, FT_IO_ERROR, 1, 1);
    StartBoard();
    EXPECT_EQ(SendCommand(handle, 1, &kStandby), ZOLT_OK);
    EXPECT_EQ(sim::Written(device), Concat({Bytes({0x16, 0x00, 0x01}), Times(kStandbyFrame, 2)}));
}

TEST_F(Transmit, AFailedAcknowledgementReadIsAFailedAttempt) {
    sim::FailCall("FT_Read", device, FT_IO_ERROR, 2);
    StartBoard();
    EXPECT_EQ(SendCommand(handle, 1, &kStandby), ZOLT_OK);
    EXPECT_EQ(sim::Written(device), Times(kStandbyFrame, 3));
}

TEST_F(Transmit, PurgeDropsAtMost256StaleBytes) {
    sim::Deliver(device, Repeat(0x33, 300));
    const uint64_t start = sim::NowUs();
    PurgeInput(handle);
    EXPECT_GE(sim::NowUs() - start, 20000u);
    EXPECT_EQ(sim::Pending(device), 44u);
    EXPECT_EQ(sim::CallTexts(true),
              (std::vector<std::string>{"FT_GetStatus(300)", "FT_Read(256 -> 256)"}));
}

TEST_F(Transmit, PurgeSettlesFirstAndKeepsWhatArrivesLater) {
    sim::Deliver(device, Bytes({1, 2, 3}), 19);  // arrives within the settle time
    sim::Deliver(device, Bytes({4, 5}), 40);     // arrives after the purge
    PurgeInput(handle);
    EXPECT_EQ(sim::Pending(device), 2u);
    // An empty queue, or a failing status call, reads nothing.
    sim::ClearLog();
    sim::FailCall("FT_GetStatus", device, FT_IO_ERROR);
    PurgeInput(handle);
    EXPECT_EQ(sim::CallTexts(true), (std::vector<std::string>{"FT_GetStatus()"}));
}

// The delay lasts at least its time and ends within a reading or two of it,
// however often the tick counter is read and wherever it wraps.
TEST(BusyDelay, LastsItsTimeAcrossTheTickCounterWrap) {
    const struct {
        uint32_t start_ms;
        uint32_t delay_ms;
        uint32_t tick_step_us;  // virtual time between two readings of the counter
    } cases[] = {
        {0, 0, 1000},      {0, 20, 1000}, {0xFFFFFFF0u, 20, 1000}, {0xFFFFFFFFu, 1, 1000},
        {1000, 500, 1000}, {0, 20, 10},   {0xFFFFFFF8u, 20, 10},   {0xFFFFFFFEu, 20, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start_ms << " + " << c.delay_ms << " ms, "
                                          << c.tick_step_us << " us a reading");
        sim::Reset();
        sim::SetTickStepUs(c.tick_step_us);
        sim::SetTickMs(c.start_ms);
        const uint64_t start_us = sim::NowUs();
        BusyDelay(c.delay_ms);
        const uint64_t elapsed_us = sim::NowUs() - start_us;
        // The counter counts whole milliseconds: the first one may be cut short.
        EXPECT_GE(elapsed_us + 1000, uint64_t{c.delay_ms} * 1000);
        EXPECT_LE(elapsed_us, uint64_t{c.delay_ms} * 1000 + 2 * c.tick_step_us + 1000);
    }
}

}  // namespace
}  // namespace zolt::testing
