// SPDX-License-Identifier: MIT
//
// ZOLT_GetData through the virtual D2XX driver, at the line's real pace: the
// latency of an exchange beside its floor and the calling thread's processor
// time, first on one board, then on 1, 2, 4 and 8 boards driven at once from
// as many threads. The last figure tells a host with many boards what the
// library's busy waits (the purge's 20 ms spin) cost it.
//
// The library here is the core with the D2XX binding, linked in; the binding
// loads libftd2xx.so by name, and finds the virtual driver, loaded first by
// its path, under that name. The floor and the targets: exchange_figures.h.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "board/hex.h"
#include "exchange_figures.h"
#include "result_names.h"
#include "zolt.h"

using namespace zolt::bench;

namespace {

constexpr std::size_t kReplyPayload = 16;  // status byte and 15 data bytes
constexpr int kMostBoards = 8;

struct Series {
    std::vector<double> latency;
    std::vector<double> cpu;
    int failures = 0;
};

// exchanges GetData calls on one board, after two to warm up.
void Run(InterfaceHandle board, int exchanges, Series* series) {
    std::uint8_t reply[64] = {};
    for (int i = -2; i < exchanges; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = ThreadCpuMs();
        const ResultCode result = ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply);
        const double cpu_ms = ThreadCpuMs() - cpu_start;
        const std::chrono::duration<double, std::milli> wall =
            std::chrono::steady_clock::now() - start;
        if (result != ZOLT_STATUS_11) {
            std::fprintf(stderr, "exchange %d: %s\n", i, zolt::tools::ResultName(result));
            ++series->failures;
        } else if (i >= 0) {
            series->latency.push_back(wall.count());
            series->cpu.push_back(cpu_ms);
        }
    }
}

// The boards driven at once, one thread each; false when a target is missed.
bool Report(const std::vector<InterfaceHandle>& boards, int exchanges) {
    std::vector<Series> series(boards.size());
    std::vector<std::thread> threads;
    std::atomic<int> waiting{static_cast<int>(boards.size())};
    for (std::size_t i = 0; i < boards.size(); ++i) {
        threads.emplace_back([&, i] {
            // Every thread starts its first exchange at about the same time.
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            Run(boards[i], exchanges, &series[i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    Series all;
    for (const Series& one : series) {
        all.latency.insert(all.latency.end(), one.latency.begin(), one.latency.end());
        all.cpu.insert(all.cpu.end(), one.cpu.begin(), one.cpu.end());
        all.failures += one.failures;
    }
    if (all.latency.empty()) return false;
    const double floor_ms = FloorMs(kReplyPayload, 0.0);
    const double latency_ms = Median(all.latency);
    const double worst_ms = *std::max_element(all.latency.begin(), all.latency.end());
    const double cpu_ms = Median(all.cpu);
    const double budget_ms = CpuBudgetMs(latency_ms);
    const bool latency_ok = latency_ms - floor_ms <= kLatencyMarginMs;
    const bool cpu_ok = cpu_ms <= budget_ms;
    std::printf(
        "%d board(s), %zu exchanges (%d failed): median %.2f ms, worst %.2f ms, floor %.2f ms, "
        "over floor %.2f ms (target <= %.1f: %s); thread CPU median %.2f ms, max %.2f ms "
        "(budget %.2f: %s)\n",
        static_cast<int>(boards.size()), all.latency.size(), all.failures, latency_ms, worst_ms,
        floor_ms, latency_ms - floor_ms, kLatencyMarginMs, latency_ok ? "met" : "MISSED", cpu_ms,
        *std::max_element(all.cpu.begin(), all.cpu.end()), budget_ms, cpu_ok ? "met" : "MISSED");
    return all.failures == 0 && latency_ok && cpu_ok;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zolt-bench-virtual-d2xx [--exchanges N]\n"
                 "  N exchanges (default 30) of ZOLT_GetData with a 16-byte reply per board\n"
                 "  through the virtual D2XX driver, on 1, 2, 4 and 8 boards at once.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int exchanges = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--exchanges" && i + 1 < argc) {
            exchanges = std::atoi(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (exchanges < 1) return Usage();

    std::vector<std::uint8_t> data(kReplyPayload - 1);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(0xA0 + i);
    std::string configuration;
    for (int i = 0; i < kMostBoards; ++i)
        configuration += "--data \"0:get-data=" + zolt::tools::FormatHex(data) + "\";";
    configuration.pop_back();
    setenv("ZOLT_VIRTUAL_D2XX", configuration.c_str(), 1);
    if (dlopen(ZOLT_VIRTUAL_D2XX_FILE, RTLD_NOW | RTLD_LOCAL) == nullptr) {
        std::fprintf(stderr, "zolt-bench-virtual-d2xx: %s\n", dlerror());
        return 1;
    }

    uint32_t count = 0;
    std::vector<InterfaceHandle> boards(kMostBoards);
    if (ZOLT_ScanInterface(&count) != ZOLT_OK || count != kMostBoards) {
        std::fprintf(stderr, "zolt-bench-virtual-d2xx: the virtual driver shows %u boards\n",
                     static_cast<unsigned>(count));
        return 1;
    }
    for (int i = 0; i < kMostBoards; ++i) {
        if (ZOLT_OpenInterface(static_cast<uint32_t>(i), &boards[i]) != ZOLT_OK) {
            std::fprintf(stderr, "zolt-bench-virtual-d2xx: cannot open board %d\n", i);
            return 1;
        }
    }
    std::printf(
        "ZOLT_GetData through the virtual D2XX driver, %zu-byte reply, %d exchanges a board\n",
        kReplyPayload, exchanges);
    bool ok = true;
    for (const std::size_t n : {1u, 2u, 4u, 8u}) {
        ok = Report(std::vector<InterfaceHandle>(boards.begin(), boards.begin() + n), exchanges) &&
             ok;
    }
    for (InterfaceHandle board : boards)
        ZOLT_CloseInterface(board);
    return ok ? 0 : 1;
}
