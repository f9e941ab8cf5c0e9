// SPDX-License-Identifier: MIT
// Commands on two boards from two threads at once: the library keeps no state
// per call outside the caller's stack and the board's own handle, so the two
// exchanges must neither race nor see each other's bytes. Built under
// ThreadSanitizer in CI.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board_process.h"
#include "driver/serial/serial.h"
#include "registry/board_description.h"
#include "registry/registry.h"
#include "zolt.h"

namespace zolt::testing {
namespace {

constexpr int kRounds = 8;

struct Outcome {
    int good = 0;
    std::vector<std::string> faults;
};

// Runs every reply-bearing command kRounds times on one board, whose data
// bytes all equal tag, and records what did not come back as scripted.
void Exercise(InterfaceHandle board, std::uint8_t tag, Outcome* outcome) {
    const std::uint8_t record[] = {2, tag, tag, static_cast<std::uint8_t>(2 ^ tag ^ tag)};
    for (int round = 0; round < kRounds; ++round) {
        std::uint8_t reply[8] = {};
        const ResultCode got = ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply);
        const ResultCode standby = ZOLT_Standby(board, ZOLT_UNIT_1);
        const ResultCode put = ZOLT_PutData(board, ZOLT_UNIT_1, record);
        if (got == ZOLT_STATUS_11 && reply[1] == tag && reply[2] == tag && reply[3] == 0 &&
            standby == ZOLT_STATUS_22 && put == ZOLT_STATUS_33) {
            ++outcome->good;
        } else {
            outcome->faults.push_back("round " + std::to_string(round) + ": " +
                                      std::to_string(got) + " " + std::to_string(reply[1]) + " " +
                                      std::to_string(standby) + " " + std::to_string(put));
        }
    }
}

TEST(Threads, CommandsOnTwoBoardsAtOnce) {
    serial::ClearPorts();
    ClearRegistry();
    const std::uint8_t tags[2] = {0xA5, 0x5A};
    std::unique_ptr<tools::BoardProcess> boards[2];
    for (int i = 0; i < 2; ++i) {
        const std::string data = "0:get-data=" + std::string(i == 0 ? "A5A5" : "5A5A");
        std::string error;
        boards[i] = tools::BoardProcess::Start(
            ZOLT_BOARD_PROGRAM,
            {"--data", data, "--status", "1:standby=22", "--status", "1:put-data=33", "--no-store"},
            &error);
        ASSERT_NE(boards[i], nullptr) << error;
        ASSERT_TRUE(serial::AddPort(boards[i]->Line().c_str(), kBoardDescription));
    }
    // Scan and open from one thread, before the commands start.
    uint32_t count = 0;
    ASSERT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);
    ASSERT_GE(count, 2u);
    InterfaceHandle handles[2] = {};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(ZOLT_OpenInterface(static_cast<uint32_t>(i), &handles[i]), ZOLT_OK);

    Outcome outcomes[2];
    std::thread workers[2];
    for (int i = 0; i < 2; ++i)
        workers[i] = std::thread(Exercise, handles[i], tags[i], &outcomes[i]);
    for (std::thread& worker : workers)
        worker.join();

    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(outcomes[i].good, kRounds) << "board " << i;
        for (const std::string& fault : outcomes[i].faults)
            ADD_FAILURE() << "board " << i << " " << fault;
        EXPECT_EQ(ZOLT_CloseInterface(handles[i]), ZOLT_OK);
        const int status = boards[i]->Stop(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << boards[i]->Output();
    }
    serial::ClearPorts();
}

}  // namespace
}  // namespace zolt::testing
