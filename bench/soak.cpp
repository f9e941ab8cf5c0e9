// SPDX-License-Identifier: MIT
//
// The soak: several boards driven at once for a given time, each from a
// thread of its own, with faults drawn at random from the board's repertoire
// (NAK, silence, bad checksum, bad end byte, withheld reply, noise, unplug
// and replug). Every call's result, and the reply it hands back, must be the
// one the board's draws explain (soak_expectation.h), within its bound: the
// time the call takes at the line's pace with the faults it met, plus 400 ms
// (kSlackMs). At the end the process must hold as many descriptors as at the
// reference point (after the first minute, or halfway through a shorter
// run), and about as much memory.
//
// The boards: the virtual D2XX driver's, through the library's D2XX
// back-end linked in (as zolt-bench-virtual-d2xx has it), and zolt-boards on
// pseudo-terminals, through the serial back-end of zoltctl's private library
// (libzolt-tools.so), which adds their lines to its enumeration. Each
// library has its own table of open boards and its own CallLock.
//
// A D2XX board that a draw unplugs comes back --replug-after later (the
// driver's --replug-after); a pty board's zolt-board ends at the unplug, and
// the soak starts it again with the same serial number behind the same path
// (a symbolic link it points at the new pty). The stale handle must then give
// ZOLT_COMM_ERROR, never the returned board's answer, and close, scan and
// open must reach the board again at its position. On the D2XX driver a board
// away leaves the listing and those after it move down: the soak scans that
// library only while all its boards are there (a board's recovery waits for
// the others' return, holding the library alone), so that no handle ever
// meets ZOLT_INVALID_HANDLE there, and one that does is a failure.
//
// Failures (the exit status 1): an unexplained result or reply, a call over
// its bound, a recovery step that fails, descriptors that differ at the end,
// and resident memory grown by more than 10 % and 1 MiB over the run. The
// seed is printed; the same seed replays the same calls and faults on every
// board.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/hex.h"
#include "board/random_faults.h"
#include "board/script_options.h"
#include "board_process.h"
#include "driver/ft_driver.h"
#include "result_names.h"
#include "soak_expectation.h"
#include "soak_lock.h"
#include "tools_interface.h"
#include "zolt.h"

