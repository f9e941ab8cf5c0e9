// SPDX-License-Identifier: MIT
// The serial back-end's driver calls on a pseudo-terminal held by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "driver/ft_driver.h"
#include "driver/serial/serial.h"
#include "open_fds.h"
#include "registry/board_description.h"
#include "registry/registry.h"
#include "zolt.h"

namespace zolt::testing {
namespace {

using Clock = std::chrono::steady_clock;

class SerialPort : public ::testing::Test {
  protected:
    void SetUp() override {
        serial::ClearPorts();
        ClearRegistry();
        fds_before_ = OpenFileDescriptors();
        char name[128];
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        path_ = name;
        ASSERT_TRUE(serial::AddPort(path_.c_str(), kBoardDescription));
        FT_DWORD count = 0;
        ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
        ASSERT_GE(count, 1u);
    }

    void TearDown() override {
        for (FT_HANDLE handle : handles_)
            FT_Close(handle);
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        serial::ClearPorts();
        EXPECT_EQ(OpenFileDescriptors(), fds_before_) << "a descriptor was left open";
    }

    FT_HANDLE Open(int index = 0) {
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(FT_Open(index, &handle), FT_OK);
        if (handle != nullptr) handles_.push_back(handle);
        return handle;
    }

    void Close(FT_HANDLE handle) {
        EXPECT_EQ(FT_Close(handle), FT_OK);
        std::erase(handles_, handle);
    }

    void FromBoard(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The kernel hands a pty's bytes to the reading side a moment after the
    // write; polling that side waits for it.
    void AwaitQueued() {
        pollfd watch{slave_, POLLIN, 0};
        ASSERT_EQ(poll(&watch, 1, 100), 1);
    }

    std::vector<std::uint8_t> ToBoard() {
        std::vector<std::uint8_t> bytes(256);
        pollfd watch{master_, POLLIN, 0};
        if (poll(&watch, 1, 100) != 1) return {};
        const ssize_t n = read(master_, bytes.data(), bytes.size());
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }

    int master_ = -1;
    int slave_ = -1;  // held like an emulator holds it, to read the settings
    std::string path_;
    std::vector<FT_HANDLE> handles_;
    int fds_before_ = 0;
};

TEST_F(SerialPort, OpenConfiguresARawLineAndCloseRestoresTheOldSettings) {
    termios before{};
    ASSERT_EQ(tcgetattr(slave_, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);

    uint32_t boards = 0;
    ASSERT_EQ(ZOLT_ScanInterface(&boards), ZOLT_OK);
    InterfaceHandle board = nullptr;
    ASSERT_EQ(ZOLT_OpenInterface(0, &board), ZOLT_OK);

    termios line{};
    ASSERT_EQ(tcgetattr(slave_, &line), 0);
    EXPECT_EQ(cfgetispeed(&line), static_cast<speed_t>(B4800));
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B4800));
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (CSTOPB | CRTSCTS), 0u);  // a pty keeps no parity to check
    EXPECT_EQ(line.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_cc[VMIN], 0);
    EXPECT_EQ(line.c_cc[VTIME], 0);

    // A pty has no modem-control lines; the calls still succeed.
    EXPECT_EQ(FT_SetDtr(board), FT_OK);
    EXPECT_EQ(FT_ClrRts(board), FT_OK);
    EXPECT_EQ(FT_SetBreakOff(board), FT_OK);

