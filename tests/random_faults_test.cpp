// SPDX-License-Identifier: MIT
// A board with random faults on the simulated bridge, on the virtual clock:
// every call's result and reply is the one the board's draws explain, as the
// soak reckons it (bench/soak_expectation.h), and every call takes about as
// long as the soak's reckoning, which bounds the calls of its real-time runs.
// A board that a draw unplugs is plugged in again as a new device, in its
// next life.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "board/board_model.h"
#include "board/random_faults.h"
#include "sim_fixture.h"
#include "soak_expectation.h"

namespace zolt::testing {
namespace {

using soak::Command;

// Statuses that differ by unit and request, one the library does not know
// (0x5A), data on both data requests; PutData records kept.
board::Config Script(std::uint64_t seed) {
    board::Config config = board::DefaultConfig();
    config.store_put_data = true;
    config.random_faults = true;
    config.fault_seed = seed;
    const std::uint8_t statuses[2][board::kRequestCount] = {{0x22, 0x33, 0x44, 0xFF},
                                                            {0x11, 0x5A, 0xEE, 0x11}};
    for (int unit = 0; unit < 2; ++unit) {
        for (int request = 0; request < board::kRequestCount; ++request)
            config.units[unit].status[request] = statuses[unit][request];
        const std::uint8_t data[] = {static_cast<std::uint8_t>(0xA0 + unit), 1, 2, 3};
        const std::uint8_t all[] = {static_cast<std::uint8_t>(0xB0 + unit), 9, 8, 7, 6, 5, 4};
        board::SetData(config.units[unit], board::Request::GetData, data, sizeof data);
        board::SetData(config.units[unit], board::Request::GetAllData, all, sizeof all);
    }
    return config;
}

soak::Call DrawCall(std::mt19937& random) {
    soak::Call call;
    call.command = static_cast<Command>(random() % 5);
    call.unit = static_cast<int>(random() % 2);
    if (call.command == Command::PutData) {
        std::vector<std::uint8_t> data(random() % 4);
        for (std::uint8_t& byte : data)
            byte = static_cast<std::uint8_t>(random());
        call.record = soak::MakeRecord(data);
        if (random() % 20 == 0) call.record.back() ^= 0x5A;  // a bad check byte
    }
    return call;
}

ResultCode RunCall(InterfaceHandle board, const soak::Call& call, std::uint8_t (&reply)[64]) {
    switch (call.command) {
        case Command::LineReset:
            return ZOLT_LineReset(board);
        case Command::Standby:
            return ZOLT_Standby(board, call.unit);
        case Command::GetAllData:
            return ZOLT_GetAllData(board, call.unit, reply, sizeof reply);
        case Command::GetData:
            return ZOLT_GetData(board, call.unit, reply, sizeof reply);
        case Command::PutData:
            return ZOLT_PutData(board, call.unit, call.record.data());
    }
    return ZOLT_INVALID_PARAMETER;
}

class RandomFaults : public SimTest, public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(RandomFaults, EveryResultIsTheOneTheDrawsExplain) {
    sim::SetLogging(false);  // a poll is logged every virtual millisecond
    const board::Config config = Script(GetParam());
    std::mt19937 random(static_cast<std::uint32_t>(GetParam()));
    std::uint32_t life = 0;
    int device = sim::AddDevice(kBoard);
    sim::AttachBoard(device, config);
    ASSERT_EQ(Scan(), 1u);
    InterfaceHandle board = Open(0);
    soak::BoardLife expectation(config, life);
    soak::FaultCounts met;
    int comm_errors = 0;

    for (int n = 0; n < 1500; ++n) {
        const soak::Call call = DrawCall(random);
        const soak::Expected expected = expectation.Next(call);
        met += expected.faults;
        std::uint8_t reply[64] = {};
        const std::uint64_t start_us = sim::NowUs();
        const ResultCode result = RunCall(board, call, reply);
        const double took_ms = static_cast<double>(sim::NowUs() - start_us) / 1000.0;
        const std::string where = "life " + std::to_string(life) + ", frame " +
                                  std::to_string(expectation.Frames()) + ", call " +
                                  std::to_string(n) + ", command " +
                                  std::to_string(static_cast<int>(call.command));
        ASSERT_EQ(result, expected.result) << where;
        ASSERT_EQ(std::vector<std::uint8_t>(reply, reply + expected.reply.size()), expected.reply)
            << where;
        EXPECT_NEAR(took_ms, expected.nominal_ms, 25.0) << where;
        comm_errors += result == ZOLT_COMM_ERROR && !expected.unplugged ? 1 : 0;

        if (expected.unplugged) {
            // The stale handle fails; close, scan and open reach the board
            // plugged in again.
            EXPECT_EQ(ZOLT_Standby(board, ZOLT_UNIT_0), ZOLT_COMM_ERROR) << where;
            EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK) << where;
            device = sim::AddDevice(kBoard);
            sim::AttachBoard(device, config);
            sim::Board(device)->life = ++life;
            ASSERT_EQ(Scan(), 1u) << where;
            board = Open(0);
            expectation = soak::BoardLife(config, life);
        }
    }
    EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
    // Every kind of fault came up, and some of them beat the retries.
    EXPECT_GT(met.unplugs, 0u);
    EXPECT_GT(met.naks, 0u);
    EXPECT_GT(met.silences, 0u);
    EXPECT_GT(met.bad_checksums, 0u);
    EXPECT_GT(met.bad_ends, 0u);
    EXPECT_GT(met.withheld, 0u);
    EXPECT_GT(met.noise, 0u);
    EXPECT_GT(comm_errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomFaults, ::testing::Values(1u, 20240611u, 987654321987u));

// The same seed gives the same faults, another seed or another life others.
TEST(RandomFaultDraws, FollowTheSeedTheLifeAndTheNumberAlone) {
    int differ_by_seed = 0;
    int differ_by_life = 0;
    for (std::uint32_t n = 0; n < 200; ++n) {
        EXPECT_EQ(board::DrawFrameAnswer(7, 0, n), board::DrawFrameAnswer(7, 0, n));
        const board::ReplyDraw a = board::DrawReply(7, 0, n);
        const board::ReplyDraw b = board::DrawReply(7, 0, n);
        EXPECT_EQ(a.fault, b.fault);
        ASSERT_EQ(a.noise.length, b.noise.length);
        for (std::uint16_t i = 0; i < a.noise.length; ++i) {
            EXPECT_EQ(a.noise.bytes[i], b.noise.bytes[i]);
            EXPECT_NE(a.noise.bytes[i], 0x16) << "noise holds the frame's first byte";
        }
        differ_by_seed += board::DrawReply(8, 0, n).fault != a.fault ? 1 : 0;
        differ_by_life += board::DrawReply(7, 1, n).fault != a.fault ? 1 : 0;
    }
    EXPECT_GT(differ_by_seed, 0);
    EXPECT_GT(differ_by_life, 0);
}

}  // namespace
}  // namespace zolt::testing
