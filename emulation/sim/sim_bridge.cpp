// SPDX-License-Identifier: MIT
#include "emulation/sim/sim_bridge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

namespace zolt::sim {

namespace {

struct Arrival {
    std::uint64_t at_us;
    std::uint8_t byte;
};

// One simulated bridge. present decides whether listings and opens see it, unplugged makes its
// calls fail, handle is null while it is closed, and a board, when one is attached, answers what
// is written.
struct Device {
    std::string description;
    bool present = true;
    bool unplugged = false;
    FT_HANDLE handle = nullptr;  // while open
    LineSettings settings{};
    // When unpaced, bytes cross in no time at all.
    bool paced = true;
    std::uint64_t to_board_free_us = 0;  // when the host-to-board line is next free
    std::uint64_t to_host_free_us = 0;   // when the board-to-host line is next free
    std::deque<Arrival> to_host;         // ordered by arrival
    // Every byte the host wrote is kept here until ClearWritten.
    std::vector<std::uint8_t> written;
    std::unique_ptr<board::Model> board;
};

// An injected failure: the first skip matching calls named name on device, or on any device, pass;
// then calls fail with status, times times, or on every later call when times is 0 or less.
struct Rule {
    std::string name;
    int device;
    FT_STATUS status;
    int times;
    int skip;
};

// All simulation state lives here, behind S(), so Reset can replace it whole.
struct State {
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<Rule> rules;
    std::vector<Call> log;
    std::uint64_t now_us = 0;
    // Added to the clock's milliseconds to give the tick reading, so SetTickMs can choose any
    // reading.
    std::uint32_t tick_offset_ms = 0;
    // How far each ReadTick advances the clock.
    std::uint32_t tick_step_us = 1000;
    std::uint64_t tick_readings = 0;
    std::uintptr_t next_handle = 1;
    bool logging = true;
};

State& S() {
    // Built on first use; every function here shares this one instance.
    static State state;
    return state;
}

// Handles are numbers that point nowhere, so that a library that dereferences
// one crashes at once.
constexpr std::uintptr_t kHandleBase = 0x5A000000;

FT_HANDLE FakePointer(std::uintptr_t value) {
    return reinterpret_cast<FT_HANDLE>(value);  // NOLINT(performance-no-int-to-ptr)
}

// A linear search over the devices; a null or stale handle gives -1.
int DeviceOfHandle(FT_HANDLE handle) {
    State& s = S();
    if (handle == nullptr) return -1;
    for (std::size_t i = 0; i < s.devices.size(); ++i) {
        if (s.devices[i]->handle == handle) return static_cast<int>(i);
    }
    return -1;
}

// The device at a driver index: the index-th device still present.
int DeviceAtIndex(std::int64_t index) {
    // Devices that are not present drop out of the count: with devices 0, 1 and 2 where 1 is gone,
    // index 1 gives device 2.
    State& s = S();
    if (index < 0) return -1;
    for (std::size_t i = 0; i < s.devices.size(); ++i) {
        if (!s.devices[i]->present) continue;
        if (index-- == 0) return static_cast<int>(i);
    }
    return -1;
}

// Only the first matching rule counts. While its skip lasts, the call passes and later rules are
// not tried; after that it fails with the rule's status. A rule with times 3 is erased after its
// third failure, and one with times 0 is never erased.
bool Injected(const char* name, int device, FT_STATUS* status) {
    State& s = S();
    for (auto it = s.rules.begin(); it != s.rules.end(); ++it) {
        if (it->name != name || (it->device != kAnyDevice && it->device != device)) continue;
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        *status = it->status;
        if (it->times > 0 && --it->times == 0) s.rules.erase(it);
        return true;
    }
    return false;
}

FT_STATUS Record(const char* name, int device, std::string args, FT_STATUS status) {
    // With logging off, the status still passes through.
    if (S().logging) S().log.push_back({name, device, std::move(args), status});
    return status;
}

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    std::string text;
    char part[4];
    for (std::size_t i = 0; i < n; ++i) {
        // Uppercase pairs separated by spaces: 01 0A FF.
        std::snprintf(part, sizeof part, i ? " %02X" : "%02X", bytes[i]);
        text += part;
    }
    return text;
}

std::string Num(std::uint64_t value) {
    return std::to_string(value);
}

// "#index"; built by appending, which also keeps GCC 12's -Wrestrict quiet
// about operator+ on a literal.
std::string IndexText(std::int64_t index) {
    std::string text = "#";
    text += std::to_string(index);
    return text;
}

std::uint32_t ByteTimeUs(const Device& d) {
    return d.paced ? board::kByteTimeUs : 0;
}

// Each byte arrives one byte time after the later of at_us and the moment the line is free, so a
// run is spaced out byte by byte; when unpaced, every byte arrives at the later of the two.
void QueueToHost(Device& d, std::uint64_t at_us, const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        d.to_host_free_us = std::max(d.to_host_free_us, at_us) + ByteTimeUs(d);
        const Arrival arrival{d.to_host_free_us, bytes[i]};
        // The line is free only after every queued byte, so a byte normally
        // goes last; searching the queue for each byte of a long run costs
        // too much when fuzzing.
        if (d.to_host.empty() || d.to_host.back().at_us <= arrival.at_us) {
            d.to_host.push_back(arrival);
            continue;
        }
        auto at =
            std::upper_bound(d.to_host.begin(), d.to_host.end(), arrival,
                             [](const Arrival& a, const Arrival& b) { return a.at_us < b.at_us; });
        d.to_host.insert(at, arrival);
    }
}

