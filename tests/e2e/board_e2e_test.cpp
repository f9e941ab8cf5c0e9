// SPDX-License-Identifier: MIT
// The library with the serial back-end against zolt-board, over a
// pseudo-terminal at the line's real pace.
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"

namespace zolt::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes Head(const std::uint8_t* buffer, std::size_t n) {
    return Bytes(buffer, buffer + n);
}

TEST_F(BoardTest, EveryCommandGetsTheBoardsScriptedAnswer) {
    StartBoard({"--status", "0:standby=22", "--status", "1:standby=33", "--status",
                "0:get-all-data=44", "--data", "0:get-all-data=0102", "--status", "1:get-data=EE",
                "--data", "1:get-data=A0A1A2", "--status", "0:put-data=FF", "--status",
                "0:get-data=11"});
    // Counted once without the emulator's line and once with it.
    uint32_t before = 0;
    serial::ClearPorts();
    ASSERT_EQ(ZOLT_ScanInterface(&before), ZOLT_OK);
    ASSERT_TRUE(serial::AddPort(board_->Line().c_str(), kBoardDescription));
    uint32_t boards = 0;
    ASSERT_EQ(ZOLT_ScanInterface(&boards), ZOLT_OK);
    EXPECT_EQ(boards, before + 1);
    OpenBoard();

    std::uint8_t reply[64] = {};
    EXPECT_EQ(ZOLT_LineReset(handle_), ZOLT_OK);
    EXPECT_EQ(ZOLT_Standby(handle_, ZOLT_UNIT_0), ZOLT_STATUS_22);
    EXPECT_EQ(ZOLT_Standby(handle_, ZOLT_UNIT_1), ZOLT_STATUS_33);
    EXPECT_EQ(ZOLT_GetAllData(handle_, ZOLT_UNIT_0, reply, sizeof reply), ZOLT_STATUS_44);
    EXPECT_EQ(Head(reply, 3), (Bytes{0x44, 0x01, 0x02}));
    EXPECT_EQ(ZOLT_GetData(handle_, ZOLT_UNIT_1, reply, sizeof reply), ZOLT_STATUS_EE);
    EXPECT_EQ(Head(reply, 4), (Bytes{0xEE, 0xA0, 0xA1, 0xA2}));
    // The board keeps a good record and returns it as the unit's data.
    const std::uint8_t record[] = {0x02, 0x10, 0x20, 0x32};
    EXPECT_EQ(ZOLT_PutData(handle_, ZOLT_UNIT_0, record), ZOLT_STATUS_FF);
    EXPECT_EQ(ZOLT_GetData(handle_, ZOLT_UNIT_0, reply, sizeof reply), ZOLT_STATUS_11);
    EXPECT_EQ(Head(reply, 3), (Bytes{0x11, 0x10, 0x20}));
    EXPECT_EQ(ZOLT_Standby(handle_, 2), ZOLT_INVALID_PARAMETER);

    EXPECT_EQ(ZOLT_CloseInterface(handle_), ZOLT_OK);
    EXPECT_EQ(ZOLT_CloseInterface(handle_), ZOLT_INVALID_HANDLE);
    handle_ = nullptr;
    EXPECT_EQ(TraceCount("host>board  command"), 7);
}

struct NakCase {
    const char* naks;
    ResultCode result;
    int frames;
};

void PrintTo(const NakCase& c, std::ostream* out) {
    *out << c.naks << " NAK blocks";
}

class RejectedCommand : public BoardTest, public ::testing::WithParamInterface<NakCase> {};

TEST_P(RejectedCommand, IsSentAgainThreeTimesAtMost) {
    StartBoard({"--nak", GetParam().naks});
    OpenBoard();
    std::uint8_t reply[8] = {};
    EXPECT_EQ(ZOLT_GetData(handle_, ZOLT_UNIT_0, reply, sizeof reply), GetParam().result);
    EXPECT_EQ(TraceCount("command GetData unit 0"), GetParam().frames);
}

INSTANTIATE_TEST_SUITE_P(Naks, RejectedCommand,
                         ::testing::Values(NakCase{"1", ZOLT_STATUS_11, 2},
                                           NakCase{"3", ZOLT_COMM_ERROR, 3}),
                         [](const auto& info) { return std::string("Nak") + info.param.naks; });

struct ReplyFaultCase {
    const char* fault;
    int rejections;  // host NAK blocks for the spoiled reply
};

void PrintTo(const ReplyFaultCase& c, std::ostream* out) {
    *out << c.fault;
}

class SpoiledReply : public BoardTest, public ::testing::WithParamInterface<ReplyFaultCase> {};

