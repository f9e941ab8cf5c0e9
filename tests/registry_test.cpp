// SPDX-License-Identifier: MIT
// Finding, opening and closing boards on the simulated bridge.
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace zolt::testing {
namespace {

using Registry = SimTest;

// Searches InterfaceTable across all kMaxInterfaces slots and returns the first slot that holds
// the handle, or -1. Given nullptr it returns the first free slot, because free slots hold null.
int SlotOf(InterfaceHandle handle) {
    for (int i = 0; i < kMaxInterfaces; ++i) {
        if (InterfaceTable[i] == handle) return i;
    }
    return -1;
}

// The table has no scan to go by yet, so position 0 is refused even though a board is present. The
// handle is preset to junk to prove that the failed open writes null into it.
TEST_F(Registry, OpenBeforeAnyScanFindsNothing) {
    AddDevices({true});
    InterfaceHandle handle = reinterpret_cast<InterfaceHandle>(0x1234);
    EXPECT_EQ(ZOLT_OpenInterface(0, &handle), ZOLT_INVALID_PARAMETER);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(sim::OpenHandleCount(), 0);
}

// Positions count boards only. With A, B and C where B is no board, position 0 lands in slot 0 and
// position 1 in slot 2. Each slot is the device's driver index, and position 2 lies past the two
// boards.
TEST_F(Registry, BoardsAreCountedAndOpenedByPositionAmongBoards) {
    AddDevices({true, false, true});  // A, B, C
    EXPECT_EQ(Scan(), 2u);

    InterfaceHandle a = Open(0);
    EXPECT_EQ(SlotOf(a), 0);
    InterfaceHandle c = Open(1);
    EXPECT_EQ(SlotOf(c), 2);
    InterfaceHandle none = reinterpret_cast<InterfaceHandle>(0x1234);
    EXPECT_EQ(ZOLT_OpenInterface(2, &none), ZOLT_INVALID_PARAMETER);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(sim::OpenHandleCount(), 2);
    // The scan lists every device again, open or not.
    EXPECT_EQ(Scan(), 2u);
}

// An open board keeps its position, so asking for it again is refused.
TEST_F(Registry, AnOpenBoardKeepsItsPosition) {
    AddDevices({true, false, true});
    Scan();
    InterfaceHandle a = Open(0);
    InterfaceHandle again = nullptr;
    EXPECT_EQ(ZOLT_OpenInterface(0, &again), ZOLT_INVALID_PARAMETER);
    EXPECT_EQ(again, nullptr);
    // An open board still counts for the positions, though the driver is not
    // asked about it: here it could not even list it.
    sim::FailCall("FT_ListDevices", 0, FT_IO_ERROR, sim::kAlways);
    // Device 0 cannot be listed now, yet it is still counted as a position. Position 1 therefore
    // still lands on device 2, in slot 2.
    InterfaceHandle c = Open(1);
    EXPECT_EQ(InterfaceTable[0], a);
    EXPECT_EQ(InterfaceTable[1], nullptr);
    EXPECT_EQ(InterfaceTable[2], c);
    sim::ClearFailures();
    // Closed, A is at position 0 again, in its old slot.
    EXPECT_EQ(ZOLT_CloseInterface(a), ZOLT_OK);
    EXPECT_EQ(InterfaceTable[0], nullptr);
    // Once A is closed, position 0 maps back to slot 0.
    InterfaceHandle a_again = Open(0);
    EXPECT_EQ(InterfaceTable[0], a_again);
    EXPECT_EQ(InterfaceTable[2], c);
}

// A device is a board only when its description equals kBoard exactly. The cases are a trailing
// space, a suffix, a missing last character, an empty string, other text, and an overlong name
// that is still not kBoard after the driver truncates it.
TEST_F(Registry, OnlyTheExactDescriptionIsABoard) {
    const std::string board = kBoard;
    const struct {
        std::string description;
        bool is_board;
    } cases[] = {
        {board, true},
        {board + " ", false},
        {board + "2", false},
        {board.substr(0, board.size() - 1), false},
        {"", false},
        {"vorlund cash device bridge", false},
        {board + std::string(60, 'x'), false},  // cut to 63 characters by the driver
    };
    for (const auto& c : cases) {
        // Each case resets the simulator, so the one device always sits at index 0.
        sim::Reset();
        sim::AddDevice(c.description);
        EXPECT_EQ(Scan(), c.is_board ? 1u : 0u) << c.description;
        InterfaceHandle handle = nullptr;
        EXPECT_EQ(ZOLT_OpenInterface(0, &handle), c.is_board ? ZOLT_OK : ZOLT_INVALID_PARAMETER)
            << c.description;
        // The handle is closed only after a successful open, so the next case finds slot 0 free.
        if (handle != nullptr) ZOLT_CloseInterface(handle);
    }
}

// FT_INVALID_HANDLE from the listing is treated differently by the two calls. Open skips the
// device without counting it, so position 0 becomes device 1. Scan fails with ZOLT_DEVICE_ERROR
// and leaves the caller's 77 untouched.
TEST_F(Registry, InvalidHandleWhileListingSkipsTheDeviceOnOpenButFailsTheScan) {
    AddDevices({true, true});
    EXPECT_EQ(Scan(), 2u);
    sim::FailCall("FT_ListDevices", 0, FT_INVALID_HANDLE, sim::kAlways);
    // Open: device 0 is skipped and not counted, so position 0 is device 1.
    InterfaceHandle handle = Open(0);
    EXPECT_EQ(SlotOf(handle), 1);
    // Scan: the same listing fails it, and the count is not written.
    uint32_t count = 77;
    EXPECT_EQ(ZOLT_ScanInterface(&count), ZOLT_DEVICE_ERROR);
    EXPECT_EQ(count, 77u);
}

// Device 0 is no board and device 1 is. A listing failure on any device, or on device 1, fails
// both scan and open. An FT_Open failure on device 1 lets the scan report 1 but makes the open
// fail.
TEST_F(Registry, DriverFailuresWhileScanningAndListing) {
    const struct {
        const char* name;
        int device;
        FT_STATUS status;
        ResultCode scan, open;
    } cases[] = {
        {"FT_ListDevices", sim::kAnyDevice, FT_IO_ERROR, ZOLT_DEVICE_ERROR, ZOLT_DEVICE_ERROR},
        {"FT_ListDevices", 1, FT_DEVICE_NOT_FOUND, ZOLT_DEVICE_ERROR, ZOLT_DEVICE_ERROR},
        {"FT_Open", 1, FT_DEVICE_NOT_OPENED, ZOLT_OK, ZOLT_DEVICE_ERROR},
    };
    for (const auto& c : cases) {
        sim::Reset();
        // Each case starts with a fresh registry as well as a fresh simulator, so the first scan
        // sees an empty table.
        ClearRegistry();
        AddDevices({false, true});
        uint32_t count = 0;
        ASSERT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);
        sim::FailCall(c.name, c.device, c.status, sim::kAlways);
        count = 99;
        EXPECT_EQ(ZOLT_ScanInterface(&count), c.scan) << c.name;
        // The count is written only when the scan returns ZOLT_OK; otherwise the preset 99 stays.
        EXPECT_EQ(count, c.scan == ZOLT_OK ? 1u : 99u);
        InterfaceHandle handle = reinterpret_cast<InterfaceHandle>(0x1234);
        EXPECT_EQ(ZOLT_OpenInterface(0, &handle), c.open) << c.name;
        EXPECT_EQ(handle, nullptr) << c.name;
        EXPECT_EQ(sim::OpenHandleCount(), 0);
    }
}

// Opening lists the device, opens it and configures the line in exactly this order. The test
// checks both the driver log and the resulting line state: DTR and RTS raised, break off.
TEST_F(Registry, OpenConfiguresTheLineInOrder) {
    AddDevices({true});
    Scan();
    sim::ClearLog();
    InterfaceHandle handle = Open(0);
    const std::vector<std::string> expected = {
        "FT_ListDevices(#0)",
        "FT_Open(#0)",
        "FT_ResetDevice()",
        "FT_SetBaudRate(4800)",
        "FT_SetDataCharacteristics(8, 0, 2)",
        "FT_SetFlowControl(0, 0, 0)",
        "FT_SetDtr()",
        "FT_SetRts()",
        "FT_SetBreakOff()",
        "FT_SetTimeouts(500, 500)",
    };
    EXPECT_EQ(sim::CallTexts(), expected);
    EXPECT_EQ(sim::HandleOf(0), handle);
    const sim::LineSettings line = sim::Settings(0);
    EXPECT_TRUE(line.dtr && line.rts && !line.break_on);

    sim::ClearLog();
    // Closing lowers DTR and RTS before FT_Close, and it frees the slot.
    EXPECT_EQ(ZOLT_CloseInterface(handle), ZOLT_OK);
    EXPECT_EQ(sim::CallTexts(),
              (std::vector<std::string>{"FT_ClrDtr()", "FT_ClrRts()", "FT_Close()"}));
    EXPECT_EQ(SlotOf(handle), -1);
    EXPECT_EQ(sim::OpenHandleCount(), 0);
}

// Every configuration step is failed in turn. The open must fail, write null, leave no driver
// handle open and leave slot 0 empty.
TEST_F(Registry, AFailingConfigurationCallClosesTheDeviceAgain) {
    const char* steps[] = {"FT_ResetDevice",    "FT_SetBaudRate", "FT_SetDataCharacteristics",
                           "FT_SetFlowControl", "FT_SetDtr",      "FT_SetRts",
                           "FT_SetBreakOff",    "FT_SetTimeouts"};
    for (const char* step : steps) {
        sim::Reset();
        ClearRegistry();
        AddDevices({true});
        Scan();
        // Without sim::kAlways the fault does not persist; the reopen at the end of the loop
        // relies on that.
        sim::FailCall(step, 0, FT_IO_ERROR);
        sim::ClearLog();
        InterfaceHandle handle = reinterpret_cast<InterfaceHandle>(0x1234);
        EXPECT_EQ(ZOLT_OpenInterface(0, &handle), ZOLT_DEVICE_ERROR) << step;
        EXPECT_EQ(handle, nullptr) << step;
        EXPECT_EQ(sim::OpenHandleCount(), 0) << step;
        EXPECT_EQ(InterfaceTable[0], nullptr) << step;
        // Nothing after the failing step, then the close sequence.
        const std::vector<std::string> calls = sim::CallTexts();
        // The last three calls are the close sequence: FT_ClrDtr, FT_ClrRts, FT_Close. The failing
        // step must therefore be the fourth from last, with nothing in between.
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[calls.size() - 4].rfind(step, 0), 0u) << step;
        EXPECT_EQ(calls.back(), "FT_Close()") << step;
        // The board can be opened once the fault is gone.
        EXPECT_NE(Open(0), nullptr) << step;
    }
}