// The model's sink: context is the Device that AttachBoard passed to Init.
void BoardSink(void* context, std::uint64_t at_us, const std::uint8_t* bytes, std::size_t n) {
    QueueToHost(*static_cast<Device*>(context), at_us, bytes, n);
}

// The queue is ordered by arrival: a binary search, as a flood of bytes is
// polled for once per byte.
std::size_t Arrived(const Device& d) {
    // A byte counts as arrived once its time is at or before the clock.
    const std::uint64_t now = S().now_us;
    const auto end = std::partition_point(d.to_host.begin(), d.to_host.end(),
                                          [now](const Arrival& a) { return a.at_us <= now; });
    return static_cast<std::size_t>(end - d.to_host.begin());
}

// The common head of every call on a handle: an unknown handle is refused, an
// injected failure or an unplugged device fails the call. Returns the device
// number, or -1 with *status set.
int Enter(const char* name, FT_HANDLE handle, const std::string& args, FT_STATUS* status,
          bool works_unplugged = false) {
    // The checks run in order: unknown handle, injected failure, then unplugged device. Each
    // failure is logged before -1 is returned.
    const int device = DeviceOfHandle(handle);
    if (device < 0) {
        *status = Record(name, -1, args, FT_INVALID_HANDLE);
        return -1;
    }
    FT_STATUS injected = FT_OK;
    if (Injected(name, device, &injected)) {
        *status = Record(name, device, args, injected);
        return -1;
    }
    // FT_Close passes works_unplugged, so an unplugged device can still be closed.
    if (S().devices[device]->unplugged && !works_unplugged) {
        *status = Record(name, device, args, FT_IO_ERROR);
        return -1;
    }
    return device;
}

Device& Dev(int device) {
    // at() throws std::out_of_range for a device number that was never added.
    return *S().devices.at(static_cast<std::size_t>(device));
}

FT_STATUS SetLine(const char* name, FT_HANDLE handle, const std::string& args,
                  void (*apply)(LineSettings&)) {
    FT_STATUS status = FT_OK;
    const int device = Enter(name, handle, args, &status);
    if (device < 0) return status;
    apply(Dev(device).settings);
    return Record(name, device, args, FT_OK);
}

}  // namespace

void Reset() {
    // Drops every device, rule and log entry, resets the clock and restarts handle numbering.
    S() = State{};
}

int AddDevice(const std::string& description) {
    auto device = std::make_unique<Device>();
    device->description = description;
    S().devices.push_back(std::move(device));
    // Devices are numbered in the order they are added, from 0; unlike a driver index, the number
    // stays the same after unplugging.
    return static_cast<int>(S().devices.size() - 1);
}

void FailCall(const std::string& name, int device, FT_STATUS status, int times, int skip) {
    S().rules.push_back({name, device, status, times, skip});
}

void ClearFailures() {
    S().rules.clear();
}

void AttachBoard(int device, const board::Config& config) {
    Device& d = Dev(device);
    // The Device lives behind a unique_ptr, so the address given as the sink's context stays valid
    // as more devices are added.
    d.board = std::make_unique<board::Model>();
    board::Init(*d.board, config, BoardSink, &d);
}

board::Model* Board(int device) {
    return Dev(device).board.get();
}

void SetPaced(int device, bool paced) {
    Dev(device).paced = paced;
}