// A bad checksum is rejected and the board repeats the reply at once; a bad
// end byte is left unanswered and the board repeats it after its resend gap.
TEST_P(SpoiledReply, IsAwaitedAgainAndTakenWhenRepeated) {
    StartBoard({"--reply-faults", GetParam().fault, "--data", "0:get-data=0102030405",
                "--resend-gap", "30"});
    OpenBoard();
    std::uint8_t reply[8] = {};
    EXPECT_EQ(ZOLT_GetData(handle_, ZOLT_UNIT_0, reply, sizeof reply), ZOLT_STATUS_11);
    EXPECT_EQ(Head(reply, 6), (Bytes{0x11, 1, 2, 3, 4, 5}));
    EXPECT_EQ(TraceCount("board>host  reply"), 2);
    EXPECT_EQ(TraceCount("host rejects (NAK)"), GetParam().rejections);
    // The host's last block reaches the board a few byte times after the call.
    EXPECT_TRUE(AwaitTrace("host accepts (ACK)"));
    EXPECT_EQ(TraceCount("host accepts (ACK)"), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, SpoiledReply,
                         ::testing::Values(ReplyFaultCase{"bad-checksum", 1},
                                           ReplyFaultCase{"bad-end", 0}),
                         [](const auto& info) {
                             std::string name = info.param.fault;
                             std::erase(name, '-');
                             return name;
                         });

TEST_F(BoardTest, ASecondOpenOfTheSamePortFails) {
    StartBoard({});
    // The same line listed twice: two boards to the library, one port.
    ASSERT_TRUE(serial::AddPort(board_->Line().c_str(), kBoardDescription));
    uint32_t boards = 0;
    ASSERT_EQ(ZOLT_ScanInterface(&boards), ZOLT_OK);
    OpenBoard();
    InterfaceHandle second = nullptr;
    EXPECT_EQ(ZOLT_OpenInterface(1, &second), ZOLT_DEVICE_ERROR);
    EXPECT_EQ(second, nullptr);
    // The first holder is not disturbed.
    std::uint8_t reply[8] = {};
    EXPECT_EQ(ZOLT_GetData(handle_, ZOLT_UNIT_0, reply, sizeof reply), ZOLT_STATUS_11);
}

TEST_F(BoardTest, AnUnpluggedBoardGivesCommErrorWithoutWaitingAndStillCloses) {
    // The board accepts the command and never replies; it is pulled out while
    // the library waits for the reply.
    StartBoard({"--reply-faults", "missing"});
    OpenBoard();
    std::thread unplug([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        board_->Stop(SIGKILL);
    });
    std::uint8_t reply[8] = {};
    const auto start = Clock::now();
    const ResultCode result = ZOLT_GetData(handle_, ZOLT_UNIT_0, reply, sizeof reply);
    const auto took = Clock::now() - start;
    unplug.join();
    EXPECT_EQ(result, ZOLT_COMM_ERROR);
    // Three reply deadlines would take 1.5 s; the hang-up ends the wait.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_EQ(ZOLT_LineReset(handle_), ZOLT_COMM_ERROR);
    EXPECT_EQ(ZOLT_CloseInterface(handle_), ZOLT_OK);
    handle_ = nullptr;
}

// A board whose script unplugs it leaves as the frame arrives: zolt-board
// ends by itself and closes the pty, and the call that sent the frame fails at
// once, not after three silent reads.
TEST_F(BoardTest, AScriptedUnplugEndsTheBoardAndHangsUpItsLine) {
    StartBoard({"--unplug-after", "2"});
    OpenBoard();
    EXPECT_EQ(ZOLT_LineReset(handle_), ZOLT_OK);
    std::uint8_t reply[8] = {};
    const auto start = Clock::now();
    EXPECT_EQ(ZOLT_GetData(handle_, ZOLT_UNIT_0, reply, sizeof reply), ZOLT_COMM_ERROR);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
    int status = -1;
    ASSERT_TRUE(board_->AwaitEnd(2000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << board_->Output();
    EXPECT_EQ(TraceCount("unplugged (scripted"), 1) << board_->Output();
    EXPECT_EQ(ZOLT_CloseInterface(handle_), ZOLT_OK);
    handle_ = nullptr;
}

// zolt-board stopped and started again, as a board is pulled out and plugged
// back, beside a board that stays open: the stale handle fails at once, and
// close, scan and open reach the new board in the slot the old one had, with
// nothing left behind.
TEST_F(BoardTest, ABoardStartedAgainIsFoundByCloseScanOpen) {
    StartBoard({"--status", "0:standby=22"});  // the neighbour, board 0
    OpenBoard();
    std::string error;
    std::unique_ptr<tools::BoardProcess> replugged;
    InterfaceHandle board = nullptr;
    int fds = -1;
    const struct {
        const char* status;
        ResultCode result;
    } answers[] = {{"33", ZOLT_STATUS_33}, {"44", ZOLT_STATUS_44}, {"EE", ZOLT_STATUS_EE}};
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        if (replugged != nullptr) replugged->Stop(SIGKILL);
        std::uint8_t reply[8] = {};
        if (board != nullptr) {
            EXPECT_EQ(ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply), ZOLT_COMM_ERROR);
        }
        replugged = tools::BoardProcess::Start(
            ZOLT_BOARD_PROGRAM, {"--status", std::string("0:standby=") + answers[cycle].status},
            &error);
        ASSERT_NE(replugged, nullptr) << error;
        // The new line in the old one's stead.
        serial::ClearPorts();
        serial::AddPort(board_->Line().c_str(), kBoardDescription);
        serial::AddPort(replugged->Line().c_str(), kBoardDescription);
        if (board != nullptr) {
            EXPECT_EQ(ZOLT_Standby(board, ZOLT_UNIT_0), ZOLT_COMM_ERROR);
            EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
        }
        uint32_t boards = 0;
        ASSERT_EQ(ZOLT_ScanInterface(&boards), ZOLT_OK);
        ASSERT_EQ(ZOLT_OpenInterface(1, &board), ZOLT_OK);
        EXPECT_EQ(ZOLT_Standby(board, ZOLT_UNIT_0), answers[cycle].result);
        EXPECT_EQ(ZOLT_Standby(handle_, ZOLT_UNIT_0), ZOLT_STATUS_22);
        EXPECT_EQ(InterfaceTable[1], board);
        if (fds < 0) fds = OpenFileDescriptors();
        EXPECT_EQ(OpenFileDescriptors(), fds);
    }
    EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
    replugged->Stop(SIGTERM);
}

}  // namespace
}  // namespace zolt::testing