namespace {

using Clock = std::chrono::steady_clock;
using zolt::soak::Command;

// A call's bound beyond its reckoning: room for a loaded machine's delays,
// and less than one read deadline, so that a call that waited a deadline more
// than its faults explain always fails.
constexpr double kSlackMs = 400.0;
constexpr double kRecoveryBoundMs = 500;  // a scan, open or close
constexpr int kBoardEndTimeoutMs = 2000;  // a pty board ends at its unplug
constexpr char kDescription[] = "Vorlund Cash Device Bridge";
constexpr std::uint32_t kListBySerialNumber = 1;

const char* CommandName(Command command) {
    switch (command) {
        case Command::LineReset:
            return "LineReset";
        case Command::Standby:
            return "Standby";
        case Command::GetAllData:
            return "GetAllData";
        case Command::GetData:
            return "GetData";
        case Command::PutData:
            return "PutData";
    }
    return "?";
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One of the two libraries, with its rules.
struct Library {
    zolt::ctl::ToolsInterface calls;
    zolt::soak::CallLock lock;
    std::uint32_t expected_count;  // what a scan counts
};

// A call, for the figures: how long it took, its bound, and what it was.
struct TimedCall {
    double took_ms = 0;
    double bound_ms = 0;
    std::string what;
};

constexpr int kResults = ZOLT_STATUS_FF + 1;

struct Stats {
    std::uint64_t calls = 0;
    std::uint64_t by_result[kResults] = {};
    zolt::soak::FaultCounts faults;
    std::uint64_t replugs = 0;
    TimedCall longest;  // the longest command
    TimedCall closest;  // the command nearest its bound
    double longest_recovery_ms = 0;

    void Add(const Stats& other) {
        calls += other.calls;
        for (int i = 0; i < kResults; ++i)
            by_result[i] += other.by_result[i];
        faults += other.faults;
        replugs += other.replugs;
        if (other.longest.took_ms > longest.took_ms) longest = other.longest;
        if (!other.closest.what.empty() &&
            (closest.what.empty() ||
             other.closest.took_ms - other.closest.bound_ms > closest.took_ms - closest.bound_ms)) {
            closest = other.closest;
        }
        longest_recovery_ms = std::max(longest_recovery_ms, other.longest_recovery_ms);
    }
};

enum class Kind { D2xx, Pty };

struct Board {
    Kind kind = Kind::D2xx;
    std::string name;         // d2xx-0, pty-1
    std::uint32_t index = 0;  // its position in its library
    std::string serial;
    std::vector<std::string> script;  // the board's options, its seed aside
    std::uint64_t seed = 0;
    Library* library = nullptr;
    InterfaceHandle handle = nullptr;
    std::uint32_t life = 0;
    std::unique_ptr<zolt::soak::BoardLife> expectation;
    std::mt19937_64 random;
    Stats stats;
    // A pty board: its zolt-board and the link the library opens.
    std::unique_ptr<zolt::tools::BoardProcess> process;
    std::string link;
    // A D2XX board away: when it is back for sure (guarded by its library's
    // lock: set while sharing it, read while holding it alone).
    bool away = false;
    Clock::time_point back_by{};
};

struct Soak {
    std::uint64_t seed = 0;
    double seconds = 60;
    double reference_seconds = 0;
    int d2xx_boards = 3;
    int pty_boards = 3;
    std::uint32_t replug_after_ms = 200;
    std::string links_dir;
    void* driver = nullptr;  // the virtual D2XX driver
    Library d2xx{{}, {}, 0};
    Library serial{{}, {}, 0};
    std::vector<std::unique_ptr<Board>> boards;

    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::mutex print_mutex;

    std::mutex pause_mutex;
    std::condition_variable pause_changed;
    bool pause_requested = false;
    int paused = 0;
};

Soak soak;

void Fail(const Board& board, const std::string& what) {
    {
        const std::lock_guard guard(soak.print_mutex);
        std::fprintf(stderr, "zolt-soak: FAILED on %s (life %u): %s\n", board.name.c_str(),
                     board.life, what.c_str());
    }
    soak.failed = true;
    soak.stop = true;
    const std::lock_guard guard(soak.pause_mutex);
    soak.pause_changed.notify_all();
}

// The board's script: statuses and data of its own, so that an answer shows
// which board gave it, and one status byte the library does not know.
std::vector<std::string> ScriptOf(int number, const std::string& serial) {
    static const char* const kStatuses[] = {"11", "22", "33", "44", "ee", "ff"};
    static const char* const kRequests[] = {"standby", "get-all-data", "get-data", "put-data"};
    std::vector<std::string> script = {"--usb-serial", serial};
    for (int unit = 0; unit < 2; ++unit) {
        for (int request = 0; request < 4; ++request) {
            const bool unknown = unit == 1 && request == 1 && number % 2 == 0;
            const char* status = unknown ? "5a" : kStatuses[(number + unit + request) % 6];
            script.insert(script.end(), {"--status", std::to_string(unit) + ":" +
                                                         kRequests[request] + "=" + status});
        }
        std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(0xC0 + number),
                                          static_cast<std::uint8_t>(unit)};
        data.insert(data.end(), serial.begin(), serial.end());
        script.insert(script.end(), {"--data", std::to_string(unit) +
                                                   ":get-data=" + zolt::tools::FormatHex(data)});
        data[0] = static_cast<std::uint8_t>(0xD0 + number);
        data.resize(2 + 8 * (1 + unit));
        script.insert(
            script.end(),
            {"--data", std::to_string(unit) + ":get-all-data=" + zolt::tools::FormatHex(data)});
    }
    return script;
}

// The seed of a board's faults in one life: a pty board is a new zolt-board
// each life, whose draws start at life 0, so it gets a seed per life; a D2XX
// board keeps its seed, and the driver counts its lives.
std::uint64_t LifeSeed(const Board& board) {
    return board.kind == Kind::Pty ? zolt::board::DeriveSeed(board.seed, board.life) : board.seed;
}

std::vector<std::string> ArgsOf(const Board& board) {
    std::vector<std::string> args = board.script;
    args.insert(args.end(), {"--random-faults", std::to_string(LifeSeed(board))});
    return args;
}

// The expectation of the board's present life, from its script as the board
// itself reads it.
bool Reckon(Board& board) {
    const std::vector<std::string> args = ArgsOf(board);
    zolt::board::Script script;
    zolt::board::PlayerOptions none;
    none.take = [](std::string_view, std::string_view, std::string*) { return false; };
    std::string error;
    if (!zolt::board::ParseBoardOptions({args.begin(), args.end()}, none, &script, &error)) {
        Fail(board, "its script: " + error);
        return false;
    }
    board.expectation = std::make_unique<zolt::soak::BoardLife>(
        script.config, board.kind == Kind::Pty ? 0 : board.life);
    return true;
}

zolt::soak::Call DrawCall(std::mt19937_64& random) {
    zolt::soak::Call call;
    const auto pick = random() % 100;
    call.command = pick < 10   ? Command::LineReset
                   : pick < 25 ? Command::Standby
                   : pick < 45 ? Command::GetAllData
                   : pick < 80 ? Command::GetData
                               : Command::PutData;
    call.unit = static_cast<int>(random() % 2);
    if (call.command == Command::PutData) {
        std::vector<std::uint8_t> data(random() % 6);
        for (std::uint8_t& byte : data)
            byte = static_cast<std::uint8_t>(random());
        call.record = zolt::soak::MakeRecord(data);
        if (random() % 20 == 0) call.record.back() ^= 0x5A;  // a bad check byte
    }
    return call;
}

ResultCode RunCall(const zolt::ctl::ToolsInterface& calls, InterfaceHandle handle,
                   const zolt::soak::Call& call, std::uint8_t (&reply)[64]) {
    switch (call.command) {
        case Command::LineReset:
            return calls.line_reset(handle);
        case Command::Standby:
            return calls.standby(handle, call.unit);
        case Command::GetAllData:
            return calls.get_all_data(handle, call.unit, reply, sizeof reply);
        case Command::GetData:
            return calls.get_data(handle, call.unit, reply, sizeof reply);
        case Command::PutData:
            return calls.put_data(handle, call.unit, call.record.data());
    }
    return ZOLT_INVALID_PARAMETER;
}

std::string Hex(const std::uint8_t* bytes, std::size_t length) {
    return zolt::tools::FormatHex(std::vector<std::uint8_t>(bytes, bytes + length));
}

// A scan, open or close, timed; false (and the soak failed) unless it gave
// what it must.
bool Recovery(Board& board, const char* what, ResultCode expected, ResultCode result,
              Clock::time_point start) {
    const double took = MsSince(start);
    board.stats.longest_recovery_ms = std::max(board.stats.longest_recovery_ms, took);
    if (result != expected) {
        Fail(board, std::string(what) + " gave " + zolt::tools::ResultName(result) + ", not " +
                        zolt::tools::ResultName(expected));
        return false;
    }
    if (took > kRecoveryBoundMs) {
        Fail(board, std::string(what) + " took " + std::to_string(took) + " ms (bound " +
                        std::to_string(kRecoveryBoundMs) + " ms)");
        return false;
    }
    return true;
}

// Scans and opens the board at its position, with its library held alone.
bool ScanAndOpen(Board& board) {
    const zolt::ctl::ToolsInterface& calls = board.library->calls;
    std::uint32_t count = 0;
    auto start = Clock::now();
    if (!Recovery(board, "scan", ZOLT_OK, calls.scan(&count), start)) return false;
    if (count != board.library->expected_count) {
        Fail(board, "a scan counts " + std::to_string(count) + " boards, not " +
                        std::to_string(board.library->expected_count));
        return false;
    }
    // The position holds the board: its serial number in the D2XX listing,
    // its link in the serial back-end's.
    if (board.kind == Kind::D2xx) {
        const auto list =
            reinterpret_cast<decltype(&FT_ListDevices)>(dlsym(soak.driver, "FT_ListDevices"));
        char serial[64] = {};
        void* by_value = reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
            static_cast<std::uintptr_t>(board.index));
        if (list == nullptr ||
            list(by_value, serial, FT_LIST_BY_INDEX | kListBySerialNumber) != FT_OK ||
            board.serial != serial) {
            Fail(board, std::string("position ") + std::to_string(board.index) + " lists '" +
                            serial + "', not " + board.serial);
            return false;
        }
    } else {
        const zolt::serial::PortInfo* port = calls.listed_port(board.index);
        if (port == nullptr || board.link != port->path) {
            Fail(board, "position " + std::to_string(board.index) + " lists " +
                            (port != nullptr ? port->path : "nothing") + ", not " + board.link);
            return false;
        }
    }
    start = Clock::now();
    return Recovery(board, "open", ZOLT_OK, calls.open(board.index, &board.handle), start);
}

