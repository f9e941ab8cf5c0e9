// SPDX-License-Identifier: MIT
// Sending checked data records.
#include <vector>

#include "link/link.h"
#include "sim_fixture.h"

namespace zolt::testing {
namespace {

using PutData = OpenBoardTest;

// Checks ZOLT_PutData on the simulated bridge: the frame written for each record, the longest
// record, and a reply carrying more than a status. Each frame is 0x16, a two-byte big-endian
// length, the payload (a byte that differs by unit, then the record), the payload's byte sum mod
// 256, and 0x17; for example 0x5B+0x02+0x10+0x20+0x32 gives 0xBF.
TEST_F(PutData, RecordsOnTheLine) {
    std::vector<uint8_t> ones(128, 0x01);
    const struct {
        const char* name;
        UnitSelector unit;
        std::vector<uint8_t> record;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"two bytes to unit 0",
         0,
         {0x02, 0x10, 0x20, 0x32},
         {0x16, 0x00, 0x05, 0x5B, 0x02, 0x10, 0x20, 0x32, 0xBF, 0x17}},
        {"empty record to unit 1",
         1,
         {0x00, 0x00},
         {0x16, 0x00, 0x03, 0x63, 0x00, 0x00, 0x63, 0x17}},
        {"high bits",
         0,
         {0x03, 0x80, 0x80, 0x80, 0x83},
         {0x16, 0x00, 0x06, 0x5B, 0x03, 0x80, 0x80, 0x80, 0x83, 0x61, 0x17}},
        {"128 bytes", 1, Concat({{0x80}, ones, {0x80}}),
         Concat({{0x16, 0x00, 0x83, 0x63, 0x80}, ones, {0x80, 0xE3, 0x17}})},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh fixture, so the script is set before StartBoard and the
        // written bytes hold only this call.
        SetUp();
        Script().units[c.unit].status[static_cast<int>(board::Request::PutData)] = 0xEE;
        StartBoard();
        EXPECT_EQ(ZOLT_PutData(handle, c.unit, c.record.data()), ZOLT_STATUS_EE) << c.name;
        // The five ACKs after the frame are the host's answer to the board's accepted reply.
        EXPECT_EQ(sim::Written(device), Concat({c.frame, Repeat(ACK, 5)})) << c.name;
    }
}

TEST_F(PutData, TheLongestRecord) {
    std::vector<uint8_t> record = {0xFF};
    uint8_t check = 0xFF;
    // The record's first byte is its count, 255, and its last the XOR of that count and every data
    // byte.
    for (int i = 0; i < 255; ++i) {
        record.push_back(static_cast<uint8_t>(i));
        check ^= static_cast<uint8_t>(i);
    }
    record.push_back(check);
    // A guard after the record: nothing beyond its n + 2 bytes is read.
    record.push_back(0x99);
    Script().store_put_data = true;
    StartBoard();
    EXPECT_EQ(ZOLT_PutData(handle, 0, record.data()), ZOLT_STATUS_11);
    const std::vector<uint8_t> written = sim::Written(device);
    // There are 258 payload bytes, then start, two length bytes, checksum and end, then five ACKs.
    ASSERT_EQ(written.size(), 258u + 5 + 5);
    EXPECT_EQ(written[1], 0x01);  // 258 payload bytes
    EXPECT_EQ(written[2], 0x02);
    EXPECT_EQ(written[3 + 257], check);
    // The board got the record whole.
    uint8_t reply[300] = {};
    EXPECT_EQ(ZOLT_GetData(handle, 0, reply, sizeof reply), ZOLT_STATUS_11);
    // reply[0] is the status, so data byte 254 sits at reply[255].
    EXPECT_EQ(reply[1 + 254], 254);
}

TEST_F(PutData, TheReplyCarriesOnlyAStatus) {
    // A reply with data after the status does not fit the one-byte buffer.
    Script().units[0].status[static_cast<int>(board::Request::PutData)] = 0x44;
    StartBoard();
    const std::vector<uint8_t> record = {0x01, 0x07, 0x06};
    EXPECT_EQ(ZOLT_PutData(handle, 0, record.data()), ZOLT_STATUS_44);
    SetUp();
    // Without StartBoard the line is fed by hand: the board's ACKs, then a reply with status 0x44
    // followed by data byte 0x01 (checksum 0x45), 30 ms later.
    sim::Deliver(device,
                 Concat({Repeat(ACK, 5), Bytes({0x16, 0x00, 0x02, 0x44, 0x01, 0x45, 0x17})}), 30);
    EXPECT_EQ(ZOLT_PutData(handle, 0, record.data()), ZOLT_COMM_ERROR);
}

}  // namespace
}  // namespace zolt::testing