// Closing a handle twice, closing nullptr and closing a made-up pointer each return
// ZOLT_INVALID_HANDLE.
TEST_F(Registry, ClosingTwiceAndClosingForeignHandles) {
    AddDevices({true, true});
    Scan();
    InterfaceHandle handle = Open(0);
    EXPECT_EQ(ZOLT_CloseInterface(handle), ZOLT_OK);
    EXPECT_EQ(ZOLT_CloseInterface(handle), ZOLT_INVALID_HANDLE);
    EXPECT_EQ(ZOLT_CloseInterface(nullptr), ZOLT_INVALID_HANDLE);
    EXPECT_EQ(ZOLT_CloseInterface(reinterpret_cast<InterfaceHandle>(0x42)), ZOLT_INVALID_HANDLE);

    // A valid driver handle that the library did not open closes fine.
    FT_HANDLE foreign = nullptr;
    // A handle opened directly through the driver is not in the table, yet it is still closed by
    // the driver.
    ASSERT_EQ(FT_Open(1, &foreign), FT_OK);
    EXPECT_EQ(ZOLT_CloseInterface(foreign), ZOLT_OK);
    EXPECT_EQ(sim::OpenHandleCount(), 0);

    // Any other driver failure on close leaves the table alone.
    InterfaceHandle kept = Open(0);
    // After the failed FT_Close the handle stays registered. The fault fires once, so the second
    // close succeeds and unregisters it.
    sim::FailCall("FT_Close", 0, FT_IO_ERROR);
    EXPECT_EQ(ZOLT_CloseInterface(kept), ZOLT_DEVICE_ERROR);
    EXPECT_TRUE(IsRegisteredHandle(kept));
    EXPECT_EQ(ZOLT_CloseInterface(kept), ZOLT_OK);
    EXPECT_FALSE(IsRegisteredHandle(kept));
}

