// SPDX-License-Identifier: MIT
// Fuzz target: a session of calls (scan, open, commands, close) with arbitrary
// handles, units, sizes and records, on a simulated bridge whose calls fail
// where the input says, with scripted board models on its boards.
//
// Input, front to back:
//   devices    bits 0-2: 0 to 7 devices; bit 3: bytes arrive at once instead of
//              at the line's pace; bit 7: other devices up to driver index 129,
//              then one more board beyond the table's 128 slots
//   boards     bit i: device i is a board, else another product
//   scripts    one per board among the first devices (ReadScript)
//   operations until the end, at most kMaxOperations: an operation byte and
//              its arguments (see Session::Step)
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/board_model.h"
#include "emulation/sim/sim_bridge.h"
#include "fuzz_support.h"
#include "registry/board_description.h"
#include "registry/registry.h"
#include "zolt.h"

using namespace zolt;
using namespace zolt::fuzz;

namespace {

constexpr int kMaxOperations = 64;
constexpr int kFarBoardIndex = 130;

constexpr std::array<const char*, 16> kCallNames = {
    "FT_ListDevices",    "FT_Open",        "FT_Close",
    "FT_ResetDevice",    "FT_SetBaudRate", "FT_SetDataCharacteristics",
    "FT_SetFlowControl", "FT_SetDtr",      "FT_ClrDtr",
    "FT_SetRts",         "FT_ClrRts",      "FT_SetBreakOff",
    "FT_SetTimeouts",    "FT_Write",       "FT_Read",
    "FT_GetStatus"};
constexpr std::array<FT_STATUS, 4> kFailures = {FT_IO_ERROR, FT_INVALID_HANDLE, FT_DEVICE_NOT_FOUND,
                                                FT_OTHER_ERROR};
constexpr std::array<int, 4> kTimes = {1, 2, 3, sim::kAlways};

// A board's answers: statuses, data lengths, acknowledgement script, reply
// faults, noise and delay, or no board model at all (a silent board).
//   status0, status1        the status byte of every request, per unit
//   all_data, data          data lengths (all_data counts in pairs)
//   shape                   bits 0-1 ack script entries, bits 2-3 reply faults,
//                           bit 4 store PutData records, bit 5 noise, bits 6-7
//                           reply delay 0, 100 ms, 600 ms, or a silent board
//   the ack script entries, the reply faults, the noise: one byte each
//   (the noise behind its length byte)
bool ReadScript(Input& in, board::Config* config) {
    *config = board::DefaultConfig();
    const std::uint8_t status[2] = {in.U8(), in.U8()};
    const std::size_t all_data = std::size_t{in.U8()} * 2;
    const std::size_t data = in.U8();
    const std::uint8_t shape = in.U8();
    std::uint8_t bytes[board::kMaxData];
    for (std::size_t i = 0; i < board::kMaxData; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13u + 1u);
    for (int u = 0; u < 2; ++u) {
        for (std::uint8_t& s : config->units[u].status)
            s = status[u];
        board::SetData(config->units[u], board::Request::GetAllData, bytes, all_data);
        board::SetData(config->units[u], board::Request::GetData, bytes, data);
    }
    config->store_put_data = (shape & 0x10) != 0;
    config->ack_script_length = shape & 3;
    for (int i = 0; i < config->ack_script_length; ++i) {
        board::Block& block = config->ack_script[i];
        static const std::uint8_t kShapes[5][5] = {{0x15, 0x15, 0x15, 0x15, 0x15},
                                                   {0x06, 0x06},
                                                   {0x06, 0x06, 0x06},
                                                   {0x06, 0x15, 0x06, 0x15, 0x00},
                                                   {}};
        static const std::uint16_t kLengths[5] = {5, 2, 3, 5, 0};
        const int kind = in.U8() % 5;
        block.length = kLengths[kind];
        for (int j = 0; j < block.length; ++j)
            block.bytes[j] = kShapes[kind][j];
    }
    config->reply_faults_length = (shape >> 2) & 3;
    for (int i = 0; i < config->reply_faults_length; ++i)
        config->reply_faults[i] = static_cast<board::ReplyFault>(in.U8() % 4);
    if ((shape & 0x20) != 0) {
        config->noise.length = in.U8() % (board::kMaxBlock + 1);
        for (int i = 0; i < config->noise.length; ++i)
            config->noise.bytes[i] = in.U8();
    }
    static const std::uint32_t kDelaysUs[3] = {0, 100000, 600000};
    const int delay = shape >> 6;
    if (delay == 3) return false;
    config->reply_delay_us = kDelaysUs[delay];
    return true;
}

struct Device {
    bool board;
    bool present;
};

class Session {
  public:
    explicit Session(Input& in) : in_(in) {}