// A zolt-board for the board's present life, behind its link.
bool StartPtyBoard(Board& board) {
    std::string error;
    board.process = zolt::tools::BoardProcess::Start(ZOLT_BOARD_PROGRAM, ArgsOf(board), &error);
    if (board.process == nullptr) {
        Fail(board, "zolt-board did not start: " + error);
        return false;
    }
    // The link moves at once: a program that opens it finds one pty or the other.
    const std::string next = board.link + ".next";
    std::filesystem::remove(next);
    std::error_code failed;
    std::filesystem::create_symlink(board.process->Line(), next, failed);
    if (!failed) std::filesystem::rename(next, board.link, failed);
    if (failed) {
        Fail(board, "the link " + board.link + ": " + failed.message());
        return false;
    }
    return true;
}

// After a drawn unplug: the board comes back, its stale handle fails, and
// close, scan and open reach it again.
bool Replug(Board& board) {
    Library& library = *board.library;
    if (board.kind == Kind::Pty) {
        int status = 0;
        if (!board.process->AwaitEnd(kBoardEndTimeoutMs, &status)) {
            Fail(board, "zolt-board did not end at the unplug drawn for it");
            return false;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            Fail(board, "zolt-board ended badly at the unplug:\n" + board.process->Output());
            return false;
        }
        ++board.life;
        if (!StartPtyBoard(board)) return false;
    } else {
        std::this_thread::sleep_until(board.back_by);
        ++board.life;
    }

    // The board is back: the stale handle must not reach it.
    {
        const std::shared_lock shared(library.lock);
        std::uint8_t reply[64] = {};
        const auto start = Clock::now();
        const ResultCode result = library.calls.get_data(board.handle, 0, reply, sizeof reply);
        if (result != ZOLT_COMM_ERROR) {
            Fail(board, std::string("the stale handle, with the board back, gave ") +
                            zolt::tools::ResultName(result) + " (reply " + Hex(reply, 8) + ")");
            return false;
        }
        ++board.stats.calls;
        ++board.stats.by_result[result];
        if (MsSince(start) > 20.0 + kSlackMs) {
            Fail(board, "the stale handle's call took " + std::to_string(MsSince(start)) + " ms");
            return false;
        }
    }

    const std::unique_lock alone(library.lock);
    auto start = Clock::now();
    if (!Recovery(board, "close of the stale handle", ZOLT_OK, library.calls.close(board.handle),
                  start)) {
        return false;
    }
    board.handle = nullptr;
    if (board.kind == Kind::D2xx) {
        // The D2XX listing moves while a board is away: scan only with all there.
        board.away = false;
        Clock::time_point all_back = Clock::now();
        for (const auto& other : soak.boards) {
            if (other->library == &library && other->away) {
                all_back = std::max(all_back, other->back_by);
            }
        }
        std::this_thread::sleep_until(all_back);
    }
    if (!ScanAndOpen(board) || !Reckon(board)) return false;
    ++board.stats.replugs;
    return true;
}