void Deliver(int device, const std::vector<std::uint8_t>& bytes, std::uint32_t after_ms) {
    // Queued as if the board sent the bytes after_ms from now, and paced like any other run.
    QueueToHost(Dev(device), S().now_us + after_ms * 1000ull, bytes.data(), bytes.size());
}

std::size_t Pending(int device) {
    // Counts every queued byte, whether it has arrived or not.
    return Dev(device).to_host.size();
}

std::vector<std::uint8_t> Written(int device) {
    return Dev(device).written;
}

void ClearWritten(int device) {
    Dev(device).written.clear();
}

void Unplug(int device) {
    // present hides the device from listings and opening; unplugged makes every call fail except
    // FT_Close.
    Dev(device).present = false;
    Dev(device).unplugged = true;
}

LineSettings Settings(int device) {
    return Dev(device).settings;
}

int OpenHandleCount() {
    int n = 0;
    for (const auto& d : S().devices)
        n += d->handle != nullptr ? 1 : 0;
    return n;
}

FT_HANDLE HandleOf(int device) {
    return Dev(device).handle;
}

const std::vector<Call>& Log() {
    return S().log;
}

void ClearLog() {
    S().log.clear();
}

void SetLogging(bool on) {
    S().logging = on;
}

std::vector<std::string> CallTexts(bool with_polls) {
    std::vector<std::string> texts;
    for (const Call& call : S().log) {
        // FT_GetStatus calls are polls and are left out unless with_polls asks for them.
        if (!with_polls && call.name == "FT_GetStatus") continue;
        texts.push_back(call.Text());
    }
    return texts;
}

std::uint64_t NowUs() {
    return S().now_us;
}

std::uint32_t NowMs() {
    // Wraps at 32 bits, like a millisecond tick.
    return static_cast<std::uint32_t>(S().now_us / 1000) + S().tick_offset_ms;
}

void SetTickMs(std::uint32_t ms) {
    // The offset is worked modulo 2^32, so NowMs reads exactly ms right afterwards: at 5000 us,
    // SetTickMs(100) stores an offset of 95.
    S().tick_offset_ms = ms - static_cast<std::uint32_t>(S().now_us / 1000);
}

void AdvanceUs(std::uint64_t us) {
    S().now_us += us;
}

void SetTickStepUs(std::uint32_t us) {
    // A zero step becomes 1, so each reading moves the clock.
    S().tick_step_us = us > 0 ? us : 1;
}

std::uint64_t TickReadings() {
    return S().tick_readings;
}

std::uint32_t ReadTick() {
    State& s = S();
    // The reading is taken before the clock advances, so the first read after SetTickMs(ms) gives
    // ms and a polling loop sees time pass.
    const std::uint32_t reading = NowMs();
    s.now_us += s.tick_step_us;
    ++s.tick_readings;
    return reading;
}

}  // namespace zolt::sim

using namespace zolt::sim;

extern "C" {

FT_STATUS FT_CALL FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
    State& s = S();
    // Count mode writes the number of present devices through arg1.
    if (flags == FT_LIST_NUMBER_ONLY) {
        FT_STATUS status = FT_OK;
        // For the count, only rules for any device match.
        if (Injected("FT_ListDevices", kAnyDevice, &status)) {
            return Record("FT_ListDevices", -1, "count", status);
        }
        if (arg1 == nullptr) return Record("FT_ListDevices", -1, "count", FT_INVALID_PARAMETER);
        FT_DWORD count = 0;
        for (const auto& d : s.devices)
            count += d->present ? 1 : 0;
        std::memcpy(arg1, &count, sizeof count);
        return Record("FT_ListDevices", -1, "count", FT_OK);
    }
    if (flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION)) {
        // In by-index mode, arg1 carries the driver index in the pointer value itself.
        const auto index = static_cast<FT_DWORD>(reinterpret_cast<std::uintptr_t>(arg1));
        const std::string args = IndexText(index);
        FT_STATUS status = FT_OK;
        // Rules here match by driver index, not by device number.
        if (Injected("FT_ListDevices", static_cast<int>(index), &status)) {
            return Record("FT_ListDevices", static_cast<int>(index), args, status);
        }
        const int device = DeviceAtIndex(index);
        if (device < 0 || arg2 == nullptr) {
            return Record("FT_ListDevices", -1, args, FT_DEVICE_NOT_FOUND);
        }
        // The description buffer holds 64 bytes, NUL included.
        char* out = static_cast<char*>(arg2);
        const std::string& text = Dev(device).description;
        // Longer descriptions are cut to fit, keeping room for the terminating NUL.
        const std::size_t n = std::min<std::size_t>(text.size(), kDescriptionSize - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
        return Record("FT_ListDevices", device, args, FT_OK);
    }
    return Record("FT_ListDevices", -1, "flags " + Num(flags), FT_INVALID_PARAMETER);
}

