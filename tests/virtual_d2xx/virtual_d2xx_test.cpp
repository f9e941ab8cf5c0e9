// SPDX-License-Identifier: MIT
//
// The unchanged zolt library against the virtual D2XX driver, at the line's
// real pace. The driver reads its configuration once, at its first call, so
// each test runs in a process of its own (CTest runs them one by one) and
// sets the configuration before the library first calls the driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/ft_driver.h"
#include "loaded_driver.h"
#include "zolt.h"
#if !defined(_WIN32)
#include "open_fds.h"
#endif

namespace {

constexpr FT_STATUS kNotSupported = 17;
constexpr std::uint32_t kOpenBySerialNumber = 1;
constexpr std::uint32_t kListAll = 0x20000000u;
constexpr char kDescription[] = "Vorlund Cash Device Bridge";

// Sets the driver's configuration; nullptr unsets it. Only the first driver
// call of the process reads it.
void Configure(const char* text) {
    static bool configured = false;
    ASSERT_FALSE(configured) << "one test per process: the driver reads its configuration once";
    configured = true;
#if defined(_WIN32)
    _putenv_s("ZOLT_VIRTUAL_D2XX", text != nullptr ? text : "");
#else
    if (text != nullptr) {
        setenv("ZOLT_VIRTUAL_D2XX", text, 1);
    } else {
        unsetenv("ZOLT_VIRTUAL_D2XX");
    }
#endif
}

// A driver function of the loaded virtual driver, by name.
template <typename Fn>
Fn Driver(const char* name) {
    return reinterpret_cast<Fn>(zolt::testing::LoadedDriverFunction(name));
}

std::vector<InterfaceHandle> OpenAll(std::uint32_t expected) {
    std::uint32_t count = 0;
    EXPECT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);
    EXPECT_EQ(count, expected);
    std::vector<InterfaceHandle> boards(count);
    for (std::uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(ZOLT_OpenInterface(i, &boards[i]), ZOLT_OK) << "board " << i;
    return boards;
}

std::vector<std::uint8_t> GetData(InterfaceHandle board, std::uint8_t unit, ResultCode expected,
                                  std::uint32_t size) {
    std::vector<std::uint8_t> reply(size);
    EXPECT_EQ(ZOLT_GetData(board, unit, reply.data(), size), expected);
    return reply;
}

std::string Listed(std::uint32_t index, std::uint32_t flags) {
    const auto list = Driver<decltype(&FT_ListDevices)>("FT_ListDevices");
    char text[64] = {};
    // The index travels by value in the pointer argument.
    void* by_value = reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
        static_cast<std::uintptr_t>(index));
    if (list == nullptr || list(by_value, text, FT_LIST_BY_INDEX | flags) != FT_OK) return "?";
    return text;
}

// A handle the driver never gave: a board's number with a wrong opening, or none.
FT_HANDLE MadeUpHandle(std::uintptr_t value) {
    return reinterpret_cast<FT_HANDLE>(value);  // NOLINT(performance-no-int-to-ptr)
}

std::string ReadAll(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// Scripted statuses and data, PutData records kept or not, each board as
// configured and told apart by a virtual serial number.
TEST(VirtualD2xx, ScriptedBoards) {
    Configure("--status 0:get-data=44 --data 0:get-data=0102 ; --status 1:standby=22 --no-store;");
    const std::vector<InterfaceHandle> boards = OpenAll(3);
    ASSERT_EQ(boards.size(), 3u);
    EXPECT_EQ(GetData(boards[0], 0, ZOLT_STATUS_44, 3), (std::vector<std::uint8_t>{0x44, 1, 2}));
    EXPECT_EQ(ZOLT_Standby(boards[1], 1), ZOLT_STATUS_22);
    const std::uint8_t record[] = {2, 0x10, 0x20, 2 ^ 0x10 ^ 0x20};
    for (InterfaceHandle board : {boards[1], boards[2]})
        EXPECT_EQ(ZOLT_PutData(board, 1, record), ZOLT_STATUS_11);
    EXPECT_EQ(GetData(boards[1], 1, ZOLT_STATUS_11, 3), (std::vector<std::uint8_t>{0x11, 0, 0}));
    EXPECT_EQ(GetData(boards[2], 1, ZOLT_STATUS_11, 3),
              (std::vector<std::uint8_t>{0x11, 0x10, 0x20}));
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Listed(i, FT_OPEN_BY_DESCRIPTION), kDescription);
        EXPECT_EQ(Listed(i, kOpenBySerialNumber), "VIRT000" + std::to_string(i + 1));
    }
    for (InterfaceHandle board : boards)
        EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
}