// Parks the calling worker while the main thread measures, with its board
// open and well.
void MaybePause() {
    std::unique_lock guard(soak.pause_mutex);
    if (!soak.pause_requested) return;
    ++soak.paused;
    soak.pause_changed.notify_all();
    soak.pause_changed.wait(guard, [] { return !soak.pause_requested || soak.failed.load(); });
    --soak.paused;
}

void Drive(Board& board) {
    Library& library = *board.library;
    std::uint64_t number = 0;
    while (!soak.stop) {
        MaybePause();
        if (soak.stop) break;
        const zolt::soak::Call call = DrawCall(board.random);
        const std::uint32_t frame = board.expectation->Frames();
        const zolt::soak::Expected expected = board.expectation->Next(call);
        std::uint8_t reply[64] = {};
        ResultCode result = 0;
        double took = 0;
        {
            const std::shared_lock shared(library.lock);
            const auto start = Clock::now();
            result = RunCall(library.calls, board.handle, call, reply);
            took = MsSince(start);
            if (expected.unplugged && board.kind == Kind::D2xx) {
                board.away = true;
                board.back_by = Clock::now() + std::chrono::milliseconds(soak.replug_after_ms + 10);
            }
        }
        ++number;
        Stats& stats = board.stats;
        ++stats.calls;
        if (result < kResults) ++stats.by_result[result];
        stats.faults += expected.faults;
        const double bound = expected.nominal_ms + kSlackMs;
        char what[160];
        std::snprintf(what, sizeof what, "%s unit %d on %s, call %llu, life %u from frame %u",
                      CommandName(call.command), call.unit, board.name.c_str(),
                      static_cast<unsigned long long>(number), board.life, frame);
        if (result != expected.result ||
            (!expected.reply.empty() &&
             !std::equal(expected.reply.begin(), expected.reply.end(), reply))) {
            Fail(board, std::string(what) + ": gave " + zolt::tools::ResultName(result) +
                            " (reply " + Hex(reply, expected.reply.size()) + "), the draws say " +
                            zolt::tools::ResultName(expected.result) + " (reply " +
                            Hex(expected.reply.data(), expected.reply.size()) + ")");
            return;
        }
        if (took > bound) {
            Fail(board, std::string(what) + ": took " + std::to_string(took) + " ms, bound " +
                            std::to_string(bound) + " ms");
            return;
        }
        if (took > stats.longest.took_ms) stats.longest = {took, bound, what};
        if (stats.closest.what.empty() ||
            took - bound > stats.closest.took_ms - stats.closest.bound_ms) {
            stats.closest = {took, bound, what};
        }
        if (expected.unplugged && !Replug(board)) return;
    }
}