FT_STATUS FT_CALL FT_Open(int index, FT_HANDLE* handle) {
    State& s = S();
    const std::string args = IndexText(index);
    FT_STATUS status = FT_OK;
    // FT_Open rules also match by driver index.
    if (Injected("FT_Open", index, &status)) {
        // An injected failure still hands out a handle that no device holds, so later calls on it
        // get FT_INVALID_HANDLE.
        if (handle != nullptr) *handle = FakePointer(0xBAD0);
        return Record("FT_Open", index, args, status);
    }
    const int device = DeviceAtIndex(index);
    if (device < 0 || handle == nullptr) return Record("FT_Open", -1, args, FT_DEVICE_NOT_FOUND);
    Device& d = Dev(device);
    // A device can be open only once at a time; a second open fails until FT_Close.
    if (d.handle != nullptr) return Record("FT_Open", device, args, FT_DEVICE_NOT_OPENED);
    // Handles are never reused before Reset: the nth open gives kHandleBase plus 0x10 times n.
    d.handle = FakePointer(kHandleBase + 0x10 * s.next_handle++);
    // Each open starts from default line settings.
    d.settings = LineSettings{};
    *handle = d.handle;
    return Record("FT_Open", device, args, FT_OK);
}

FT_STATUS FT_CALL FT_Close(FT_HANDLE handle) {
    FT_STATUS status = FT_OK;
    const int device = Enter("FT_Close", handle, "", &status, true);
    if (device < 0) return status;
    Device& d = Dev(device);
    d.handle = nullptr;
    // Closing drops bytes still on their way; the written record and the board are kept.
    d.to_host.clear();
    return Record("FT_Close", device, "", FT_OK);
}

FT_STATUS FT_CALL FT_ResetDevice(FT_HANDLE handle) {
    return SetLine("FT_ResetDevice", handle, "", [](LineSettings& l) { ++l.resets; });
}

FT_STATUS FT_CALL FT_SetBaudRate(FT_HANDLE handle, FT_DWORD baud) {
    FT_STATUS status = FT_OK;
    const int device = Enter("FT_SetBaudRate", handle, Num(baud), &status);
    if (device < 0) return status;
    Dev(device).settings.baud = baud;
    return Record("FT_SetBaudRate", device, Num(baud), FT_OK);
}

FT_STATUS FT_CALL FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t word_length,
                                            std::uint8_t stop_bits, std::uint8_t parity) {
    const std::string args = Num(word_length) + ", " + Num(stop_bits) + ", " + Num(parity);
    FT_STATUS status = FT_OK;
    const int device = Enter("FT_SetDataCharacteristics", handle, args, &status);
    if (device < 0) return status;
    LineSettings& l = Dev(device).settings;
    l.word_length = word_length;
    l.stop_bits = stop_bits;
    l.parity = parity;
    return Record("FT_SetDataCharacteristics", device, args, FT_OK);
}

FT_STATUS FT_CALL FT_SetFlowControl(FT_HANDLE handle, std::uint16_t mode, std::uint8_t xon,
                                    std::uint8_t xoff) {
    const std::string args = Num(mode) + ", " + Num(xon) + ", " + Num(xoff);
    FT_STATUS status = FT_OK;
    const int device = Enter("FT_SetFlowControl", handle, args, &status);
    if (device < 0) return status;
    LineSettings& l = Dev(device).settings;
    l.flow = mode;
    l.xon = xon;
    l.xoff = xoff;
    return Record("FT_SetFlowControl", device, args, FT_OK);
}

FT_STATUS FT_CALL FT_SetDtr(FT_HANDLE handle) {
    return SetLine("FT_SetDtr", handle, "", [](LineSettings& l) { l.dtr = true; });
}

FT_STATUS FT_CALL FT_ClrDtr(FT_HANDLE handle) {
    return SetLine("FT_ClrDtr", handle, "", [](LineSettings& l) { l.dtr = false; });
}

FT_STATUS FT_CALL FT_SetRts(FT_HANDLE handle) {
    return SetLine("FT_SetRts", handle, "", [](LineSettings& l) { l.rts = true; });
}

FT_STATUS FT_CALL FT_ClrRts(FT_HANDLE handle) {
    return SetLine("FT_ClrRts", handle, "", [](LineSettings& l) { l.rts = false; });
}