TEST_F(Registry, HandleValidation) {
    AddDevices({true});
    Scan();
    // Registration means an exact match with an open handle, so null never counts.
    EXPECT_FALSE(IsRegisteredHandle(nullptr));  // although free slots hold null
    InterfaceHandle handle = Open(0);
    EXPECT_TRUE(IsRegisteredHandle(handle));
    EXPECT_FALSE(IsRegisteredHandle(reinterpret_cast<InterfaceHandle>(0x42)));
    ZOLT_CloseInterface(handle);
    EXPECT_FALSE(IsRegisteredHandle(handle));
}

// Null output pointers are rejected before any driver call. DeviceCount keeps the 1 from the
// earlier scan.
TEST_F(Registry, NullOutputPointersCallNoDriverFunction) {
    AddDevices({true});
    Scan();
    sim::ClearLog();
    EXPECT_EQ(ZOLT_ScanInterface(nullptr), ZOLT_INVALID_PARAMETER);
    EXPECT_EQ(ZOLT_OpenInterface(0, nullptr), ZOLT_INVALID_PARAMETER);
    EXPECT_TRUE(sim::Log().empty());
    EXPECT_EQ(DeviceCount, 1);
}

TEST_F(Registry, DevicesBeyondTheTableAreCountedButNeverOpened) {
    // 130 devices; the boards stand at indexes 5, 127, 128 and 129.
    for (int i = 0; i < 130; ++i) {
        // Devices 5 and 127 fall inside the table; 128 and 129 lie past it but are still counted,
        // so the scan reports 4.
        const bool board = i == 5 || i >= 127;
        sim::AddDevice(board ? kBoard : "other");
    }
    EXPECT_EQ(Scan(), 4u);
    EXPECT_EQ(SlotOf(Open(0)), 5);
    EXPECT_EQ(SlotOf(Open(1)), 127);
    sim::ClearLog();
    InterfaceHandle handle = reinterpret_cast<InterfaceHandle>(0x1234);
    // Position 0 is already open. Position 2 is device 128, past the table, so it is refused
    // without listing or opening that device.
    EXPECT_EQ(ZOLT_OpenInterface(0, &handle), ZOLT_INVALID_PARAMETER);
    EXPECT_EQ(ZOLT_OpenInterface(2, &handle), ZOLT_INVALID_PARAMETER);
    EXPECT_EQ(handle, nullptr);
    // Since ClearLog the log must hold no listing of device 128 and no FT_Open at all.
    for (const sim::Call& call : sim::Log()) {
        EXPECT_NE(call.Text(), "FT_ListDevices(#128)");
        EXPECT_NE(call.name, "FT_Open");
    }
    EXPECT_EQ(sim::OpenHandleCount(), 2);
}

