// SPDX-License-Identifier: MIT
// The D2XX build of the library while the driver library is missing, broken,
// or installed while the host runs.
//
// The build gives this program a directory of its own where the system's
// search looks for the driver library, and two builds of the stand-in driver
// to copy there: a working one and one that lacks a function.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "loaded_driver.h"
#include "zolt.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kInstalled = fs::path(ZOLT_TEST_DRIVER_DIR) / ZOLT_TEST_DRIVER_FILE;
const fs::path kWorking = fs::path("working") / ZOLT_TEST_DRIVER_FILE;
const fs::path kBroken = fs::path("broken") / ZOLT_TEST_DRIVER_FILE;

// Copies under another name, then renames: a library file is never rewritten
// in place, in case the old one is still mapped.
void Install(const fs::path& library) {
    const fs::path part = fs::path(kInstalled.string() + ".part");
    fs::copy_file(library, part, fs::copy_options::overwrite_existing);
    fs::rename(part, kInstalled);
}

InterfaceHandle Junk() {
    return reinterpret_cast<InterfaceHandle>(std::uintptr_t{0x5A000010});
}

TEST(DriverLibrary, IsBoundOnlyWhenCompleteThenKept) {
    std::error_code ignored;
    fs::remove(kInstalled, ignored);

    // No library: every driver call fails and the host only sees results.
    uint32_t count = 77;
    EXPECT_EQ(ZOLT_ScanInterface(&count), ZOLT_DEVICE_ERROR);
    EXPECT_EQ(count, 77u);
    InterfaceHandle handle = Junk();
    EXPECT_EQ(ZOLT_OpenInterface(0, &handle), ZOLT_INVALID_PARAMETER);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ZOLT_CloseInterface(Junk()), ZOLT_DEVICE_ERROR);
    EXPECT_EQ(ZOLT_Standby(Junk(), ZOLT_UNIT_0), ZOLT_INVALID_HANDLE);
    EXPECT_EQ(ZOLT_ScanInterface(&count), ZOLT_DEVICE_ERROR);

    // A library without one of the functions is not bound, and let go again.
    Install(kBroken);
    EXPECT_EQ(ZOLT_ScanInterface(&count), ZOLT_DEVICE_ERROR);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(LoadedDriverFunction("FT_Open"), nullptr);

    // The working library is bound by the next call.
    Install(kWorking);
    EXPECT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);
    EXPECT_EQ(count, 0u);
    const auto add_device =
        reinterpret_cast<int (*)(const char*)>(LoadedDriverFunction("Standin_AddDevice"));
    const auto open_handles =
        reinterpret_cast<int (*)()>(LoadedDriverFunction("Standin_OpenHandleCount"));
    ASSERT_NE(add_device, nullptr);
    ASSERT_NE(open_handles, nullptr);
    add_device("Vorlund Cash Device Bridge");
    ASSERT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(ZOLT_OpenInterface(0, &handle), ZOLT_OK);
    EXPECT_EQ(open_handles(), 1);

    // The binding is kept: the file may go (where the system lets it), the
    // library stays loaded.
    fs::remove(kInstalled, ignored);
    EXPECT_EQ(ZOLT_CloseInterface(handle), ZOLT_OK);
    EXPECT_EQ(open_handles(), 0);
    EXPECT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);
    EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace zolt::testing