// The board's faults as the library sees them: NAKs until it gives up, a
// silence it waits out, spoiled replies it asks again for, noise it hunts
// through.
TEST(VirtualD2xx, ScriptedFaults) {
    Configure(
        "--nak 3 ; --silent 1 ; --reply-faults bad-checksum,bad-end --resend-gap 10 ; "
        "--noise 00FF15 --data 0:get-data=AB");
    const std::vector<InterfaceHandle> boards = OpenAll(4);
    ASSERT_EQ(boards.size(), 4u);
    GetData(boards[0], 0, ZOLT_COMM_ERROR, 2);
    GetData(boards[0], 0, ZOLT_STATUS_11, 2);
    GetData(boards[1], 0, ZOLT_STATUS_11, 2);
    GetData(boards[2], 0, ZOLT_STATUS_11, 2);
    EXPECT_EQ(GetData(boards[3], 0, ZOLT_STATUS_11, 2), (std::vector<std::uint8_t>{0x11, 0xAB}));
    for (InterfaceHandle board : boards)
        EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
}

// A board unplugged in mid-session fails the command at once, leaves the
// enumeration, and still closes; the board after it moves up.
TEST(VirtualD2xx, Unplug) {
    Configure("--unplug-after 2 --trace unplug-trace.txt ; --status 0:get-data=33");
    std::vector<InterfaceHandle> boards = OpenAll(2);
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(ZOLT_LineReset(boards[0]), ZOLT_OK);
    GetData(boards[0], 0, ZOLT_COMM_ERROR, 2);
    EXPECT_EQ(ZOLT_LineReset(boards[0]), ZOLT_COMM_ERROR);
    EXPECT_EQ(ZOLT_CloseInterface(boards[0]), ZOLT_OK);
    EXPECT_EQ(ZOLT_CloseInterface(boards[1]), ZOLT_OK);

    std::uint32_t count = 0;
    EXPECT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Listed(0, kOpenBySerialNumber), "VIRT0002");
    InterfaceHandle board = nullptr;
    ASSERT_EQ(ZOLT_OpenInterface(0, &board), ZOLT_OK);
    GetData(board, 0, ZOLT_STATUS_33, 2);
    EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);

    const std::string trace = ReadAll("unplug-trace.txt");
    EXPECT_NE(trace.find("host>board  command LineReset"), std::string::npos) << trace;
    EXPECT_NE(trace.find("unplugged"), std::string::npos) << trace;
}

// The trace shows each frame and block decoded and timestamped, as
// zolt-board prints it. The bytes take their time on the line: the exchange
// lasts at least as long as the command frame, acknowledgement block and
// reply frame take at 2.29 ms a byte (the purge before them is the
// library's, timed by a tick counter whose steps differ between systems).
TEST(VirtualD2xx, Trace) {
    Configure("--data 1:get-data=0102 --trace trace.txt");
    const std::vector<InterfaceHandle> boards = OpenAll(1);
    ASSERT_EQ(boards.size(), 1u);
    const auto start = std::chrono::steady_clock::now();
    GetData(boards[0], 1, ZOLT_STATUS_11, 3);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took.count(), (6 + 5 + 8) * 11.0 * 1000.0 / 4800.0);
    EXPECT_EQ(ZOLT_CloseInterface(boards[0]), ZOLT_OK);
    const std::string trace = ReadAll("trace.txt");
    for (const char* line : {
             "host>board  command GetData unit 1                        16 00 01 62 62 17",
             "board>host  board accepts (ACK)                           06 06 06 06 06",
             "board>host  reply, status 11, 2 data bytes                16 00 03 11 01 02 14 17",
             "host>board  host accepts (ACK)                            06 06 06 06 06",
         }) {
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\nin\n" << trace;
    }
}

// A configuration the driver cannot use gives no devices (and a message on
// standard error, which CTest checks), never a crash.
TEST(VirtualD2xx, BadConfiguration) {
    Configure("--status 9:get-data=44");
    OpenAll(0);
}

