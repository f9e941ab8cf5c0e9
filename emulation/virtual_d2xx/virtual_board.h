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

#include "board/board_model.h"
#include "board/paced_line.h"
#include "board/trace.h"
#include "driver/ft_driver.h"

namespace zolt::virtual_d2xx {

// Microseconds since the driver started, on the monotonic clock.
std::uint64_t NowUs();

class VirtualBoard {
  public:
    // trace may be null; it is shared with other boards and outlives this one.
    VirtualBoard(const board::Config& config, std::FILE* trace);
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
    // Ends an opening; false when handle is not the current one. Works on an
    // unplugged board.
    bool Close(std::uintptr_t handle);

    // The calls on an open handle. Each fails with FT_INVALID_HANDLE for a
    // handle that is not the current opening and FT_IO_ERROR once unplugged.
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

    std::mutex mutex_;
    std::condition_variable changed_;
    board::Model model_{};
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