    void SetUp();
    void Step();
    void TearDown();

  private:
    InterfaceHandle HandleArgument();
    UnitSelector UnitArgument(bool* valid);
    std::size_t TotalWritten() const;
    int OpenDeviceOf(InterfaceHandle handle) const;
    static bool CloseRefused();
    void CheckTable() const;

    void Scan();
    void Open();
    void Close();
    void Command(int which);
    void InjectFailure();
    void Unplug();
    void MoveClock();
    void SendStaleBytes();

    Input& in_;
    std::vector<Device> devices_;
    std::vector<InterfaceHandle> opened_;  // every handle an open returned, closed or not
    int excused_leaks_ = 0;                // handles of failed opens whose close the driver refused
};

void Session::SetUp() {
    const std::uint8_t layout = in_.U8();
    const std::uint8_t boards = in_.U8();
    const int first = layout & 7;
    const bool paced = (layout & 0x08) == 0;
    for (int i = 0; i < first; ++i) {
        const bool board = ((boards >> i) & 1) != 0;
        const int d = sim::AddDevice(board ? kBoardDescription : "USB Serial Converter");
        devices_.push_back({board, true});
        sim::SetPaced(d, paced);
        board::Config config;
        if (board && ReadScript(in_, &config)) sim::AttachBoard(d, config);
    }
    if ((layout & 0x80) != 0) {
        while (static_cast<int>(devices_.size()) < kFarBoardIndex) {
            sim::AddDevice("USB Serial Converter");
            devices_.push_back({false, true});
        }
        const int d = sim::AddDevice(kBoardDescription);
        devices_.push_back({true, true});
        sim::AttachBoard(d, board::DefaultConfig());
    }
}

void Session::Step() {
    switch (in_.U8() % 12) {
        case 0:
            Scan();
            break;
        case 1:
            Open();
            break;
        case 2:
            Close();
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            Command(in_.U8() % 5);
            break;
        case 8:
            InjectFailure();
            break;
        case 9:
            sim::ClearFailures();
            break;
        case 10:
            (in_.U8() & 1) != 0 ? Unplug() : MoveClock();
            break;
        default:
            SendStaleBytes();
            break;
    }
    CheckTable();
}

// Null, a value the driver never gave out, the junk a failed driver open
// leaves, or any handle an open returned (open or closed since).
InterfaceHandle Session::HandleArgument() {
    const std::size_t choice = in_.U8() % (opened_.size() + 3);
    if (choice == 0) return nullptr;
    if (choice == 1) return reinterpret_cast<InterfaceHandle>(std::uintptr_t{0x5AFFFFF0});
    if (choice == 2) return reinterpret_cast<InterfaceHandle>(std::uintptr_t{0xBAD0});
    return opened_[choice - 3];
}

UnitSelector UnitArgument(std::uint8_t value, bool* valid) {
    *valid = value < 0xF0;
    if (*valid) return value & 1u;
    return value == 0xFF ? 0xFFFFFFFFu : value;
}

UnitSelector Session::UnitArgument(bool* valid) {
    return ::UnitArgument(in_.U8(), valid);
}

std::size_t Session::TotalWritten() const {
    std::size_t n = 0;
    for (std::size_t d = 0; d < devices_.size(); ++d)
        n += sim::Written(static_cast<int>(d)).size();
    return n;
}

int Session::OpenDeviceOf(InterfaceHandle handle) const {
    if (handle == nullptr) return -1;
    for (std::size_t d = 0; d < devices_.size(); ++d) {
        if (sim::HandleOf(static_cast<int>(d)) == handle) return static_cast<int>(d);
    }
    return -1;
}

// Whether the driver refused a close since the log was last cleared.
bool Session::CloseRefused() {
    for (const sim::Call& call : sim::Log()) {
        if (call.name == "FT_Close" && call.status != FT_OK) return true;
    }
    return false;
}

// Every handle in the table is open at the driver, and every open driver
// handle is in the table, but for those the driver would not close.
void Session::CheckTable() const {
    int in_table = 0;
    for (InterfaceHandle slot : InterfaceTable) {
        if (slot == nullptr) continue;
        ++in_table;
        Check(OpenDeviceOf(slot) >= 0, "a handle in the table is open");
    }
    Check(sim::OpenHandleCount() == in_table + excused_leaks_,
          "every open driver handle is in the table", sim::OpenHandleCount());
}

void Session::Scan() {
    const bool null_count = (in_.U8() & 0x0F) == 0;
    std::uint32_t count = 0xDEADBEEF;
    const std::uint64_t start_us = sim::NowUs();
    const ResultCode r = ZOLT_ScanInterface(null_count ? nullptr : &count);
    Check(ScanMayReturn(r), "result scan may return", r);
    Check(sim::NowUs() - start_us <= kPurgeBoundUs, "scan does not wait");
    if (null_count) {
        Check(r == ZOLT_INVALID_PARAMETER, "scan refuses a null count", r);
        return;
    }
    if (r != ZOLT_OK) {
        Check(count == 0xDEADBEEF, "a failed scan leaves the count alone", count);
        return;
    }
    std::uint32_t present = 0;
    std::uint32_t boards = 0;
    for (const Device& d : devices_) {
        present += d.present ? 1 : 0;
        boards += d.present && d.board ? 1 : 0;
    }
    Check(count == boards, "scan counts the boards present", count);
    Check(DeviceCount == static_cast<std::int32_t>(present), "scan counts the devices present",
          static_cast<unsigned long long>(DeviceCount));
}

void Session::Open() {
    const std::uint8_t a = in_.U8();
    const bool null_handle = a == 0xFF;
    const std::uint32_t index = a == 0xFE ? 0xFFFFFFFFu : a % 8u;
    InterfaceHandle handle = reinterpret_cast<InterfaceHandle>(std::uintptr_t{0x1234});
    const int open_before = sim::OpenHandleCount();
    // Only an open needs the log, to tell a leak of ours from the driver's.
    sim::ClearLog();
    sim::SetLogging(true);
    const std::uint64_t start_us = sim::NowUs();
    const ResultCode r = ZOLT_OpenInterface(index, null_handle ? nullptr : &handle);
    sim::SetLogging(false);
    Check(OpenMayReturn(r), "result open may return", r);
    Check(sim::NowUs() - start_us <= kPurgeBoundUs, "open does not wait");
    const int opened = sim::OpenHandleCount() - open_before;
    if (null_handle) {
        Check(r == ZOLT_INVALID_PARAMETER, "open refuses a null handle pointer", r);
        Check(opened == 0, "nothing opened for a null handle pointer");
        return;
    }
    if (r != ZOLT_OK) {
        Check(handle == nullptr, "a failed open gives a null handle");
        if (opened == 1 && CloseRefused()) {
            ++excused_leaks_;  // the driver would not close what it had opened
        } else {
            Check(opened == 0, "a failed open leaves no driver handle open", opened);
        }
        return;
    }
    Check(opened == 1, "a successful open opens one driver handle", opened);
    const int d = OpenDeviceOf(handle);
    Check(d >= 0 && devices_[d].board, "the open handle belongs to a board");
    Check(IsRegisteredHandle(handle), "an open board is registered");
    opened_.push_back(handle);
}

void Session::Close() {
    const InterfaceHandle handle = HandleArgument();
    InterfaceHandle table[kMaxInterfaces];
    std::copy(std::begin(InterfaceTable), std::end(InterfaceTable), table);
    const std::uint64_t start_us = sim::NowUs();
    const ResultCode r = ZOLT_CloseInterface(handle);
    Check(CloseMayReturn(r), "result close may return", r);
    Check(sim::NowUs() - start_us <= kPurgeBoundUs, "close does not wait");
    if (handle == nullptr) Check(r == ZOLT_INVALID_HANDLE, "close refuses a null handle", r);
    if (r == ZOLT_OK) {
        Check(OpenDeviceOf(handle) < 0, "a closed handle is closed at the driver");
        for (InterfaceHandle slot : InterfaceTable)
            Check(slot != handle, "a closed handle leaves the table");
    } else {
        Check(std::equal(std::begin(table), std::end(table), std::begin(InterfaceTable)),
              "a failed close leaves the table alone", r);
    }
}

void Session::Command(int which) {
    const InterfaceHandle handle = HandleArgument();
    bool valid = true;
    const UnitSelector unit = which == 0 ? ZOLT_UNIT_0 : UnitArgument(&valid);
    const std::uint16_t size_field = in_.U16();
    const bool registered = IsRegisteredHandle(handle);
    const std::size_t written_before = TotalWritten();
    const std::uint64_t start_us = sim::NowUs();

    ResultCode r = ZOLT_OK;
    std::unique_ptr<std::uint8_t[]> buffer;  // exactly the size given, for ASan
    std::uint32_t size = 0;
    switch (which) {
        case 0:
            r = ZOLT_LineReset(handle);
            Check(LineResetMayReturn(r), "result line reset may return", r);
            break;
        case 1:
            r = ZOLT_Standby(handle, unit);
            break;
        case 2:
        case 3: {
            size = size_field & 0x7FFF;
            const bool null_buffer = (size_field & 0x8000) != 0;
            buffer.reset(new std::uint8_t[size]);
            if (null_buffer && size > 0) valid = false;
            std::uint8_t* b = null_buffer ? nullptr : buffer.get();
            r = which == 2 ? ZOLT_GetAllData(handle, unit, b, size)
                           : ZOLT_GetData(handle, unit, b, size);
            break;
        }
        default: {
            const std::uint8_t count = size_field & 0xFF;
            const bool null_record = (size_field & 0x8000) != 0;
            std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[count + 2u]);
            record[0] = count;
            std::uint8_t check = count;
            for (std::uint32_t i = 0; i < count; ++i) {
                record[1 + i] = static_cast<std::uint8_t>(i + size_field);
                check ^= record[1 + i];
            }
            record[1 + count] =
                (size_field & 0x4000) != 0 ? static_cast<std::uint8_t>(~check) : check;
            if (null_record || record[1 + count] != check) valid = false;
            r = ZOLT_PutData(handle, unit, null_record ? nullptr : record.get());
            break;
        }
    }
    const std::uint64_t took_us = sim::NowUs() - start_us;
    const std::size_t written = TotalWritten() - written_before;
    if (which != 0) Check(ReplyCommandMayReturn(r), "result the command may return", r);

