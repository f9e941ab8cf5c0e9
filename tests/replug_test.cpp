// SPDX-License-Identifier: MIT
// A board unplugged and plugged back, on the simulated bridge, which lists its
// devices as the D2XX driver does: those present, in the order they arrived,
// an unplugged one dropped at once.
#include "sim_fixture.h"

namespace zolt::testing {
namespace {

using Replug = SimTest;

// The stale handle fails and never reaches the board that came back; the
// program's way back is close, scan, open, which takes the same slot and
// leaves no driver handle behind, however often it runs.
TEST_F(Replug, ABoardThatComesBackIsOpenedAfreshInTheSameSlot) {
    int device = sim::AddDevice(kBoard);
    Scan();
    InterfaceHandle board = Open(0);
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        sim::Unplug(device);
        std::uint8_t reply[8];
        EXPECT_EQ(ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply), ZOLT_COMM_ERROR);
        device = sim::AddDevice(kBoard);  // back, as a new device of the driver
        sim::AttachBoard(device, board::DefaultConfig());
        EXPECT_EQ(ZOLT_LineReset(board), ZOLT_COMM_ERROR);
        EXPECT_TRUE(sim::Written(device).empty()) << "the stale handle reached the new board";
        EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
        EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_INVALID_HANDLE);

        EXPECT_EQ(Scan(), 1u);
        InterfaceHandle again = Open(0);
        EXPECT_NE(again, board);
        EXPECT_EQ(InterfaceTable[0], again);
        EXPECT_EQ(sim::HandleOf(device), again);
        EXPECT_EQ(sim::OpenHandleCount(), 1);
        EXPECT_EQ(ZOLT_Standby(again, ZOLT_UNIT_0), ZOLT_STATUS_11);
        EXPECT_EQ(ZOLT_Standby(board, ZOLT_UNIT_0), ZOLT_INVALID_HANDLE);
        board = again;
    }
}

// On the driver's order a board that leaves moves those after it down an
// index, while the library's table keeps each open board at the index it was
// opened at: after a scan, a neighbour's slot may lie beyond the count, and
// its handle is refused until the program closes it. The way back on such a
// driver: close every board, scan, open them all again.
TEST_F(Replug, OnTheDriversOrderEveryBoardIsOpenedAgainAfterAnUnplug) {
    const int first = sim::AddDevice(kBoard);
    const int second = sim::AddDevice(kBoard);
    sim::AttachBoard(second, board::DefaultConfig());
    Scan();
    InterfaceHandle a = Open(0);
    InterfaceHandle b = Open(1);
    sim::Unplug(first);
    EXPECT_EQ(ZOLT_Standby(b, ZOLT_UNIT_0), ZOLT_STATUS_11);  // until the next scan
    EXPECT_EQ(ZOLT_CloseInterface(a), ZOLT_OK);
    EXPECT_EQ(Scan(), 1u);
    EXPECT_EQ(ZOLT_Standby(b, ZOLT_UNIT_0), ZOLT_INVALID_HANDLE);

    EXPECT_EQ(ZOLT_CloseInterface(b), ZOLT_OK);
    EXPECT_EQ(Scan(), 1u);
    b = Open(0);
    EXPECT_EQ(sim::HandleOf(second), b);
    EXPECT_EQ(ZOLT_Standby(b, ZOLT_UNIT_0), ZOLT_STATUS_11);
    EXPECT_EQ(sim::OpenHandleCount(), 1);
}

}  // namespace
}  // namespace zolt::testing
