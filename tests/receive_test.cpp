// SPDX-License-Identifier: MIT
// Receiving reply frames: the hunt, the checks, the answer, the deadlines.
#include <vector>

#include "link/link.h"
#include "sim_fixture.h"

namespace zolt::testing {
namespace {

class Receive : public OpenBoardTest {
  protected:
    // One reception attempt into a buffer of the given capacity.
    FrameOutcome ReceiveOnce(uint32_t capacity) {
        buffer.assign(capacity, 0xAA);
        received = 99;
        return ReceiveFrameOnce(handle, &received, buffer.data(), capacity);
    }

    std::vector<uint8_t> buffer;
    uint32_t received = 0;
};

TEST_F(Receive, OneAttempt) {
    const struct {
        const char* name;
        std::vector<uint8_t> line;
        uint32_t capacity;
        FrameOutcome outcome;
        std::vector<uint8_t> stored;  // the buffer's first bytes after the attempt
        std::vector<uint8_t> answer;  // what the host wrote back
        size_t left;                  // bytes still queued
    } cases[] = {
        {"noise before the frame",
         {0x00, 0xFF, 0x33, 0x16, 0x00, 0x02, 0x11, 0x22, 0x33, 0x17},
         64,
         FrameOutcome::Accepted,
         {0x11, 0x22},
         Repeat(ACK, 5),
         0},
        {"wrong checksum",
         {0x16, 0x00, 0x02, 0x11, 0x22, 0x34, 0x17},
         64,
         FrameOutcome::Rejected,
         {0x11, 0x22},
         Repeat(NAK, 5),
         0},
        {"wrong end byte",
         {0x16, 0x00, 0x01, 0x11, 0x11, 0x18},
         64,
         FrameOutcome::Failed,
         {0x11},
         {},
         0},
        {"capacity cut",
         {0x16, 0x00, 0x02, 0x11, 0x22, 0x33, 0x17},
         1,
         FrameOutcome::Failed,
         {0x11},
         {},
         1},
        {"checksum byte 0x17",
         {0x16, 0x00, 0x04, 0x11, 0x01, 0x02, 0x03, 0x17, 0x17},
         64,
         FrameOutcome::Accepted,
         {0x11, 0x01, 0x02, 0x03},
         Repeat(ACK, 5),
         0},
        {"empty payload",
         {0x16, 0x00, 0x00, 0x00, 0x17},
         64,
         FrameOutcome::Accepted,
         {},
         Repeat(ACK, 5),
         0},
        {"length 0x0100", Concat({{0x16, 0x01, 0x00}, Repeat(0x01, 256), {0x00, 0x17}}), 300,
         FrameOutcome::Accepted, Repeat(0x01, 256), Repeat(ACK, 5), 0},
        {"nothing to store",
         {0x16, 0x00, 0x01, 0x11, 0x11, 0x17},
         0,
         FrameOutcome::Failed,
         {},
         {},
         1},
    };
    for (const auto& c : cases) {
        SetUp();
        sim::Deliver(device, c.line);
        const FrameOutcome outcome = ReceiveOnce(c.capacity);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(received, outcome == FrameOutcome::Accepted ? c.stored.size() : 0u) << c.name;
        EXPECT_TRUE(std::equal(c.stored.begin(), c.stored.end(), buffer.begin())) << c.name;
        EXPECT_EQ(sim::Written(device), c.answer) << c.name;
        EXPECT_EQ(sim::Pending(device), c.left) << c.name;
    }
}

TEST_F(Receive, ARejectedFrameIsAwaitedAgain) {
    sim::Deliver(device, Bytes({0x16, 0x00, 0x02, 0x11, 0x22, 0x34, 0x17}));
    sim::Deliver(device, Bytes({0x16, 0x00, 0x02, 0x11, 0x22, 0x33, 0x17}), 50);
    uint8_t reply[8] = {};
    uint32_t length = 0;
    EXPECT_EQ(ReceiveReply(handle, &length, reply, sizeof reply), ZOLT_OK);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(sim::Written(device), Concat({Repeat(NAK, 5), Repeat(ACK, 5)}));
}

TEST_F(Receive, AfterAWrongEndByteTheNextAttemptHuntsAnew) {
    // The surplus of the bad frame is dropped by the next hunt.
    sim::Deliver(device, Bytes({0x16, 0x00, 0x01, 0x11, 0x11, 0x18, 0x17, 0x00}));
    sim::Deliver(device, Bytes({0x16, 0x00, 0x01, 0x22, 0x22, 0x17}), 100);
    uint8_t reply[8] = {};
    uint32_t length = 0;
    EXPECT_EQ(ReceiveReply(handle, &length, reply, sizeof reply), ZOLT_OK);
    EXPECT_EQ(reply[0], 0x22);
    EXPECT_EQ(sim::Written(device), Repeat(ACK, 5));
}

TEST_F(Receive, NoReplyCostsThreeHuntsOf500ms) {
    uint8_t reply[8] = {};
    uint32_t length = 7;
    const uint64_t start = sim::NowUs();
    EXPECT_EQ(ReceiveReply(handle, &length, reply, sizeof reply), ZOLT_COMM_ERROR);
    EXPECT_EQ(length, 0u);
    // Each hunt polls once per millisecond up to its deadline.
    EXPECT_GE(sim::NowUs() - start, 1500000u);
    EXPECT_LE(sim::NowUs() - start, 1510000u);
    EXPECT_TRUE(sim::Written(device).empty());
}

TEST_F(Receive, AHuntGivesUpOnEndlessNoise) {
    // Noise that never stops, faster than the deadline: each attempt drops a
    // bounded number of bytes and fails. Queued bytes are read in far less
    // than a millisecond each, so the tick counter moves on slowly here.
    sim::SetTickStepUs(10);
    sim::Deliver(device, Repeat(0x55, size_t{10} * kHuntLimit));
    uint8_t reply[8] = {};
    uint32_t length = 0;
    EXPECT_EQ(ReceiveReply(handle, &length, reply, sizeof reply), ZOLT_COMM_ERROR);
    EXPECT_EQ(sim::Pending(device), 10 * kHuntLimit - 3 * (kHuntLimit + 1));
    // A start byte within the limit is still found.
    SetUp();
    sim::SetTickStepUs(10);
    sim::Deliver(device,
                 Concat({Repeat(0x55, kHuntLimit), Bytes({0x16, 0x00, 0x01, 0x11, 0x11, 0x17})}));
    EXPECT_EQ(ReceiveFrameOnce(handle, &length, reply, sizeof reply), FrameOutcome::Accepted);
}

TEST_F(Receive, AHuntGivesUpOnNoiseThatTricklesIn) {
    // One byte every 450 ms keeps each read within its deadline; the hunt as
    // a whole still ends after about three seconds, and the call after three.
    for (uint32_t i = 1; i <= 40; ++i)
        sim::Deliver(device, Bytes({0x55}), 450 * i);
    const uint64_t start = sim::NowUs();
    EXPECT_EQ(ReceiveOnce(8), FrameOutcome::Failed);
    EXPECT_GE(sim::NowUs() - start, uint64_t{kHuntDeadlineMs} * 1000);
    EXPECT_LT(sim::NowUs() - start, uint64_t{kHuntDeadlineMs + 500} * 1000);
    uint8_t reply[8] = {};
    uint32_t length = 0;
    EXPECT_EQ(ReceiveReply(handle, &length, reply, sizeof reply), ZOLT_COMM_ERROR);
    EXPECT_LT(sim::NowUs() - start, 4 * uint64_t{kHuntDeadlineMs + 500} * 1000);
}

TEST_F(Receive, EachReadHasItsOwn500msDeadline) {
    const struct {
        uint32_t tick_start;  // the tick counter's reading when the read starts
        uint32_t arrives_ms;  // after the start
        bool read;
    } cases[] = {
        {0, 0, true},
        {0, 499, true},
        {0, 500, false},
        {0xFFFFFF00u, 499, true},  // across the wrap of the tick counter
        {0xFFFFFF00u, 500, false},
        {0xFFFFFFFFu, 300, true},
    };
    for (const auto& c : cases) {
        SetUp();
        sim::SetTickMs(c.tick_start);
        sim::Deliver(device, Bytes({0x42}), c.arrives_ms);
        uint8_t byte = 0;
        EXPECT_EQ(ReadExact(handle, &byte, 1), c.read) << c.tick_start << " + " << c.arrives_ms;
        EXPECT_EQ(byte, c.read ? 0x42 : 0) << c.tick_start << " + " << c.arrives_ms;
        // A failed read gives up at the deadline, not later.
        if (!c.read) {
            EXPECT_EQ(ElapsedMs(c.tick_start, sim::NowMs()), 501u);
        }
    }
}

// The payload of a reply is read with one 500 ms deadline. At the line's pace
// (11 bits a byte at 4800 baud) the longest payload that arrives within it is
// taken; one byte more is not, however many attempts the call makes.
TEST_F(Receive, TheLongestPayloadWithinOneDeadlineAtTheLinesPace) {
    const double byte_ms = 11 * 1000.0 / 4800;
    const auto longest = static_cast<uint32_t>(kReadDeadlineMs / byte_ms);  // 218 bytes
    for (uint32_t payload : {longest, longest + 1}) {
        SCOPED_TRACE(::testing::Message() << payload << " payload bytes");
        SetUp();
        sim::SetPaced(device, true);
        const std::vector<uint8_t> data(payload - 1, 0x01);  // after the status byte
        board::SetData(Script().units[0], board::Request::GetData, data.data(), data.size());
        StartBoard();
        std::vector<uint8_t> reply(512);
        const ResultCode result =
            ZOLT_GetData(handle, 0, reply.data(), static_cast<uint32_t>(reply.size()));
        EXPECT_EQ(result, payload == longest ? ZOLT_STATUS_11 : ZOLT_COMM_ERROR);
    }
}

TEST_F(Receive, AFrameMustArriveByteByByteWithinTheDeadlines) {
    // The payload as a whole has one deadline: a byte that comes 600 ms after
    // the one before it fails the attempt even though it comes.
    sim::Deliver(device, Bytes({0x16, 0x00, 0x02, 0x11}));
    sim::Deliver(device, Bytes({0x22, 0x33, 0x17}), 600);
    EXPECT_EQ(ReceiveOnce(8), FrameOutcome::Failed);
    EXPECT_TRUE(sim::Written(device).empty());
}

TEST_F(Receive, ReadExactOfNothingMakesOneEmptyRead) {
    uint8_t byte = 0;
    EXPECT_TRUE(ReadExact(handle, &byte, 0));
    EXPECT_EQ(sim::CallTexts(true), (std::vector<std::string>{"FT_Read(0 -> 0)"}));
}

TEST_F(Receive, DriverFailuresFailTheRead) {
    sim::Deliver(device, Bytes({0x42}));
    uint8_t byte = 0;
    sim::FailCall("FT_GetStatus", device, FT_IO_ERROR);
    EXPECT_FALSE(ReadExact(handle, &byte, 1));
    sim::FailCall("FT_Read", device, FT_IO_ERROR);
    EXPECT_FALSE(ReadExact(handle, &byte, 1));
    // A read that reports success but hands over fewer bytes than were queued
    // must not pass off the buffer's old contents as data.
    sim::FailCall("FT_Read", device, FT_OK);
    EXPECT_FALSE(ReadExact(handle, &byte, 1));
    EXPECT_TRUE(ReadExact(handle, &byte, 1));
    EXPECT_EQ(byte, 0x42);
}

TEST_F(Receive, AFailedAnswerWriteFailsTheAttempt) {
    sim::Deliver(device, Bytes({0x16, 0x00, 0x01, 0x11, 0x11, 0x17}));
    sim::FailCall("FT_Write", device, FT_IO_ERROR);
    EXPECT_EQ(ReceiveOnce(8), FrameOutcome::Failed);
    EXPECT_EQ(received, 0u);
    sim::Deliver(device, Bytes({0x16, 0x00, 0x01, 0x11, 0x12, 0x17}));
    sim::FailCall("FT_Write", device, FT_IO_ERROR);
    EXPECT_EQ(ReceiveOnce(8), FrameOutcome::Failed);
}

}  // namespace
}  // namespace zolt::testing