    if (!registered) {
        Check(r == ZOLT_INVALID_HANDLE, "a command refuses a handle not open", r);
        Check(took_us == 0 && written == 0, "a refused handle touches no line", took_us);
        return;
    }
    Check(r != ZOLT_INVALID_HANDLE, "a command takes an open board's handle", r);
    if (!valid) {
        Check(r == ZOLT_INVALID_PARAMETER, "a bad argument is refused", r);
        Check(written == 0, "nothing sent for a bad argument", written);
        Check(took_us <= kPurgeBoundUs, "a bad argument is refused after the purge", took_us);
        return;
    }
    Check(r != ZOLT_INVALID_PARAMETER, "good arguments are taken", r);
    Check(took_us <= (which == 0 ? kLineResetBoundUs : kReplyCommandBoundUs),
          "the command within its time bound", took_us);
    if ((which == 2 || which == 3) && IsStatusResult(r)) {
        Check(size > 0 && ResultOfStatus(buffer[0]) == r,
              "the status result is the buffer's first byte", r);
    }
}

void Session::InjectFailure() {
    const char* name = kCallNames[in_.U8() % kCallNames.size()];
    const std::size_t d = in_.U8() % (devices_.size() + 1);
    const int device = d == devices_.size() ? sim::kAnyDevice : static_cast<int>(d);
    const FT_STATUS status = kFailures[in_.U8() % kFailures.size()];
    const int times = kTimes[in_.U8() % kTimes.size()];
    sim::FailCall(name, device, status, times, in_.U8());
}

