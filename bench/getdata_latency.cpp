// SPDX-License-Identifier: MIT
// ZOLT_GetData against zolt-board at the line's real pace: how long a call
// takes beside the least it can take, and how much processor time the
// calling thread spends on it.
//
// The floor and the targets: exchange_figures.h.
//
// With --usb the board is USB hardware (zolt-board --usb: the kernel's
// ftdi_sio drives an emulated FTDI bridge whose latency timer holds short
// input, 16 ms unless the port is in low-latency mode) and the library finds
// it by scanning, as a host program would. --no-low-latency then clears the
// port's low-latency flag after the open, as it is with a back-end that
// never sets it, to show what the timer costs.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "board/hex.h"
#include "board_process.h"
#include "driver/serial/serial.h"
#include "exchange_figures.h"
#include "registry/board_description.h"
#include "result_names.h"
#include "zolt.h"

using namespace zolt::bench;

namespace {

constexpr std::size_t kReplyPayload = 16;  // status byte and 15 data bytes

int Usage() {
    std::fprintf(stderr,
                 "usage: zolt-bench-getdata [--exchanges N] [--reply-delay MS]\n"
                 "                          [--usb [--no-low-latency] | --scanned]\n"
                 "  N exchanges (default 50) of ZOLT_GetData with a 16-byte reply against\n"
                 "  zolt-board; the board's reply delay defaults to 0 ms. --usb plays the\n"
                 "  board as USB hardware (root, vhci-hcd); --no-low-latency then clears the\n"
                 "  port's low-latency flag after the open. With --scanned, against the first\n"
                 "  board the scan finds (a board on a USB driver, played elsewhere; it must\n"
                 "  answer unit 0's get-data with 15 data bytes).\n");
    return 2;
}

// Clears the low-latency flag of the port the library holds open (root may
// open it beside the library's exclusive hold).
bool ClearLowLatency(const std::string& tty) {
    const int fd = open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    serial_struct settings{};
    bool done = ioctl(fd, TIOCGSERIAL, &settings) == 0;
    if (done) {
        settings.flags &= ~ASYNC_LOW_LATENCY;
        done = ioctl(fd, TIOCSSERIAL, &settings) == 0;
    }
    close(fd);
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    int exchanges = 50;
    double delay_ms = 0.0;
    bool usb = false;
    bool scanned = false;
    bool low_latency = true;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--usb") {
            usb = true;
            continue;
        }
        if (option == "--scanned") {
            scanned = true;
            continue;
        }
        if (option == "--no-low-latency") {
            low_latency = false;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        if (option == "--exchanges") {
            exchanges = std::atoi(argv[++i]);
        } else if (option == "--reply-delay") {
            delay_ms = std::atof(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (exchanges < 1 || delay_ms < 0 || (!low_latency && !usb) || (usb && scanned)) return Usage();

    std::unique_ptr<zolt::tools::BoardProcess> board;
    if (!scanned) {
        std::vector<std::uint8_t> data(kReplyPayload - 1);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(0xA0 + i);
        std::string error;
        std::vector<std::string> board_args = {"--data",
                                               "0:get-data=" + zolt::tools::FormatHex(data),
                                               "--reply-delay", std::to_string(delay_ms)};
        if (usb) board_args.push_back("--usb");
        board = zolt::tools::BoardProcess::Start(ZOLT_BOARD_PROGRAM, board_args, &error);
        if (board == nullptr) {
            std::fprintf(stderr, "zolt-bench-getdata: %s\n", error.c_str());
            return 1;
        }
        // A USB board is found by the scan, as any host program finds it.
        if (!usb) zolt::serial::AddPort(board->Line().c_str(), zolt::kBoardDescription);
    }
    uint32_t boards = 0;
    InterfaceHandle handle = nullptr;
    if (ZOLT_ScanInterface(&boards) != ZOLT_OK || ZOLT_OpenInterface(0, &handle) != ZOLT_OK) {
        std::fprintf(stderr, "zolt-bench-getdata: cannot open the board\n");
        return 1;
    }
    if (!low_latency && !ClearLowLatency(board->Line())) {
        std::fprintf(stderr, "zolt-bench-getdata: cannot clear low-latency mode on %s\n",
                     board->Line().c_str());
        return 1;
    }

    std::vector<double> latency;
    std::vector<double> cpu;
    std::uint8_t reply[64] = {};
    int failures = 0;
    for (int i = -2; i < exchanges; ++i) {  // two rounds to warm up
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = ThreadCpuMs();
        const ResultCode result = ZOLT_GetData(handle, ZOLT_UNIT_0, reply, sizeof reply);
        const double cpu_ms = ThreadCpuMs() - cpu_start;
        const double wall_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (result != ZOLT_STATUS_11) {
            std::fprintf(stderr, "exchange %d: %s\n", i, zolt::tools::ResultName(result));
            ++failures;
            continue;
        }
        if (i >= 0) {
            latency.push_back(wall_ms);
            cpu.push_back(cpu_ms);
        }
    }
    ZOLT_CloseInterface(handle);
    if (board != nullptr) board->Stop(SIGTERM);
    if (latency.empty()) return 1;

    const double wire_ms = WireMs(kReplyPayload, delay_ms);
    const double floor_ms = FloorMs(kReplyPayload, delay_ms);
    const double latency_ms = Median(latency);
    const double cpu_ms = Median(cpu);
    const double cpu_budget_ms = CpuBudgetMs(latency_ms);
    const bool latency_ok = latency_ms - floor_ms <= kLatencyMarginMs;
    const bool cpu_ok = cpu_ms <= cpu_budget_ms;

    std::printf("ZOLT_GetData, %zu-byte reply, reply delay %.1f ms, %zu exchanges (%d failed)%s\n",
                kReplyPayload, delay_ms, latency.size(), failures,
                !usb          ? ""
                : low_latency ? ", USB board, low-latency mode"
                              : ", USB board, latency timer 16 ms");
    std::printf(
        "latency: median %.2f ms (min %.2f, max %.2f); floor %.2f ms "
        "(purge 20 + wire %.2f); over floor %.2f ms, target <= %.1f: %s\n",
        latency_ms, *std::min_element(latency.begin(), latency.end()),
        *std::max_element(latency.begin(), latency.end()), floor_ms, wire_ms, latency_ms - floor_ms,
        kLatencyMarginMs, latency_ok ? "met" : "MISSED");
    std::printf(
        "thread CPU: median %.2f ms (max %.2f); budget %.2f ms "
        "(purge 20 + 10%% of %.2f): %s\n",
        cpu_ms, *std::max_element(cpu.begin(), cpu.end()), cpu_budget_ms, latency_ms - kPurgeMs,
        cpu_ok ? "met" : "MISSED");
    return failures == 0 && latency_ok && cpu_ok ? 0 : 1;
}