// A rescan that reports fewer boards hides slot 2. Its handle is then unregistered and refused by
// Standby, yet a close still succeeds and empties the slot.
TEST_F(Registry, ACloseClearsASlotHiddenByASmallerRescan) {
    AddDevices({true, true, true});
    Scan();
    Open(0);
    Open(1);
    InterfaceHandle third = Open(2);
    ASSERT_EQ(SlotOf(third), 2);

    // The third device disappears from the driver's list: its slot is hidden.
    sim::Unplug(2);
    EXPECT_EQ(Scan(), 2u);
    EXPECT_FALSE(IsRegisteredHandle(third));
    EXPECT_EQ(ZOLT_Standby(third, ZOLT_UNIT_0), ZOLT_INVALID_HANDLE);
    EXPECT_EQ(ZOLT_CloseInterface(third), ZOLT_OK);
    EXPECT_EQ(InterfaceTable[2], nullptr);

    // A new device at index 2 becomes openable after a larger rescan, and the
    // closed handle is not revived.
    sim::AddDevice(kBoard);
    EXPECT_EQ(Scan(), 3u);
    // The closed handle stays dead after a rescan that reaches index 2 again. A fresh open lands
    // in slot 2.
    EXPECT_FALSE(IsRegisteredHandle(third));
    InterfaceHandle fresh = Open(2);
    EXPECT_EQ(SlotOf(fresh), 2);
}

// The simulated FT_Open fails once. The library must still return null and leave no driver handle
// open.
TEST_F(Registry, AFailedOpenLeavesNoHandleBehind) {
    AddDevices({true});
    Scan();
    // The driver writes junk into the handle when FT_Open fails.
    sim::FailCall("FT_Open", 0, FT_DEVICE_NOT_OPENED);
    InterfaceHandle handle = reinterpret_cast<InterfaceHandle>(0x1234);
    EXPECT_EQ(ZOLT_OpenInterface(0, &handle), ZOLT_DEVICE_ERROR);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(sim::OpenHandleCount(), 0);
}

}  // namespace
}  // namespace zolt::testing
