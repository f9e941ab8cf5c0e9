// SPDX-License-Identifier: MIT
//
// The line between host and board: when each byte arrives, and when a run the
// board sends shows in the trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/paced_line.h"

namespace zolt::board {
namespace {

constexpr std::uint64_t T = kByteTimeUs;  // 2291 us at 4800 baud, 11 bits a byte

struct SentRun {
    std::uint64_t at_us;
    std::size_t length;
};

TEST(PacedLine, RunsToTheHostCrossOneByteTimeEach) {
    struct Case {
        const char* name;
        std::vector<SentRun> runs;
        std::vector<std::uint64_t> arrivals;
        std::uint64_t last_run_start_us;  // where a sent run's trace line shows
    };
    const Case cases[] = {
        {"back to back", {{1000, 3}}, {1000 + T, 1000 + 2 * T, 1000 + 3 * T}, 1000},
        {"a gap leaves the line idle", {{0, 1}, {10000, 2}}, {T, 10000 + T, 10000 + 2 * T}, 10000},
        {"a run queued while the line is busy waits for it",
         {{0, 2}, {1000, 1}},
         {T, 2 * T, 3 * T},
         2 * T},
        {"a run wanted just as the line frees", {{0, 1}, {T, 1}}, {T, 2 * T}, T},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacedLine line;
        std::uint8_t next = 0;
        for (const SentRun& run : c.runs) {
            std::vector<std::uint8_t> bytes(run.length);
            for (std::uint8_t& b : bytes)
                b = next++;
            line.ToHost(run.at_us, bytes.data(), bytes.size());
        }
        ASSERT_EQ(line.Queued(), c.arrivals.size());
        for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
            EXPECT_EQ(line.QueuedAt(i).at_us, c.arrivals[i]) << "byte " << i;
            EXPECT_EQ(line.QueuedAt(i).byte, i);
        }
        const Event reply{EventKind::SentReply, c.runs.back().at_us, nullptr, 5, ReplyFault::None};
        EXPECT_EQ(line.TraceTime(reply), c.last_run_start_us);
    }
}

// Only what the board sends waits for the line; an empty block is silence,
// and what it sees shows when it happened.
TEST(PacedLine, OnlySentEventsShowWhenTheirRunStarts) {
    PacedLine line;
    const std::uint8_t bytes[2] = {0x06, 0x06};
    line.ToHost(0, bytes, 2);
    line.ToHost(100, bytes, 1);  // starts at 2T
    const Event sent[] = {{EventKind::SentBlock, 100, bytes, 1, ReplyFault::None},
                          {EventKind::SentNoise, 100, bytes, 1, ReplyFault::None},
                          {EventKind::SentReply, 100, bytes, 1, ReplyFault::BadEnd}};
    for (const Event& e : sent)
        EXPECT_EQ(line.TraceTime(e), 2 * T);
    const Event seen[] = {{EventKind::SentBlock, 100, bytes, 0, ReplyFault::None},
                          {EventKind::CommandFrame, 100, bytes, 1, ReplyFault::None},
                          {EventKind::ReplyWithheld, 100, nullptr, 0, ReplyFault::Missing},
                          {EventKind::Unplugged, 100, nullptr, 0, ReplyFault::None}};
    for (const Event& e : seen)
        EXPECT_EQ(line.TraceTime(e), 100u);
}

TEST(PacedLine, TheHostTakesWhatHasArrived) {
    PacedLine line;
    const std::uint8_t bytes[3] = {1, 2, 3};
    line.ToHost(0, bytes, 3);
    EXPECT_EQ(line.ArrivedBy(T - 1), 0u);
    EXPECT_EQ(line.ArrivedBy(2 * T), 2u);
    std::uint8_t got[2] = {};
    line.Take(got, 2);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 2);
    ASSERT_EQ(line.Queued(), 1u);
    EXPECT_EQ(line.QueuedAt(0).at_us, 3 * T);
}

// The host's bytes cross one byte time each after the line is free; what is
// still crossing counts whole bytes, a byte begun counting as one.
TEST(PacedLine, BytesToTheBoardAndWhatIsStillCrossing) {
    PacedLine line;
    EXPECT_EQ(line.ToBoard(0), T);
    EXPECT_EQ(line.ToBoard(0), 2 * T);
    EXPECT_EQ(line.ToBoard(100), 3 * T);  // written while the line was busy
    struct Case {
        std::uint64_t now_us;
        std::size_t unsent;
    };
    const Case cases[] = {{0, 3}, {1, 3}, {T, 2}, {2 * T + 1, 1}, {3 * T, 0}, {10 * T, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(line.UnsentToBoard(c.now_us), c.unsent) << "at " << c.now_us;
    EXPECT_EQ(line.ToBoard(10 * T), 11 * T);  // after a gap the line starts afresh
}

}  // namespace
}  // namespace zolt::board