// With neither the variable nor a file beside the driver: one well-behaved
// board. With the file, its boards.
TEST(VirtualD2xx, WithoutConfiguration) {
    Configure(nullptr);
    const std::vector<InterfaceHandle> boards = OpenAll(1);
    ASSERT_EQ(boards.size(), 1u);
    GetData(boards[0], 0, ZOLT_STATUS_11, 2);
    EXPECT_EQ(ZOLT_CloseInterface(boards[0]), ZOLT_OK);
}

TEST(VirtualD2xx, ConfigurationFile) {
    Configure(nullptr);
    const std::vector<InterfaceHandle> boards = OpenAll(2);
    ASSERT_EQ(boards.size(), 2u);
    GetData(boards[1], 0, ZOLT_STATUS_FF, 2);
    for (InterfaceHandle board : boards)
        EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
}

// Commands on different boards from different threads at once, each board
// answering with its own data.
TEST(VirtualD2xx, Threads) {
    Configure(
        "--data 0:get-data=01 ; --data 0:get-data=02 ; --data 0:get-data=03 ; "
        "--data 0:get-data=04");
    const std::vector<InterfaceHandle> boards = OpenAll(4);
    ASSERT_EQ(boards.size(), 4u);
    std::vector<std::thread> threads;
    std::vector<int> right(boards.size(), 0);
    for (std::size_t i = 0; i < boards.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                std::uint8_t reply[2] = {};
                right[i] += ZOLT_GetData(boards[i], 0, reply, 2) == ZOLT_STATUS_11 &&
                                    reply[1] == static_cast<std::uint8_t>(i + 1)
                                ? 1
                                : 0;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(right, std::vector<int>(boards.size(), 3));
    for (InterfaceHandle board : boards)
        EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
}

// Driver calls outside the library's path: handles that are not open, a
// second opening, null arguments, listings of every kind, and the calls the
// driver does not support.
TEST(VirtualD2xx, DriverCalls) {
    Configure(" ; ");
    std::uint32_t count = 0;
    ASSERT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);  // loads the driver
    ASSERT_EQ(count, 2u);
    const auto open = Driver<decltype(&FT_Open)>("FT_Open");
    const auto close = Driver<decltype(&FT_Close)>("FT_Close");
    const auto status = Driver<decltype(&FT_GetStatus)>("FT_GetStatus");
    const auto list = Driver<decltype(&FT_ListDevices)>("FT_ListDevices");
    using OpenEx = FT_STATUS(FT_CALL*)(void*, FT_DWORD, FT_HANDLE*);
    using ByHandle = FT_STATUS(FT_CALL*)(FT_HANDLE);
    using SetLatency = FT_STATUS(FT_CALL*)(FT_HANDLE, std::uint8_t);
    const auto open_ex = Driver<OpenEx>("FT_OpenEx");
    const auto cycle_port = Driver<ByHandle>("FT_CyclePort");
    const auto set_latency = Driver<SetLatency>("FT_SetLatencyTimer");
    ASSERT_TRUE(open && close && status && list && open_ex && cycle_port && set_latency);

    FT_HANDLE first = nullptr;
    ASSERT_EQ(open(0, &first), FT_OK);
    FT_HANDLE again = nullptr;
    EXPECT_NE(open(0, &again), FT_OK);
    EXPECT_EQ(open(2, &again), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(open(-1, &again), FT_DEVICE_NOT_FOUND);
    char serial[] = "VIRT0002";
    FT_HANDLE second = nullptr;
    EXPECT_EQ(open_ex(serial, kOpenBySerialNumber, &second), FT_OK);
    EXPECT_EQ(set_latency(second, 2), kNotSupported);
    EXPECT_EQ(cycle_port(second), kNotSupported);
    EXPECT_EQ(close(second), FT_OK);

    FT_DWORD rx = 0, tx = 0, events = 0;
    for (FT_HANDLE bad :
         {second, static_cast<FT_HANDLE>(nullptr), MadeUpHandle(0x7F01), MadeUpHandle(0x12345)}) {
        EXPECT_EQ(status(bad, &rx, &tx, &events), FT_INVALID_HANDLE) << bad;
        EXPECT_EQ(close(bad), FT_INVALID_HANDLE) << bad;
    }
    EXPECT_EQ(status(first, nullptr, &tx, &events), FT_INVALID_PARAMETER);
    EXPECT_EQ(close(first), FT_OK);

    char buffers[3][64] = {};
    char* pointers[] = {buffers[0], buffers[1], buffers[2], nullptr};
    FT_DWORD listed = 0;
    EXPECT_EQ(list(pointers, &listed, kListAll | kOpenBySerialNumber), FT_OK);
    EXPECT_EQ(listed, 2u);
    EXPECT_EQ(std::string(buffers[1]), "VIRT0002");
    EXPECT_EQ(list(nullptr, nullptr, 0), FT_INVALID_PARAMETER);
}

// A board opened by its serial number or by the location the driver reports
// for it, as a program that keeps track of a board would open it; the
// serial numbers as configured.
TEST(VirtualD2xx, OpenByLocationOrSerialNumber) {
    Configure("--usb-serial ZB-LOC1 ; --status 0:get-data=44");
    std::uint32_t count = 0;
    ASSERT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);  // loads the driver
    ASSERT_EQ(count, 2u);
    using OpenEx = FT_STATUS(FT_CALL*)(void*, FT_DWORD, FT_HANDLE*);
    using Detail = FT_STATUS(FT_CALL*)(FT_DWORD, FT_DWORD*, FT_DWORD*, FT_DWORD*, FT_DWORD*, void*,
                                       void*, FT_HANDLE*);
    const auto open_ex = Driver<OpenEx>("FT_OpenEx");
    const auto detail = Driver<Detail>("FT_GetDeviceInfoDetail");
    const auto close = Driver<decltype(&FT_Close)>("FT_Close");
    const auto list = Driver<decltype(&FT_ListDevices)>("FT_ListDevices");
    ASSERT_TRUE(open_ex && detail && close && list);
    constexpr FT_DWORD kByLocation = 4;

    for (FT_DWORD index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        FT_DWORD location = 0;
        char serial[16] = {};
        ASSERT_EQ(detail(index, nullptr, nullptr, nullptr, &location, serial, nullptr, nullptr),
                  FT_OK);
        EXPECT_EQ(std::string(serial), index == 0 ? "ZB-LOC1" : "VIRT0002");
        FT_DWORD listed = 0;
        void* by_value = reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
            static_cast<std::uintptr_t>(index));
        ASSERT_EQ(list(by_value, &listed, FT_LIST_BY_INDEX | kByLocation), FT_OK);
        EXPECT_EQ(listed, location);

        FT_HANDLE handle = nullptr;
        void* where = reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
            static_cast<std::uintptr_t>(location));
        ASSERT_EQ(open_ex(where, kByLocation, &handle), FT_OK);
        EXPECT_EQ(close(handle), FT_OK);
        ASSERT_EQ(open_ex(serial, kOpenBySerialNumber, &handle), FT_OK);
        EXPECT_EQ(close(handle), FT_OK);
    }
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(open_ex(MadeUpHandle(77), kByLocation, &handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(open_ex(nullptr, kOpenBySerialNumber, &handle), FT_INVALID_PARAMETER);
    char unknown[] = "ZB-NONE";
    EXPECT_EQ(open_ex(unknown, kOpenBySerialNumber, &handle), FT_DEVICE_NOT_FOUND);
}

// A board that leaves and comes back: its old handle goes stale (every call
// but the close fails with FT_IO_ERROR, and none reaches the board again);
// the program recovers by close, scan, open, and finds the same serial
// number on a board whose script starts over.
TEST(VirtualD2xx, Replug) {
    Configure("--unplug-after 2 --replug-after 300 --usb-serial ZB-BACK ; --usb-serial ZB-STAYS");
    const std::vector<InterfaceHandle> boards = OpenAll(2);
    ASSERT_EQ(boards.size(), 2u);
    GetData(boards[0], 0, ZOLT_STATUS_11, 2);
    GetData(boards[0], 0, ZOLT_COMM_ERROR, 2);  // the board leaves as this frame comes
    std::uint32_t count = 0;
    EXPECT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);
    EXPECT_EQ(count, 1u);

    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(Listed(0, kOpenBySerialNumber), "ZB-BACK");  // back, listed first again
    GetData(boards[0], 0, ZOLT_COMM_ERROR, 2);             // the old handle stays dead
    EXPECT_EQ(ZOLT_CloseInterface(boards[0]), ZOLT_OK);
    EXPECT_EQ(ZOLT_CloseInterface(boards[1]), ZOLT_OK);

    const std::vector<InterfaceHandle> again = OpenAll(2);
    ASSERT_EQ(again.size(), 2u);
    GetData(again[0], 0, ZOLT_STATUS_11, 2);
    GetData(again[1], 0, ZOLT_STATUS_11, 2);
    for (InterfaceHandle board : again)
        EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
}

