// SPDX-License-Identifier: MIT
// The simulated USB-serial bridge: devices, failure injection, a call log and a
// virtual clock, for tests and tools. It defines the driver calls of
// driver/ft_driver.h, and sim_tick.cpp gives its clock to the library as the
// tick counter of tick/tick.h; this header is how a test sets the stage and
// looks at what the library did.
//
// Time: the tick counter is virtual. Each reading of it moves the clock on by
// the tick step (1 ms unless set), so busy loops over the tick counter make
// progress; a blocking read moves the clock straight to the arrival of the
// bytes it waits for, or to its timeout. Nothing ever waits in real time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/board_model.h"
#include "driver/ft_driver.h"

namespace zolt::sim {

// Back to no devices, no rules, an empty log with logging on, the clock at 0 and a
// 1 ms tick step.
void Reset();

// Adds a device at the end of the enumeration; returns its device number, which
// is its driver index while no device before it is unplugged.
int AddDevice(const std::string& description);

// Calls whose name (and device number, unless device is kAnyDevice) match fail
// with status: after `skip` matching calls have gone through, `times` times
// (kAlways: for ever). By-index listings match by the listed index; the
// number-only listing has no device. An injected FT_Open failure writes a
// non-null junk value into the handle, as a careless driver might.
inline constexpr int kAnyDevice = -1;
inline constexpr int kAlways = -1;
void FailCall(const std::string& name, int device, FT_STATUS status, int times = 1, int skip = 0);
void ClearFailures();

// Plays the board on the device's line with this script (replacing any before).
// A board that its script unplugs (board::Model::unplugged) unplugs the
// device, as Unplug does, with the write that brings the frame.
void AttachBoard(int device, const board::Config& config);
board::Model* Board(int device);  // null without a board
// Bytes go at the line's real pace (the default) or arrive at once.
void SetPaced(int device, bool paced);
// Raw bytes from the board, arriving after_ms from now (paced like the board's).
void Deliver(int device, const std::vector<std::uint8_t>& bytes, std::uint32_t after_ms = 0);
// Bytes from the board not yet read by the host, arrived or still on the way.
std::size_t Pending(int device);
// Everything the host wrote to the device, in order.
std::vector<std::uint8_t> Written(int device);
void ClearWritten(int device);
// The device vanishes from the enumeration; calls on its handle fail with
// FT_IO_ERROR except FT_Close, which frees the handle.
void Unplug(int device);

struct LineSettings {
    std::uint32_t baud;
    std::uint8_t word_length, stop_bits, parity;
    std::uint16_t flow;
    std::uint8_t xon, xoff;
    bool dtr, rts, break_on;
    std::uint32_t read_timeout_ms, write_timeout_ms;
    int resets;
};
LineSettings Settings(int device);

// Driver handles now open, and the handle of a device (null when closed).
int OpenHandleCount();
FT_HANDLE HandleOf(int device);

struct Call {
    std::string name;
    int device;  // -1: none or an unknown handle
    std::string args;
    FT_STATUS status;
    std::string Text() const { return name + "(" + args + ")"; }
};
const std::vector<Call>& Log();
void ClearLog();
// Calls are logged unless this is switched off (Reset switches it on again):
// a fuzzer makes millions of calls and reads no log.
void SetLogging(bool on);
// The log as "name(args)" texts, without the status polls and tick readings
// that busy loops repeat.
std::vector<std::string> CallTexts(bool with_polls = false);

// The virtual clock.
std::uint64_t NowUs();
std::uint32_t NowMs();             // what the tick counter reads now
void SetTickMs(std::uint32_t ms);  // sets the tick counter's reading, e.g. just before a wrap
void AdvanceUs(std::uint64_t us);
void SetTickStepUs(std::uint32_t us);
std::uint64_t TickReadings();
// One reading of the tick counter, as the library makes it: what NowMs() says,
// and then the clock moves on by the tick step. sim_tick.cpp gives it to the
// library as its tick counter.
std::uint32_t ReadTick();

}  // namespace zolt::sim
