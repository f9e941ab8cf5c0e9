// SPDX-License-Identifier: MIT
// The exported commands against the board model: the bytes on the line and the
// result of each function.
#include <cstring>
#include <vector>

#include "commands/commands.h"
#include "link/link.h"
#include "sim_fixture.h"

namespace zolt::testing {
namespace {

using Commands = OpenBoardTest;

std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame;
    frame.reserve(payload.size() + 5);
    frame.push_back(SYN);
    frame.push_back(static_cast<uint8_t>(payload.size() >> 8));
    frame.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
    uint8_t sum = 0;
    for (uint8_t b : payload) {
        frame.push_back(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    frame.push_back(sum);
    frame.push_back(ETB);
    return frame;
}

// A data request with a 16-byte buffer, callable like the other commands.
template <ResultCode ZOLT_CALL (*Request)(InterfaceHandle, UnitSelector, uint8_t*, uint32_t)>
ResultCode WithBuffer(InterfaceHandle handle, UnitSelector unit) {
    uint8_t buffer[16];
    return Request(handle, unit, buffer, sizeof buffer);
}

TEST_F(Commands, GetDataExample) {
    board::SetData(Script().units[0], board::Request::GetData, Bytes({1, 2, 3}).data(), 3);
    StartBoard();
    uint8_t buffer[64] = {};
    EXPECT_EQ(ZOLT_GetData(handle, ZOLT_UNIT_0, buffer, sizeof buffer), ZOLT_STATUS_11);
    EXPECT_EQ(sim::Written(device),
              Concat({Bytes({0x16, 0x00, 0x01, 0x5A, 0x5A, 0x17}), Repeat(ACK, 5)}));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), Bytes({0x11, 1, 2, 3, 0}));
}

// Each command and unit: its frame, and the whole exchange on the line.
TEST_F(Commands, EachCommandSendsItsCodeAndTakesTheReply) {
    const struct {
        const char* name;
        ResultCode (*call)(InterfaceHandle, UnitSelector);
        UnitSelector unit;
        uint8_t code;
        bool reply;
    } cases[] = {
        {"line reset", [](InterfaceHandle h, UnitSelector) { return ZOLT_LineReset(h); }, 0, 0xFF,
         false},
        {"standby 0", ZOLT_Standby, 0, 0x58, true},
        {"standby 1", ZOLT_Standby, 1, 0x60, true},
        {"get all data 0", WithBuffer<ZOLT_GetAllData>, 0, 0x59, true},
        {"get all data 1", WithBuffer<ZOLT_GetAllData>, 1, 0x61, true},
        {"get data 0", WithBuffer<ZOLT_GetData>, 0, 0x5A, true},
        {"get data 1", WithBuffer<ZOLT_GetData>, 1, 0x62, true},
    };
    for (const auto& c : cases) {
        SetUp();
        for (auto& unit : Script().units) {
            for (uint8_t& status : unit.status)
                status = 0x33;
        }
        StartBoard();
        EXPECT_EQ(c.call(handle, c.unit), c.reply ? ZOLT_STATUS_33 : ZOLT_OK) << c.name;
        const std::vector<uint8_t> expected =
            c.reply ? Concat({Frame({c.code}), Repeat(ACK, 5)}) : Frame({c.code});
        EXPECT_EQ(sim::Written(device), expected) << c.name;
        EXPECT_EQ(sim::Pending(device), 0u) << c.name;
    }
}

TEST(StatusMapping, EveryByte) {
    for (int byte = 0; byte < 256; ++byte) {
        ResultCode expected = ZOLT_DEVICE_ERROR;
        switch (byte) {
            case 0x11:
                expected = ZOLT_STATUS_11;
                break;
            case 0x22:
                expected = ZOLT_STATUS_22;
                break;
            case 0x33:
                expected = ZOLT_STATUS_33;
                break;
            case 0x44:
                expected = ZOLT_STATUS_44;
                break;
            case 0xEE:
                expected = ZOLT_STATUS_EE;
                break;
            case 0xFF:
                expected = ZOLT_STATUS_FF;
                break;
        }
        EXPECT_EQ(MapStatusByte(static_cast<uint8_t>(byte)), expected) << byte;
    }
}

TEST_F(Commands, TheStatusByteDecidesTheResultAndTheDataStays) {
    const struct {
        uint8_t status;
        ResultCode result;
    } cases[] = {{0x44, ZOLT_STATUS_44}, {0x12, ZOLT_DEVICE_ERROR}, {0xFF, ZOLT_STATUS_FF}};
    for (const auto& c : cases) {
        SetUp();
        Script().units[1].status[static_cast<int>(board::Request::GetData)] = c.status;
        board::SetData(Script().units[1], board::Request::GetData, Bytes({9, 8}).data(), 2);
        StartBoard();
        uint8_t buffer[4] = {};
        EXPECT_EQ(ZOLT_GetData(handle, ZOLT_UNIT_1, buffer, sizeof buffer), c.result);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), Bytes({c.status, 9, 8}));
        // The exchange is complete: the reply was acknowledged.
        EXPECT_EQ(sim::Written(device), Concat({Frame({0x62}), Repeat(ACK, 5)}));
    }
}

