// SPDX-License-Identifier: MIT
// The shipped D2XX build of the library against the stand-in driver library
// that this program is linked with: the library loads the driver by its name
// and must pass every argument through in the driver's own ABI.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/board_model.h"
#include "emulation/sim/sim_bridge.h"
#include "zolt.h"

namespace zolt::testing {
namespace {

TEST(D2xxBinding, ABoardIsFoundConfiguredUsedAndClosedThroughTheDriverLibrary) {
    sim::Reset();
    sim::AddDevice("USB Serial Converter");
    const int device = sim::AddDevice("Vorlund Cash Device Bridge");
    board::Config config = board::DefaultConfig();
    const std::uint8_t data[] = {0x01, 0x02, 0x03};
    board::SetData(config.units[0], board::Request::GetData, data, sizeof data);
    sim::AttachBoard(device, config);
    // This build reads the real tick counter, which does not move the stand-in's
    // virtual clock: the board's bytes arrive at once instead of at the line's pace.
    sim::SetPaced(device, false);

    // The board stands at driver index 1: the index travels by value.
    uint32_t count = 0;
    ASSERT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);
    EXPECT_EQ(count, 1u);
    InterfaceHandle handle = nullptr;
    ASSERT_EQ(ZOLT_OpenInterface(0, &handle), ZOLT_OK);
    EXPECT_EQ(handle, sim::HandleOf(device));

    const sim::LineSettings line = sim::Settings(device);
    EXPECT_EQ(line.baud, 4800u);
    EXPECT_EQ(line.word_length, 8);
    EXPECT_EQ(line.stop_bits, 0);
    EXPECT_EQ(line.parity, 2);
    EXPECT_EQ(line.flow, 0);
    EXPECT_TRUE(line.dtr && line.rts && !line.break_on);
    EXPECT_EQ(line.read_timeout_ms, 500u);
    EXPECT_EQ(line.write_timeout_ms, 500u);

    std::uint8_t reply[16] = {};
    EXPECT_EQ(ZOLT_GetData(handle, ZOLT_UNIT_0, reply, sizeof reply), ZOLT_STATUS_11);
    EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 4),
              (std::vector<std::uint8_t>{0x11, 0x01, 0x02, 0x03}));
    const std::vector<std::uint8_t> frame = {0x16, 0x00, 0x01, 0x5A, 0x5A, 0x17};
    const std::vector<std::uint8_t> written = sim::Written(device);
    ASSERT_GE(written.size(), frame.size());
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.begin() + 6), frame);

    EXPECT_EQ(ZOLT_CloseInterface(handle), ZOLT_OK);
    EXPECT_FALSE(sim::Settings(device).dtr || sim::Settings(device).rts);
    EXPECT_EQ(sim::OpenHandleCount(), 0);
    // The driver's FT_INVALID_HANDLE comes back through the binding as such.
    EXPECT_EQ(ZOLT_CloseInterface(handle), ZOLT_INVALID_HANDLE);
}

}  // namespace
}  // namespace zolt::testing