    ASSERT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST_F(SerialPort, AnOpenPortIsHeldExclusively) {
    // The second open is a new open file, as another process's would be: the
    // lock refuses it, root or not, until the first is closed.
    FT_HANDLE first = Open();
    FT_HANDLE second = nullptr;
    EXPECT_EQ(FT_Open(0, &second), FT_DEVICE_NOT_OPENED);
    Close(first);
    Close(Open());
}

TEST_F(SerialPort, SettingsTheLineCannotTakeAreRefused) {
    FT_HANDLE port = Open();
    EXPECT_EQ(FT_SetBaudRate(port, 4801), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_SetDataCharacteristics(port, 8, 0, 3), FT_INVALID_PARAMETER);  // mark parity
    EXPECT_EQ(FT_SetDataCharacteristics(port, 5, 0, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_SetFlowControl(port, 0x0100, 0, 0), FT_INVALID_PARAMETER);  // RTS/CTS
    EXPECT_EQ(FT_SetBaudRate(port, 9600), FT_OK);
    EXPECT_EQ(FT_SetDataCharacteristics(port, 7, 2, 1), FT_OK);
}

TEST_F(SerialPort, UnknownAndClosedHandlesAreRefused) {
    FT_HANDLE port = Open();
    Close(port);
    FT_HANDLE reopened = Open();
    EXPECT_NE(reopened, port);  // a closed handle never comes back to life

    for (FT_HANDLE bad : {FT_HANDLE{nullptr}, port, reinterpret_cast<FT_HANDLE>(0x1234)}) {
        std::uint8_t bytes[4] = {};
        FT_DWORD n = 0;
        FT_DWORD rx = 0;
        FT_DWORD tx = 0;
        FT_DWORD events = 0;
        EXPECT_EQ(FT_Close(bad), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_ResetDevice(bad), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_SetBaudRate(bad, 4800), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_SetDataCharacteristics(bad, 8, 0, 2), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_SetFlowControl(bad, 0, 0, 0), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_SetDtr(bad), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_ClrDtr(bad), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_SetRts(bad), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_ClrRts(bad), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_SetBreakOff(bad), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_SetTimeouts(bad, 500, 500), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_Write(bad, bytes, sizeof bytes, &n), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_Read(bad, bytes, sizeof bytes, &n), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_GetStatus(bad, &rx, &tx, &events), FT_INVALID_HANDLE);
    }
}

TEST_F(SerialPort, ASecondOpenOfTheSamePortFailsUntilTheFirstCloses) {
    ASSERT_TRUE(serial::AddPort(path_.c_str(), kBoardDescription));
    FT_DWORD count = 0;
    ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    FT_HANDLE first = Open(0);
    FT_HANDLE second = nullptr;
    EXPECT_NE(FT_Open(1, &second), FT_OK);
    Close(first);
    EXPECT_NE(Open(1), nullptr);
}

TEST_F(SerialPort, BytesCrossInBothDirectionsAndTheQueueIsReported) {
    FT_HANDLE port = Open();
    std::uint8_t frame[] = {0x16, 0x00, 0x01, 0x5A, 0x5A, 0x17};
    FT_DWORD written = 0;
    ASSERT_EQ(FT_Write(port, frame, sizeof frame, &written), FT_OK);
    EXPECT_EQ(written, sizeof frame);
    EXPECT_EQ(ToBoard(), std::vector<std::uint8_t>(frame, frame + sizeof frame));

    FromBoard({1, 2, 3, 4});
    AwaitQueued();
    FT_DWORD rx = 0;
    FT_DWORD tx = 0;
    FT_DWORD events = 0;
    ASSERT_EQ(FT_GetStatus(port, &rx, &tx, &events), FT_OK);
    EXPECT_EQ(rx, 4u);
    std::uint8_t got[4] = {};
    FT_DWORD n = 0;
    ASSERT_EQ(FT_Read(port, got, 3, &n), FT_OK);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(got[2], 3);
    ASSERT_EQ(FT_GetStatus(port, &rx, &tx, &events), FT_OK);
    EXPECT_EQ(rx, 1u);
    // A reset drops what is queued.
    ASSERT_EQ(FT_ResetDevice(port), FT_OK);
    ASSERT_EQ(FT_GetStatus(port, &rx, &tx, &events), FT_OK);
    EXPECT_EQ(rx, 0u);
}

TEST_F(SerialPort, ReadWaitsForItsCountOrItsTimeout) {
    FT_HANDLE port = Open();
    ASSERT_EQ(FT_SetTimeouts(port, 300, 300), FT_OK);

    // Bytes that come while the read waits complete it before the timeout.
    std::thread board([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        FromBoard({0x06, 0x06});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        FromBoard({0x06, 0x06, 0x06});
    });
    std::uint8_t block[5] = {};
    FT_DWORD n = 0;
    auto start = Clock::now();
    EXPECT_EQ(FT_Read(port, block, 5, &n), FT_OK);
    board.join();
    EXPECT_EQ(n, 5u);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(300));

    // Too few bytes: the read returns what came, at the timeout.
    ASSERT_EQ(FT_SetTimeouts(port, 40, 40), FT_OK);
    FromBoard({0x06, 0x06});
    start = Clock::now();
    EXPECT_EQ(FT_Read(port, block, 5, &n), FT_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
}

// The library polls the status call until enough bytes are queued. The call
// rests while nothing new comes, so such a loop leaves the processor to others:
// its thread's processor time stays far below the time it polls. A resting
// loop takes a few percent of one core, a spinning one all it is given: on a
// machine busy enough to give it only a third of a core, still well above the
// eighth allowed here.
TEST_F(SerialPort, PollingTheStatusRestsWhileNothingNewIsQueued) {
    const auto thread_cpu = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    FT_HANDLE port = Open();
    for (const bool some_queued : {false, true}) {
        SCOPED_TRACE(some_queued ? "bytes queued, none new" : "nothing queued");
        if (some_queued) {
            FromBoard({1, 2, 3});
            AwaitQueued();
        }
        FT_DWORD rx = 0;
        FT_DWORD tx = 0;
        FT_DWORD events = 0;
        int polls = 0;
        const auto cpu_start = thread_cpu();
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::milliseconds(200)) {
            ASSERT_EQ(FT_GetStatus(port, &rx, &tx, &events), FT_OK);
            ++polls;
        }
        const auto cpu = thread_cpu() - cpu_start;
        const auto wall = Clock::now() - start;
        EXPECT_LT(cpu * 8, wall) << polls << " polls, "
                                 << std::chrono::duration<double, std::milli>(cpu).count()
                                 << " ms of processor time";
        EXPECT_EQ(rx, some_queued ? 3u : 0u);
    }
}

TEST_F(SerialPort, AHungUpLineFailsEveryCallAtOnceAndStillCloses) {
    uint32_t boards = 0;
    ASSERT_EQ(ZOLT_ScanInterface(&boards), ZOLT_OK);
    InterfaceHandle board = nullptr;
    ASSERT_EQ(ZOLT_OpenInterface(0, &board), ZOLT_OK);
    close(master_);  // the device is gone
    master_ = -1;

    std::uint8_t bytes[8] = {};
    FT_DWORD n = 0;
    FT_DWORD rx = 0;
    FT_DWORD tx = 0;
    FT_DWORD events = 0;
    EXPECT_NE(FT_GetStatus(board, &rx, &tx, &events), FT_OK);
    EXPECT_NE(FT_Read(board, bytes, sizeof bytes, &n), FT_OK);
    EXPECT_NE(FT_Write(board, bytes, sizeof bytes, &n), FT_OK);

    const auto start = Clock::now();
    EXPECT_EQ(ZOLT_GetData(board, ZOLT_UNIT_0, bytes, sizeof bytes), ZOLT_COMM_ERROR);
    // The purge's 20 ms, not three read deadlines.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
    EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_INVALID_HANDLE);
}

}  // namespace
}  // namespace zolt::testing
