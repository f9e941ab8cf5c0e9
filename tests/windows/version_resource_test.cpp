// SPDX-License-Identifier: MIT
//
// zolt.dll's version resource, as Explorer and installers read it: the
// project's version as file and product version, and the product's name.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace zolt::testing {
namespace {

// Checks zolt.dll's version resource through the Windows version API against the build's expected
// version. The call order matters: size the block, fill it, then query it, first "\\" for the
// fixed numbers and then named entries in the string table.
TEST(VersionResource, NamesTheProductAndTheProjectsVersion) {
    const char* const dll = "zolt.dll";
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(dll, &ignored);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(dll, 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // Reading fields is only sound once the returned block holds a whole VS_FIXEDFILEINFO.
    ASSERT_GE(length, sizeof *fixed);
    // Major goes in the high 16 bits and minor in the low; patch fills the high half of the low
    // word, so version 1.2.3 expects 0x00010002 and 0x00030000.
    const DWORD ms = (EXPECTED_VERSION_MAJOR << 16) | EXPECTED_VERSION_MINOR;
    const DWORD ls = EXPECTED_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    const auto text = [&](const char* name) {
        char* value = nullptr;
        UINT chars = 0;
        const std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
        // A missing string comes back as "(none)", so a failing expectation prints readable text
        // instead of touching a null pointer.
        if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars))
            return std::string("(none)");
        return std::string(value);
    };
    EXPECT_EQ(text("ProductName"), "zolt");
    EXPECT_EQ(text("FileVersion"), EXPECTED_VERSION);
    EXPECT_EQ(text("ProductVersion"), EXPECTED_VERSION);
    EXPECT_EQ(text("OriginalFilename"), "zolt.dll");
    EXPECT_NE(text("FileDescription").find("cash device"), std::string::npos);
}

}  // namespace
}  // namespace zolt::testing