void Session::Unplug() {
    if (devices_.empty()) return;
    const std::size_t d = in_.U8() % devices_.size();
    if (!devices_[d].present) return;
    sim::Unplug(static_cast<int>(d));
    devices_[d].present = false;
}

// Moves the clock on, or sets the tick counter shortly before its wrap.
void Session::MoveClock() {
    const std::uint8_t a = in_.U8();
    if ((a & 0x80) != 0) {
        sim::SetTickMs(0xFFFFFFFFu - (a & 0x7Fu) * 8u);
    } else {
        sim::AdvanceUs(a * 10000ull);
    }
}

// Bytes from a device that nobody asked for.
void Session::SendStaleBytes() {
    if (devices_.empty()) return;
    const int d = static_cast<int>(in_.U8() % devices_.size());
    const std::uint32_t after_ms = in_.U8() * 4u;
    std::vector<std::uint8_t> bytes(in_.U8() % 32u);
    for (std::uint8_t& b : bytes)
        b = in_.U8();
    sim::Deliver(d, bytes, after_ms);
}

// With the driver working again, every board closes, and no driver handle
// stays open: the leaks the driver caused are closed as foreign handles.
void Session::TearDown() {
    sim::ClearFailures();
    for (InterfaceHandle slot : InterfaceTable) {
        if (slot != nullptr) {
            Check(ZOLT_CloseInterface(slot) == ZOLT_OK, "an open board closes");
        }
    }
    int leaks = 0;
    for (std::size_t d = 0; d < devices_.size(); ++d) {
        const FT_HANDLE handle = sim::HandleOf(static_cast<int>(d));
        if (handle == nullptr) continue;
        ++leaks;
        Check(ZOLT_CloseInterface(handle) == ZOLT_OK, "a foreign driver handle closes");
    }
    Check(leaks == excused_leaks_, "only the driver's own leaks stay open", leaks);
    Check(sim::OpenHandleCount() == 0, "no driver handle left open", sim::OpenHandleCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    sim::Reset();
    sim::SetLogging(false);
    ClearRegistry();
    Session session(in);
    session.SetUp();
    for (int i = 0; i < kMaxOperations && !in.Empty(); ++i)
        session.Step();
    session.TearDown();
    return 0;
}