FT_STATUS FT_CALL FT_SetBreakOff(FT_HANDLE handle) {
    return SetLine("FT_SetBreakOff", handle, "", [](LineSettings& l) { l.break_on = false; });
}

FT_STATUS FT_CALL FT_SetTimeouts(FT_HANDLE handle, FT_DWORD read_ms, FT_DWORD write_ms) {
    const std::string args = Num(read_ms) + ", " + Num(write_ms);
    FT_STATUS status = FT_OK;
    const int device = Enter("FT_SetTimeouts", handle, args, &status);
    if (device < 0) return status;
    Dev(device).settings.read_timeout_ms = read_ms;
    Dev(device).settings.write_timeout_ms = write_ms;
    return Record("FT_SetTimeouts", device, args, FT_OK);
}

FT_STATUS FT_CALL FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* written) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const std::string args = bytes != nullptr ? Hex(bytes, count) : "null, " + Num(count);
    FT_STATUS status = FT_OK;
    const int device = Enter("FT_Write", handle, args, &status);
    if (device < 0) return status;
    // Checked after Enter, so an unknown handle or an unplugged device is reported first.
    if (written == nullptr || (bytes == nullptr && count > 0)) {
        return Record("FT_Write", device, args, FT_INVALID_PARAMETER);
    }
    Device& d = Dev(device);
    const std::uint32_t byte_time = ByteTimeUs(d);
    for (FT_DWORD i = 0; i < count; ++i) {
        d.written.push_back(bytes[i]);
        // Each byte reaches the board when it has crossed the line; the board may queue its answer
        // through BoardSink during Feed.
        d.to_board_free_us = std::max(d.to_board_free_us, S().now_us) + byte_time;
        if (d.board) zolt::board::Feed(*d.board, bytes[i], d.to_board_free_us);
    }
    // A board whose script unplugs it leaves the bus with the frame.
    if (d.board && d.board->unplugged) Unplug(device);
    *written = count;
    return Record("FT_Write", device, args, FT_OK);
}

FT_STATUS FT_CALL FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* returned) {
    const std::string args = Num(count);
    FT_STATUS status = FT_OK;
    const int device = Enter("FT_Read", handle, args, &status);
    if (device < 0) return status;
    if (returned == nullptr || (buffer == nullptr && count > 0)) {
        return Record("FT_Read", device, args, FT_INVALID_PARAMETER);
    }
    Device& d = Dev(device);
    State& s = S();
    // Reads do not block for real: the clock jumps to the moment the count-th queued byte arrives,
    // or to the read timeout if fewer bytes are queued or the timeout comes first. With a 100 ms
    // timeout at 0 and bytes due at 2, 4 and 6 ms, a read of 3 moves the clock to 6 ms and returns
    // 3.
    if (Arrived(d) < count) {
        // Block until the count-th byte arrives or the read timeout runs out.
        const std::uint64_t deadline = s.now_us + d.settings.read_timeout_ms * 1000ull;
        std::uint64_t until = deadline;
        // Arrived(d) < count means count is at least 1, so count - 1 is a valid index.
        if (d.to_host.size() >= count) until = std::min(until, d.to_host[count - 1].at_us);
        // The clock never moves back.
        s.now_us = std::max(s.now_us, until);
    }
    // Returns what has arrived, possibly fewer bytes than count after a timeout, with FT_OK either
    // way.
    const std::size_t n = std::min<std::size_t>(count, Arrived(d));
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = d.to_host.front().byte;
        d.to_host.pop_front();
    }
    *returned = static_cast<FT_DWORD>(n);
    return Record("FT_Read", device, args + " -> " + Num(n), FT_OK);
}

FT_STATUS FT_CALL FT_GetStatus(FT_HANDLE handle, FT_DWORD* rx_queue, FT_DWORD* tx_queue,
                               FT_DWORD* event_status) {
    FT_STATUS status = FT_OK;
    const int device = Enter("FT_GetStatus", handle, "", &status);
    if (device < 0) return status;
    if (rx_queue == nullptr || tx_queue == nullptr || event_status == nullptr) {
        return Record("FT_GetStatus", device, "", FT_INVALID_PARAMETER);
    }
    *rx_queue = static_cast<FT_DWORD>(Arrived(Dev(device)));
    *tx_queue = 0;
    *event_status = 0;
    return Record("FT_GetStatus", device, Num(*rx_queue), FT_OK);
}

}  // extern "C"