// Descriptors open and resident memory, as the process sees them.
struct Footprint {
    int descriptors = 0;
    long resident_kb = 0;
};

Footprint Measure() {
    Footprint usage;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++usage.descriptors;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) usage.resident_kb = std::atol(line.c_str() + 6);
    }
    return usage;
}

// Parks every worker with its board open and well, measures, prints the
// figures so far on standard error, and lets the workers go (to stop, when
// last).
bool MeasureParked(double seconds, bool last, Footprint* usage) {
    std::unique_lock guard(soak.pause_mutex);
    soak.pause_requested = true;
    soak.pause_changed.wait(guard, [] {
        return soak.paused == static_cast<int>(soak.boards.size()) || soak.failed.load();
    });
    const bool ok = !soak.failed;
    if (ok) {
        *usage = Measure();
        Stats all;
        for (const auto& board : soak.boards)
            all.Add(board->stats);
        std::fprintf(stderr,
                     "zolt-soak: %.0f s: %llu calls, %llu faults met, %llu replugs; %d "
                     "descriptors, %ld kB resident\n",
                     seconds, static_cast<unsigned long long>(all.calls),
                     static_cast<unsigned long long>(all.faults.Total()),
                     static_cast<unsigned long long>(all.replugs), usage->descriptors,
                     usage->resident_kb);
    }
    if (last) soak.stop = true;
    soak.pause_requested = false;
    soak.pause_changed.notify_all();
    return ok;
}

