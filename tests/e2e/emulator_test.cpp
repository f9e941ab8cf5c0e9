// SPDX-License-Identifier: MIT
// zolt-board itself: playing on a serial device it is given, and stopping
// when the program that started it is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "board_process.h"
#include "wait_span.h"

namespace zolt::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads from fd until n bytes have come or a second has passed.
Bytes ReadFor(int fd, std::size_t n) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, 50) <= 0) continue;
        std::uint8_t chunk[64];
        const ssize_t r = read(fd, chunk, sizeof chunk);
        if (r > 0) got.insert(got.end(), chunk, chunk + r);
    }
    return got;
}

TEST(Emulator, PlaysOnADeviceItIsGiven) {
    // The test holds the other end of a pseudo-terminal and speaks for the host.
    const int host = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(host, 0);
    ASSERT_EQ(grantpt(host), 0);
    ASSERT_EQ(unlockpt(host), 0);
    const std::string device = ptsname(host);
    std::string error;
    auto board = tools::BoardProcess::Start(
        ZOLT_BOARD_PROGRAM, {"--device", device, "--data", "0:get-data=0102"}, &error);
    ASSERT_NE(board, nullptr) << error;
    EXPECT_EQ(board->Line(), device);

    const Bytes get_data = {0x16, 0x00, 0x01, 0x5A, 0x5A, 0x17};
    ASSERT_EQ(write(host, get_data.data(), get_data.size()), 6);
    const Bytes answer = {0x06, 0x06, 0x06, 0x06, 0x06, 0x16, 0x00,
                          0x03, 0x11, 0x01, 0x02, 0x14, 0x17};
    EXPECT_EQ(ReadFor(host, answer.size()), answer) << board->Output();
    EXPECT_TRUE(board->Running());
    const int status = board->Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << board->Output();
    close(host);
}

TEST(Emulator, RefusesDescriptorsThatAreNotOpenTheRightWay) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const std::string read_end = std::to_string(pipe_ends[0]);
    const std::string write_end = std::to_string(pipe_ends[1]);
    const struct {
        std::string options;
        std::string says;
    } cases[] = {
        {"--lifeline-fd 57", "--lifeline-fd 57: descriptor 57 is not open"},
        {"--ready-fd 57", "--ready-fd 57: descriptor 57 is not open"},
        {"--lifeline-fd " + write_end, "is not open for reading"},
        {"--ready-fd " + read_end, "is not open for writing"},
    };
    for (const auto& c : cases) {
        // The shell passes the pipe's ends on (they are not close-on-exec).
        // An emulator that took the descriptor would play on: timeout ends it.
        const std::string command =
            "timeout 5 " + std::string(ZOLT_BOARD_PROGRAM) + " " + c.options + " 2>&1 </dev/null";
        FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string text;
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, out) != nullptr)
            text += chunk;
        const int status = pclose(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.options << "\n" << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.options << "\n" << text;
    }
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

// The emulator sleeps until its next due byte or trace line, and not at all
// once that is past: a span that wrapped below zero stalled its line on
// 64-bit machines and made ppoll fail with EINVAL on armhf.
TEST(Emulator, SleepsUntilItsNextEventAndNotAtAllOncePast) {
    const struct {
        std::uint64_t due_us, now_us;
        time_t seconds;
        long nanoseconds;
    } cases[] = {
        {5'001'500, 5'000'000, 0, 1'500'000},
        {3'250'000, 0, 3, 250'000'000},
        {7'000'000, 7'000'000, 0, 0},
        {7'000'000, 7'000'001, 0, 0},
        {0, UINT64_MAX, 0, 0},
    };
    for (const auto& c : cases) {
        const timespec span = emulator::SpanUntil(c.due_us, c.now_us);
        EXPECT_EQ(span.tv_sec, c.seconds) << c.due_us << " at " << c.now_us;
        EXPECT_EQ(span.tv_nsec, c.nanoseconds) << c.due_us << " at " << c.now_us;
    }
}

// Whether pid names a live process: not gone, and not a zombie nobody reaps.
bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const std::size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

TEST(Emulator, StopsWhenTheProgramThatStartedItDies) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        // Starts an emulator, says its pid, and dies without cleaning up, as
        // a crashed or killed test would.
        close(report[0]);
        std::string error;
        auto board = tools::BoardProcess::Start(ZOLT_BOARD_PROGRAM, {}, &error);
        const pid_t pid = board != nullptr ? board->Pid() : -1;
        if (write(report[1], &pid, sizeof pid) != sizeof pid) _exit(2);
        _exit(0);
    }
    close(report[1]);
    pid_t emulator = -1;
    ASSERT_EQ(read(report[0], &emulator, sizeof emulator), static_cast<ssize_t>(sizeof emulator));
    close(report[0]);
    int status = 0;
    waitpid(starter, &status, 0);
    ASSERT_GT(emulator, 0);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = !Alive(emulator);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!gone) kill(emulator, SIGKILL);
    EXPECT_TRUE(gone) << "zolt-board outlived the program that started it";
}

}  // namespace
}  // namespace zolt::testing