TEST_F(Commands, BadArgumentsAreReportedAfterThePurgeAndBeforeAnyWrite) {
    StartBoard();
    uint8_t buffer[8];
    const struct {
        const char* name;
        ResultCode result;
    } cases[] = {
        {"standby unit 2", ZOLT_Standby(handle, 2)},
        {"get data unit 0xFFFFFFFF", ZOLT_GetData(handle, 0xFFFFFFFFu, buffer, sizeof buffer)},
        {"get all data unit 2", ZOLT_GetAllData(handle, 2, buffer, sizeof buffer)},
        {"get data, null buffer", ZOLT_GetData(handle, 0, nullptr, 8)},
        {"get all data, null buffer", ZOLT_GetAllData(handle, 1, nullptr, 1)},
        {"bad unit before null buffer", ZOLT_GetData(handle, 7, nullptr, 8)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, ZOLT_INVALID_PARAMETER) << c.name;
    EXPECT_TRUE(sim::Written(device).empty());
    // Every one of them purged: a status poll after 20 ms of spinning.
    int purges = 0;
    for (const sim::Call& call : sim::Log())
        purges += call.name == "FT_GetStatus";
    EXPECT_EQ(purges, 6);
    EXPECT_GE(sim::NowUs(), 6 * 20000u);
}

TEST_F(Commands, AnUnknownHandleTouchesNothing) {
    StartBoard();
    InterfaceHandle strangers[] = {nullptr, reinterpret_cast<InterfaceHandle>(0x42)};
    uint8_t buffer[8];
    const uint8_t record[] = {0, 0};
    for (InterfaceHandle h : strangers) {
        const uint64_t start = sim::NowUs();
        EXPECT_EQ(ZOLT_LineReset(h), ZOLT_INVALID_HANDLE);
        EXPECT_EQ(ZOLT_Standby(h, 0), ZOLT_INVALID_HANDLE);
        EXPECT_EQ(ZOLT_GetAllData(h, 0, buffer, sizeof buffer), ZOLT_INVALID_HANDLE);
        EXPECT_EQ(ZOLT_GetData(h, 5, nullptr, 1), ZOLT_INVALID_HANDLE);
        EXPECT_EQ(ZOLT_PutData(h, 0, record), ZOLT_INVALID_HANDLE);
        EXPECT_EQ(sim::NowUs(), start);  // no purge delay
    }
    EXPECT_TRUE(sim::Log().empty());
    // A closed board is unknown too.
    ZOLT_CloseInterface(handle);
    sim::ClearLog();
    EXPECT_EQ(ZOLT_GetData(handle, 0, buffer, sizeof buffer), ZOLT_INVALID_HANDLE);
    EXPECT_TRUE(sim::Log().empty());
}

TEST_F(Commands, AReplyWithoutAStatusByteIsADeviceError) {
    // The board acknowledges after the purge and answers with an empty payload:
    // there is no status to map, and the caller's old first byte is not taken
    // for one.
    const std::vector<uint8_t> ack_and_empty = Concat({Repeat(ACK, 5), Frame({})});
    sim::Deliver(device, ack_and_empty, 30);
    uint8_t buffer[4] = {0x11, 0x11, 0x11, 0x11};
    EXPECT_EQ(ZOLT_GetAllData(handle, 0, buffer, sizeof buffer), ZOLT_DEVICE_ERROR);
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(sim::Written(device), Concat({Frame({0x59}), Repeat(ACK, 5)}));

    // The same with no room at all (size 0, no buffer).
    sim::ClearWritten(device);
    sim::Deliver(device, ack_and_empty, 30);
    EXPECT_EQ(ZOLT_GetData(handle, 1, nullptr, 0), ZOLT_DEVICE_ERROR);
    EXPECT_EQ(sim::Written(device), Concat({Frame({0x62}), Repeat(ACK, 5)}));
}

TEST_F(Commands, ALongerReplyThanTheBufferFailsItsCheck) {
    // The surplus is taken for the trailer, so every attempt fails.
    Script().units[0].status[static_cast<int>(board::Request::GetData)] = 0x22;
    board::SetData(Script().units[0], board::Request::GetData, Bytes({1, 2, 3, 4}).data(), 4);
    StartBoard();
    uint8_t buffer[2];
    EXPECT_EQ(ZOLT_GetData(handle, 0, buffer, sizeof buffer), ZOLT_COMM_ERROR);
    EXPECT_EQ(buffer[0], 0x22);
    EXPECT_EQ(ZOLT_GetData(handle, 0, nullptr, 0), ZOLT_COMM_ERROR);

    // Standby reads its reply into one byte: a status and a further byte fail.
    SetUp();
    sim::Deliver(device, Concat({Repeat(ACK, 5), Frame({0x11, 0x00})}), 30);
    EXPECT_EQ(ZOLT_Standby(handle, 0), ZOLT_COMM_ERROR);
    EXPECT_EQ(sim::Written(device), Frame({0x58}));  // no answer to a frame that failed
}

TEST_F(Commands, LinkFailuresComeBackAsCommErrors) {
    const struct {
        const char* name;
        board::ReplyFault faults[3];
        uint8_t fault_count;
        ResultCode result;
        std::vector<uint8_t> answers;  // the host's answers to the reply frames
    } cases[] = {
        {"bad checksum, then good",
         {board::ReplyFault::BadChecksum},
         1,
         ZOLT_STATUS_11,
         Concat({Repeat(NAK, 5), Repeat(ACK, 5)})},
        {"bad checksum three times",
         {board::ReplyFault::BadChecksum, board::ReplyFault::BadChecksum,
          board::ReplyFault::BadChecksum},
         3,
         ZOLT_COMM_ERROR,
         Repeat(NAK, 15)},
        {"bad end, repeated", {board::ReplyFault::BadEnd}, 1, ZOLT_STATUS_11, Repeat(ACK, 5)},
        {"missing", {board::ReplyFault::Missing}, 1, ZOLT_COMM_ERROR, {}},
    };
    for (const auto& c : cases) {
        SetUp();
        Script().reply_faults_length = c.fault_count;
        for (int i = 0; i < c.fault_count; ++i)
            Script().reply_faults[i] = c.faults[i];
        StartBoard();
        const uint64_t start = sim::NowUs();
        EXPECT_EQ(ZOLT_Standby(handle, 1), c.result) << c.name;
        EXPECT_EQ(sim::Written(device), Concat({Frame({0x60}), c.answers})) << c.name;
        // Bounded: purge, one frame, three hunts of 500 ms at most.
        EXPECT_LT(sim::NowUs() - start, 1700000u) << c.name;
    }
    // A board that never acknowledges.
    SetUp();
    EXPECT_EQ(ZOLT_LineReset(handle), ZOLT_COMM_ERROR);
    EXPECT_EQ(sim::Written(device), Concat({Frame({0xFF}), Frame({0xFF}), Frame({0xFF})}));
}

TEST_F(Commands, LineResetLeavesLaterBytesForTheNextPurge) {
    StartBoard();
    sim::Deliver(device, Bytes({0x01, 0x02}), 60);  // after the acknowledgement
    EXPECT_EQ(ZOLT_LineReset(handle), ZOLT_OK);
    EXPECT_EQ(sim::Pending(device), 2u);
    sim::AdvanceUs(100000);
    uint8_t buffer[8] = {};
    EXPECT_EQ(ZOLT_GetData(handle, 0, buffer, sizeof buffer), ZOLT_STATUS_11);
    EXPECT_EQ(buffer[0], 0x11);
}

TEST_F(Commands, AStaleReplyInTheQueueIsPurgedFirst) {
    // A reply left over from an earlier exchange must not answer this one.
    StartBoard();
    sim::Deliver(device, Frame({0x44}));
    uint8_t buffer[8] = {};
    EXPECT_EQ(ZOLT_GetData(handle, 0, buffer, sizeof buffer), ZOLT_STATUS_11);
}

}  // namespace
}  // namespace zolt::testing