// Three times, a board leaves and comes back while the program holds it and
// its neighbour open. The stale handle gives ZOLT_COMM_ERROR, or, after a
// scan while the board is away, ZOLT_INVALID_HANDLE (it stands after its
// neighbour, in a slot the shorter listing hides), never the returned
// board's answer; the neighbour keeps working; close gives ZOLT_OK, and scan
// and open reach the board again, with its serial number at its position,
// in the slot its stale handle left, with no descriptor left behind.
TEST(VirtualD2xx, ReplugCycles) {
    Configure(
        "--usb-serial ZB-STAYS --status 0:get-data=22 ; --usb-serial ZB-BACK --status "
        "0:get-data=44 --unplug-after 2 --replug-after 150");
    std::vector<InterfaceHandle> boards = OpenAll(2);
    ASSERT_EQ(boards.size(), 2u);
#if !defined(_WIN32)
    const int fds = zolt::testing::OpenFileDescriptors();
#endif
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        GetData(boards[1], 0, ZOLT_STATUS_44, 2);
        GetData(boards[1], 0, ZOLT_COMM_ERROR, 2);  // the board leaves as this frame comes
        const bool scanned_while_away = cycle == 1;
        std::uint32_t count = 0;
        if (scanned_while_away) {
            EXPECT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);
            EXPECT_EQ(count, 1u);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(Listed(1, kOpenBySerialNumber), "ZB-BACK");  // back at its place
        GetData(boards[1], 0, scanned_while_away ? ZOLT_INVALID_HANDLE : ZOLT_COMM_ERROR, 2);
        GetData(boards[0], 0, ZOLT_STATUS_22, 2);
        EXPECT_EQ(ZOLT_CloseInterface(boards[1]), ZOLT_OK);
        EXPECT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);
        EXPECT_EQ(count, 2u);
        InterfaceHandle again = nullptr;
        ASSERT_EQ(ZOLT_OpenInterface(1, &again), ZOLT_OK);
        EXPECT_NE(again, boards[1]);
        boards[1] = again;
