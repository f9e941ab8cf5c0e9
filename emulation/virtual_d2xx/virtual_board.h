// SPDX-License-Identifier: MIT
//
// One virtual board behind the driver: the shared board model on a line that
// runs at the real line's pace (4800 baud, 8E1) in real time.
//
// Nothing runs in the background. A byte the host writes reaches the model at
// once, stamped with the time it would finish crossing the line; the model's
// answers are stamped likewise, and the host's reads see a byte only from its
// stamp on. Calls that wait sleep on a condition until the bytes they wait
// for are due, the deadline passes, or another thread writes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "board/board_model.h"
#include "board/paced_line.h"
#include "board/trace.h"
#include "driver/ft_driver.h"

namespace zolt::virtual_d2xx {

// Microseconds since the driver started, on the monotonic clock.
std::uint64_t NowUs();

// A board that leaves the bus (its script's --unplug-after, or a random
// fault) may come back replug_after_us later, as a board just plugged in: its
// script starts over on a fresh line, in its next life (random faults are
// drawn anew), and handles of its earlier openings stay dead: every call on
// them fails with FT_IO_ERROR except FT_Close, which ends them.

class VirtualBoard {
  public:
    // trace may be null; it is shared with other boards and outlives this one.
    // replug_after_us is UINT64_MAX for a board that never comes back.
    VirtualBoard(const board::Config& config, std::uint64_t replug_after_us, std::FILE* trace);
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    // Still on the bus (not unplugged by now).
    bool Present();
    bool IsOpen();
    // A handle for a new opening, or 0 when the board is open or gone.
    // number (1 to 255) is carried in the handle's low byte.
    std::uintptr_t Open(std::uintptr_t number);
    // Whether handle is this board's current opening.
    bool Holds(std::uintptr_t handle);
    // Ends an opening; false when handle is neither the current one nor one
    // from before the board was plugged in again. Works on an unplugged board.
    bool Close(std::uintptr_t handle);

    // The calls on an open handle. Each fails with FT_INVALID_HANDLE for a
    // handle that is not the current opening, and FT_IO_ERROR once unplugged
    // or for a handle from before the board came back.
    FT_STATUS Purge(std::uintptr_t handle, bool input, bool output);
    FT_STATUS Check(std::uintptr_t handle);  // for the line settings, which the board ignores
    FT_STATUS SetTimeouts(std::uintptr_t handle, FT_DWORD read_ms, FT_DWORD write_ms);
    FT_STATUS Write(std::uintptr_t handle, const std::uint8_t* bytes, FT_DWORD count,
                    FT_DWORD* written);
    FT_STATUS Read(std::uintptr_t handle, std::uint8_t* bytes, FT_DWORD count, FT_DWORD* returned);
    // With rest, a call that finds nothing new since a call just before rests
    // until a byte comes or 1 ms passes, so that a polling caller does not
    // keep a processor busy.
    FT_STATUS GetStatus(std::uintptr_t handle, FT_DWORD* rx_queue, FT_DWORD* tx_queue, bool rest);

    // Prints every trace line still waiting, unless a call holds the board.
    void FlushTrace();

  private:
    static void Sink(void* context, std::uint64_t at_us, const std::uint8_t* bytes,
                     std::size_t length);
    static void Observe(void* context, const board::Event& event);

    // With the lock held: the status of a call on handle at now_us, after
    // printing the trace lines due.
    FT_STATUS Enter(std::uintptr_t handle, std::uint64_t now_us);
    // With the lock held: plugs the board in again if its time has come.
    void Replug(std::uint64_t now_us);
    bool Stale(std::uintptr_t handle) const;

    std::mutex mutex_;
    std::condition_variable changed_;
    board::Config config_;
    board::Model model_{};
    std::uint64_t replug_after_us_;
    std::uint32_t lives_ = 0;            // how many times the board came back
    std::vector<std::uintptr_t> stale_;  // openings from before a replug, not closed yet
    std::FILE* trace_out_;
    emulator::Trace trace_;
    std::uintptr_t handle_ = 0;  // the current opening, 0 when closed
    std::uintptr_t openings_ = 0;
    std::uint64_t unplug_at_us_ = UINT64_MAX;  // when the model left the bus
    board::PacedLine line_;
    FT_DWORD read_timeout_ms_ = 0;
    std::size_t last_status_queued_ = 0;
    std::uint64_t last_status_us_ = 0;  // 0: the next status call starts a series
};

}  // namespace zolt::virtual_d2xx
