// SPDX-License-Identifier: MIT
// The exported commands against the board model: the bytes on the line and the
// result of each function.
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>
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

// A command as a function of the default calling convention, which the table
// of commands below holds: on x86 the exported functions are __stdcall.
template <ResultCode(ZOLT_CALL* Command)(InterfaceHandle, UnitSelector)>
ResultCode Plain(InterfaceHandle handle, UnitSelector unit) {
    return Command(handle, unit);
}

// A data request with a 16-byte buffer, callable like the other commands.
template <ResultCode(ZOLT_CALL* Request)(InterfaceHandle, UnitSelector, uint8_t*, uint32_t)>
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
        {"standby 0", Plain<ZOLT_Standby>, 0, 0x58, true},
        {"standby 1", Plain<ZOLT_Standby>, 1, 0x60, true},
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

TEST(StatusMapping, SixKnownBytesAndEveryOtherIsADeviceError) {
    const std::pair<uint8_t, ResultCode> known[] = {
        {0x11, ZOLT_STATUS_11}, {0x22, ZOLT_STATUS_22}, {0x33, ZOLT_STATUS_33},
        {0x44, ZOLT_STATUS_44}, {0xEE, ZOLT_STATUS_EE}, {0xFF, ZOLT_STATUS_FF},
    };
    for (const auto& [byte, result] : known)
        EXPECT_EQ(MapStatusByte(byte), result) << int{byte};
    for (int byte = 0; byte < 256; ++byte) {
        const bool is_known = std::any_of(std::begin(known), std::end(known),
                                          [&](const auto& k) { return k.first == byte; });
        if (!is_known) {
            EXPECT_EQ(MapStatusByte(static_cast<uint8_t>(byte)), ZOLT_DEVICE_ERROR) << byte;
        }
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

// Every command clears stale input first, whatever its arguments: a stale
// reply must never answer it. One with a bad argument is refused after that,
// before anything is written.
TEST_F(Commands, EachCommandPurgesThenRefusesABadArgument) {
    const uint8_t good_record[] = {0x02, 0x10, 0x20, 0x32};
    const uint8_t bad_check[] = {0x02, 0x10, 0x20, 0x33};
    uint8_t buffer[8];
    const struct {
        const char* name;
        std::function<ResultCode(InterfaceHandle)> call;
        ResultCode result;
    } cases[] = {
        // The line reset takes no argument: it goes on to send its frame.
        {"line reset", [](InterfaceHandle h) { return ZOLT_LineReset(h); }, ZOLT_OK},
        {"standby unit 2", [](InterfaceHandle h) { return ZOLT_Standby(h, 2); },
         ZOLT_INVALID_PARAMETER},
        {"get all data unit 2",
         [&](InterfaceHandle h) { return ZOLT_GetAllData(h, 2, buffer, sizeof buffer); },
         ZOLT_INVALID_PARAMETER},
        {"get all data, null buffer",
         [](InterfaceHandle h) { return ZOLT_GetAllData(h, 1, nullptr, 1); },
         ZOLT_INVALID_PARAMETER},
        {"get data unit 0xFFFFFFFF",
         [&](InterfaceHandle h) { return ZOLT_GetData(h, 0xFFFFFFFFu, buffer, sizeof buffer); },
         ZOLT_INVALID_PARAMETER},
        {"get data, null buffer", [](InterfaceHandle h) { return ZOLT_GetData(h, 0, nullptr, 8); },
         ZOLT_INVALID_PARAMETER},
        {"get data, bad unit and null buffer",
         [](InterfaceHandle h) { return ZOLT_GetData(h, 7, nullptr, 8); }, ZOLT_INVALID_PARAMETER},
        {"put data, bad check byte",
         [&](InterfaceHandle h) { return ZOLT_PutData(h, 0, bad_check); }, ZOLT_INVALID_PARAMETER},
        {"put data unit 2", [&](InterfaceHandle h) { return ZOLT_PutData(h, 2, good_record); },
         ZOLT_INVALID_PARAMETER},
        {"put data, null record", [](InterfaceHandle h) { return ZOLT_PutData(h, 0, nullptr); },
         ZOLT_INVALID_PARAMETER},
        {"put data unit 9, null record",
         [](InterfaceHandle h) { return ZOLT_PutData(h, 9, nullptr); }, ZOLT_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        StartBoard();
        sim::Deliver(device, Frame({0x44}));  // a reply left over from an earlier exchange
        const uint64_t start = sim::NowUs();
        EXPECT_EQ(c.call(handle), c.result);
        EXPECT_EQ(sim::Pending(device), 0u);
        EXPECT_GE(sim::NowUs() - start, 20000u);  // the purge lets stale bytes settle
        if (c.result == ZOLT_INVALID_PARAMETER) {
            EXPECT_TRUE(sim::Written(device).empty());
        } else {
            EXPECT_EQ(sim::Written(device), Frame({0xFF}));
        }
    }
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

TEST_F(Commands, AReplyPayloadMustArriveWithinOneDeadline) {
    // At 4800 baud 8E1 a byte takes 11/4800 s, and the whole payload is read
    // under one 500 ms deadline (from the read of the length): 218 bytes, status
    // byte included, fit at the line's pace, 219 do not.
    const struct {
        std::size_t payload;
        ResultCode result;
    } cases[] = {{218, ZOLT_STATUS_11}, {219, ZOLT_COMM_ERROR}};
    for (const auto& c : cases) {
        SetUp();
        sim::SetPaced(device, true);
        const std::vector<uint8_t> data(c.payload - 1, 0x5A);
        board::SetData(Script().units[0], board::Request::GetData, data.data(), data.size());
        StartBoard();
        std::vector<uint8_t> buffer(512);
        EXPECT_EQ(ZOLT_GetData(handle, 0, buffer.data(), static_cast<uint32_t>(buffer.size())),
                  c.result)
            << c.payload << " payload bytes";
    }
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

// A whole command with the 32-bit tick counter wrapping in each of its
// stages: the purge, the frame and its acknowledgement, the reply and, for a
// reply that never comes, the hunt's overall deadline in the first, second or
// third attempt.
TEST_F(Commands, AWholeCommandAcrossTheTickCounterWrap) {
    const uint32_t ms_before_wrap[] = {5, 25, 40, 1000, 2999, 4500, 7000};
    for (uint32_t before : ms_before_wrap) {
        SCOPED_TRACE(::testing::Message() << before << " ms before the wrap");
        // A board that answers, at the line's pace.
        SetUp();
        sim::SetPaced(device, true);
        board::SetData(Script().units[0], board::Request::GetData, Bytes({1, 2, 3}).data(), 3);
        StartBoard();
        sim::SetTickMs(0u - before);
        uint8_t buffer[8] = {};
        EXPECT_EQ(ZOLT_GetData(handle, 0, buffer, sizeof buffer), ZOLT_STATUS_11);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), Bytes({0x11, 1, 2, 3}));

        // A board that accepts the command, then only trickles noise: each
        // byte comes within a read's deadline, so only the hunt's own
        // three-second deadline ends each of the three attempts.
        SetUp();
        sim::SetTickMs(0u - before);
        sim::Deliver(device, Repeat(ACK, 5), 30);
        for (uint32_t i = 1; i <= 30; ++i)
            sim::Deliver(device, Bytes({0x55}), 30 + 450 * i);
        const uint64_t start = sim::NowUs();
        EXPECT_EQ(ZOLT_GetData(handle, 0, buffer, sizeof buffer), ZOLT_COMM_ERROR);
        const uint64_t elapsed_ms = (sim::NowUs() - start) / 1000;
        EXPECT_GE(elapsed_ms, 3 * kHuntDeadlineMs);
        EXPECT_LT(elapsed_ms, 3 * (kHuntDeadlineMs + 500) + 100);
    }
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