#if !defined(_WIN32)
        EXPECT_EQ(zolt::testing::OpenFileDescriptors(), fds);
#endif
    }
    GetData(boards[1], 0, ZOLT_STATUS_44, 2);
    for (InterfaceHandle board : boards)
        EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
}

// The same at the driver's calls: an old handle never reaches the new board.
TEST(VirtualD2xx, ReplugStaleHandle) {
    Configure("--unplug-after 1 --replug-after 100");
    std::uint32_t count = 0;
    ASSERT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);  // loads the driver
    const auto open = Driver<decltype(&FT_Open)>("FT_Open");
    const auto close = Driver<decltype(&FT_Close)>("FT_Close");
    const auto write = Driver<decltype(&FT_Write)>("FT_Write");
    const auto status = Driver<decltype(&FT_GetStatus)>("FT_GetStatus");
    ASSERT_TRUE(open && close && write && status);
    FT_HANDLE old_handle = nullptr;
    ASSERT_EQ(open(0, &old_handle), FT_OK);
    std::uint8_t frame[] = {0x16, 0, 1, 0x5A, 0x5A, 0x17};
    FT_DWORD written = 0;
    ASSERT_EQ(write(old_handle, frame, sizeof frame, &written), FT_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));

    FT_HANDLE fresh = nullptr;
    ASSERT_EQ(open(0, &fresh), FT_OK);  // back, though the old handle is not closed
    EXPECT_NE(fresh, old_handle);
    FT_DWORD rx = 0, tx = 0, events = 0;
    EXPECT_EQ(write(old_handle, frame, sizeof frame, &written), FT_IO_ERROR);
    EXPECT_EQ(status(old_handle, &rx, &tx, &events), FT_IO_ERROR);
    EXPECT_EQ(status(fresh, &rx, &tx, &events), FT_OK);
    EXPECT_EQ(tx, 0u);  // nothing of the old handle's write reached the new line
    EXPECT_EQ(close(old_handle), FT_OK);
    EXPECT_EQ(close(old_handle), FT_INVALID_HANDLE);
    EXPECT_EQ(close(fresh), FT_OK);
}