int PrintUsage() {
    std::fprintf(stderr,
                 "usage: zolt-bench-soak [--seconds N] [--seed N] [--d2xx N] [--pty N]\n"
                 "                       [--replug-after MS]\n"
                 "  Drives N virtual D2XX boards (default 3) and N zolt-boards on\n"
                 "  pseudo-terminals (default 3) at once for N seconds (default 60), with\n"
                 "  faults drawn at random from the seed (default: from the clock; printed),\n"
                 "  and checks every result against the draws, every call against its\n"
                 "  bound, and the descriptors and memory at the end against those after\n"
                 "  the first minute (halfway through a shorter run). A D2XX board that\n"
                 "  leaves comes back after MS (default 200).\n");
    return 2;
}

bool ParseArguments(int argc, char** argv) {
    soak.seed =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        unsigned long number = 0;
        if (option == "--seed") {
            if (!zolt::board::ParseSeed(value, &soak.seed)) return false;
        } else if (option == "--seconds" && zolt::board::ParseCount(value, 86400, &number) &&
                   number > 0) {
            soak.seconds = static_cast<double>(number);
        } else if (option == "--d2xx" && zolt::board::ParseCount(value, 16, &number)) {
            soak.d2xx_boards = static_cast<int>(number);
        } else if (option == "--pty" && zolt::board::ParseCount(value, 16, &number)) {
            soak.pty_boards = static_cast<int>(number);
        } else if (option == "--replug-after" && zolt::board::ParseCount(value, 10000, &number)) {
            soak.replug_after_ms = static_cast<std::uint32_t>(number);
        } else {
            return false;
        }
    }
    soak.reference_seconds = std::min(60.0, soak.seconds / 2);
    return soak.d2xx_boards + soak.pty_boards > 0;
}

Board& AddBoard(Kind kind, int index_in_library) {
    auto board = std::make_unique<Board>();
    const int number = static_cast<int>(soak.boards.size());
    board->kind = kind;
    board->index = static_cast<std::uint32_t>(index_in_library);
    board->name = (kind == Kind::D2xx ? "d2xx-" : "pty-") + std::to_string(index_in_library);
    board->serial = (kind == Kind::D2xx ? "ZS-D" : "ZS-P") + std::to_string(index_in_library);
    board->script = ScriptOf(number, board->serial);
    board->seed = zolt::board::DeriveSeed(soak.seed, static_cast<std::uint64_t>(number));
    board->random.seed(zolt::board::DeriveSeed(board->seed, 0xCA11));
    board->library = kind == Kind::D2xx ? &soak.d2xx : &soak.serial;
    soak.boards.push_back(std::move(board));
    return *soak.boards.back();
}

