// SPDX-License-Identifier: MIT
//
// The 32-bit zolt.dll as a Delphi, VB6 or .NET host reaches it: loaded at run
// time, each function found by its plain name and called as __stdcall, which
// pops its own arguments. A function that popped more or fewer bytes than the
// caller pushed would leave the caller's stack pointer off after every call.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

namespace zolt::testing {
namespace {

// Pushes count 4-byte arguments (the last first, as __stdcall wants), calls
// function and returns how far the stack pointer moved over the whole call:
// 0 when the callee popped exactly its arguments. *result is its EAX.
std::int32_t CallAndMeasure(FARPROC function, const std::uint32_t* arguments, std::uint32_t count,
                            std::uint32_t* result) {
    std::int32_t moved = 0;
    std::uint32_t eax = 0;
    // ESI keeps the stack pointer from before the pushes (the callee keeps
    // ESI), so the caller's frame is whole again whatever the callee popped.
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "pushl -4(%%edx,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%%edi\n\t"
        "movl %%esp, %%ecx\n\t"
        "subl %%esi, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(eax), "=c"(moved), "+d"(arguments)
        : "c"(count), "D"(function)
        : "esi", "memory", "cc");
    *result = eax;
    return moved;
}

TEST(StdcallStack, EveryFunctionFoundByItsPlainNameKeepsTheCallersStackBalanced) {
    HMODULE library = LoadLibraryA("zolt.dll");
    ASSERT_NE(library, nullptr);

    std::uint32_t count = 99;
    void* handle = reinterpret_cast<void*>(1);
    std::uint8_t buffer[16] = {};
    const std::uint8_t record[] = {1, 0x42, 0x43};
    const auto address = [](const void* p) {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
    };
    // Arguments that end each call early and cheaply, without a board: a scan
    // through the stand-in driver finds none, and no handle is open.
    const struct {
        const char* name;
        std::uint32_t arguments[4];
        std::uint32_t count;
        std::uint32_t result;
    } cases[] = {
        {"ZOLT_ScanInterface", {address(&count)}, 1, 0},
        {"ZOLT_OpenInterface", {0, address(&handle)}, 2, 3},
        {"ZOLT_CloseInterface", {0}, 1, 1},
        {"ZOLT_LineReset", {0}, 1, 1},
        {"ZOLT_Standby", {0, 0}, 2, 1},
        {"ZOLT_GetAllData", {0, 0, address(buffer), sizeof buffer}, 4, 1},
        {"ZOLT_GetData", {0, 0, address(buffer), sizeof buffer}, 4, 1},
        {"ZOLT_PutData", {0, 0, address(record)}, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FARPROC function = GetProcAddress(library, c.name);
        ASSERT_NE(function, nullptr);
        for (int i = 0; i < 1000; ++i) {
            std::uint32_t result = 0xFFFFFFFF;
            ASSERT_EQ(CallAndMeasure(function, c.arguments, c.count, &result), 0);
            ASSERT_EQ(result, c.result);
        }
    }
    // The arguments arrived where they belong.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(handle, nullptr);
    FreeLibrary(library);
}

}  // namespace
}  // namespace zolt::testing