bool SetUpD2xx() {
    std::string configuration;
    for (int i = 0; i < soak.d2xx_boards; ++i) {
        Board& board = AddBoard(Kind::D2xx, i);
        for (const std::string& word : ArgsOf(board))
            configuration += "\"" + word + "\" ";
        configuration += "--replug-after " + std::to_string(soak.replug_after_ms);
        if (i + 1 < soak.d2xx_boards) configuration += " ; ";
    }
    soak.d2xx.calls = zolt::ctl::LinkedLibrary(nullptr, nullptr, nullptr);
    soak.d2xx.expected_count = static_cast<std::uint32_t>(soak.d2xx_boards);
    if (soak.d2xx_boards == 0) return true;
    setenv("ZOLT_VIRTUAL_D2XX", configuration.c_str(), 1);
    // The library's binding loads libftd2xx.so by name and finds this one.
    soak.driver = dlopen(ZOLT_VIRTUAL_D2XX_FILE, RTLD_NOW | RTLD_LOCAL);
    if (soak.driver == nullptr) {
        std::fprintf(stderr, "zolt-soak: %s\n", dlerror());
        return false;
    }
    return true;
}

bool SetUpPty() {
    if (soak.pty_boards == 0) return true;
    void* library = dlopen(ZOLT_TOOLS_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    const auto entry = library != nullptr ? reinterpret_cast<zolt::ctl::ToolsInterfaceEntry>(
                                                dlsym(library, zolt::ctl::kToolsInterfaceSymbol))
                                          : nullptr;
    if (entry == nullptr || entry()->version != zolt::ctl::kToolsInterfaceVersion) {
        std::fprintf(stderr, "zolt-soak: %s: not zoltctl's private library of this build\n",
                     ZOLT_TOOLS_LIBRARY_FILE);
        return false;
    }
    soak.serial.calls = *entry();
    // The serial ttys of this machine count too; the soak's lines come first.
    std::uint32_t baseline = 0;
    if (soak.serial.calls.scan(&baseline) != ZOLT_OK) return false;
    soak.serial.expected_count = baseline + static_cast<std::uint32_t>(soak.pty_boards);
    const char* tmp = std::getenv("TMPDIR");
    std::string dir =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zolt-soak-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) return false;
    soak.links_dir = dir;
    for (int i = 0; i < soak.pty_boards; ++i) {
        Board& board = AddBoard(Kind::Pty, i);
        board.link = dir + "/" + board.name;
        if (!StartPtyBoard(board) ||
            !soak.serial.calls.add_port(board.link.c_str(), kDescription)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!ParseArguments(argc, argv)) return PrintUsage();
    std::signal(SIGPIPE, SIG_IGN);
    if (!SetUpD2xx() || !SetUpPty()) return 1;
    std::printf(
        "zolt soak: seed %llu, %d virtual D2XX board(s) and %d zolt-board(s) on ptys, %.0f s "
        "(replay: zolt-bench-soak --seed %llu --seconds %.0f --d2xx %d --pty %d)\n",
        static_cast<unsigned long long>(soak.seed), soak.d2xx_boards, soak.pty_boards, soak.seconds,
        static_cast<unsigned long long>(soak.seed), soak.seconds, soak.d2xx_boards,
        soak.pty_boards);
    std::fflush(stdout);

    for (auto& board : soak.boards) {
        if (!ScanAndOpen(*board) || !Reckon(*board)) return 1;
    }
    const auto started = Clock::now();
    std::vector<std::thread> workers;
    for (auto& board : soak.boards)
        workers.emplace_back([&board] { Drive(*board); });

    // The reference after the first minute (halfway through a shorter run),
    // figures every minute, the last at the end.
    Footprint reference;
    Footprint end;
    bool measured = false;
    for (double at = soak.reference_seconds; !soak.failed;) {
        std::this_thread::sleep_until(started + std::chrono::duration<double>(at));
        const bool last = at >= soak.seconds;
        Footprint now;
        if (!MeasureParked(at, last, &now)) break;
        if (!measured) {
            reference = now;
            measured = true;
        }
        if (last) {
            end = now;
            break;
        }
        at = std::min(soak.seconds, at + 60.0);
    }
    soak.stop = true;
    {
        const std::lock_guard guard(soak.pause_mutex);
        soak.pause_changed.notify_all();
    }
    for (std::thread& worker : workers)
        worker.join();
    const double ran = MsSince(started) / 1000.0;

    // Every board closes, every zolt-board stops cleanly.
    bool closed = true;
    for (auto& board : soak.boards) {
        if (board->handle != nullptr && board->library->calls.close(board->handle) != ZOLT_OK &&
            !soak.failed) {
            std::fprintf(stderr, "zolt-soak: %s does not close\n", board->name.c_str());
            closed = false;
        }
        if (board->process != nullptr && board->process->Running()) {
            const int status = board->process->Stop(SIGTERM);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) closed = false;
        }
        board->process.reset();
    }
    if (!soak.links_dir.empty()) std::filesystem::remove_all(soak.links_dir);

    Stats all;
    std::uint64_t d2xx_replugs = 0;
    for (const auto& board : soak.boards) {
        all.Add(board->stats);
        if (board->kind == Kind::D2xx) d2xx_replugs += board->stats.replugs;
    }
    std::printf("ran %.1f s: %llu calls", ran, static_cast<unsigned long long>(all.calls));
    const char* separator = " (";
    for (ResultCode r = 0; r < kResults; ++r) {
        if (all.by_result[r] == 0) continue;
        std::printf("%s%s %llu", separator, zolt::tools::ResultName(r),
                    static_cast<unsigned long long>(all.by_result[r]));
        separator = ", ";
    }
    std::printf(")\n");
    const zolt::soak::FaultCounts& f = all.faults;
    std::printf(
        "faults met: %llu NAK, %llu silence, %llu bad checksum, %llu bad end byte, %llu reply "
        "withheld, %llu noise, %llu unplug\n",
        static_cast<unsigned long long>(f.naks), static_cast<unsigned long long>(f.silences),
        static_cast<unsigned long long>(f.bad_checksums),
        static_cast<unsigned long long>(f.bad_ends), static_cast<unsigned long long>(f.withheld),
        static_cast<unsigned long long>(f.noise), static_cast<unsigned long long>(f.unplugs));
    std::printf("replugs: %llu (%llu D2XX, %llu pty), each stale handle ZOLT_COMM_ERROR\n",
                static_cast<unsigned long long>(all.replugs),
                static_cast<unsigned long long>(d2xx_replugs),
                static_cast<unsigned long long>(all.replugs - d2xx_replugs));
    std::printf("longest call: %.1f ms (bound %.1f ms): %s\n", all.longest.took_ms,
                all.longest.bound_ms, all.longest.what.c_str());
    std::printf("nearest its bound: %.1f ms of %.1f ms: %s\n", all.closest.took_ms,
                all.closest.bound_ms, all.closest.what.c_str());
    std::printf("longest scan, open or close: %.1f ms (bound %.0f ms)\n", all.longest_recovery_ms,
                kRecoveryBoundMs);

    bool passed = !soak.failed && closed;
    if (measured && end.descriptors > 0) {
        const long grown = end.resident_kb - reference.resident_kb;
        const bool gross = grown > 1024 && grown * 10 > reference.resident_kb;
        std::printf("descriptors: %d at %.0f s, %d at the end%s\n", reference.descriptors,
                    soak.reference_seconds, end.descriptors,
                    end.descriptors == reference.descriptors ? "" : ": CHANGED");
        std::printf("resident memory: %ld kB at %.0f s, %ld kB at the end (%+ld kB, %+.1f %%)%s\n",
                    reference.resident_kb, soak.reference_seconds, end.resident_kb, grown,
                    100.0 * static_cast<double>(grown) / static_cast<double>(reference.resident_kb),
                    gross ? ": GROWN more than 10 % and 1 MiB" : "");
        passed = passed && end.descriptors == reference.descriptors && !gross;
    } else {
        passed = false;
    }
    std::printf("%s\n", passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}
