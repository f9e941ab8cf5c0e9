// SPDX-License-Identifier: MIT
// The D2XX back-end: every driver call goes to the vendor's driver library,
// bound at the first call and kept for the life of the process.
//
// If the library or any of its functions is missing, nothing is kept and the
// call fails with kUnbound, so the host sees a driver failure (a scan gives
// ZOLT_DEVICE_ERROR) and the next call tries again: a driver installed while
// the host runs is picked up without a restart.
#include <atomic>
#include <cstdint>

#include "driver/ft_driver.h"
#include "driver_library.h"

namespace zolt::d2xx {

namespace {

// The status of every call while the driver library cannot be bound. Not
// FT_INVALID_HANDLE, which would pass a close off as a stale handle.
constexpr FT_STATUS kUnbound = FT_OTHER_ERROR;

enum Function : int {
    kListDevices,
    kOpen,
    kClose,
    kResetDevice,
    kSetBaudRate,
    kSetDataCharacteristics,
    kSetFlowControl,
    kSetDtr,
    kClrDtr,
    kSetRts,
    kClrRts,
    kSetBreakOff,
    kSetTimeouts,
    kWrite,
    kRead,
    kGetStatus,
    kFunctionCount
};

struct Export {
    const char* name;
    std::uint16_t ordinal;  // of the driver's Windows DLL
};

constexpr Export kExports[kFunctionCount] = {
    {"FT_ListDevices", 28},   {"FT_Open", 1},        {"FT_Close", 2},
    {"FT_ResetDevice", 6},    {"FT_SetBaudRate", 7}, {"FT_SetDataCharacteristics", 8},
    {"FT_SetFlowControl", 9}, {"FT_SetDtr", 10},     {"FT_ClrDtr", 11},
    {"FT_SetRts", 12},        {"FT_ClrRts", 13},     {"FT_SetBreakOff", 23},
    {"FT_SetTimeouts", 17},   {"FT_Write", 4},       {"FT_Read", 3},
    {"FT_GetStatus", 21},
};

// Either every function of the library or none: the table is filled first,
// and only then marked ready.
DriverProc bound[kFunctionCount];
std::atomic<bool> ready{false};

bool Bind() {
    if (ready.load(std::memory_order_acquire)) return true;
    void* library = OpenDriverLibrary();
    if (library == nullptr) return false;
    DriverProc found[kFunctionCount] = {};
    for (int i = 0; i < kFunctionCount; ++i) {
        found[i] = FindDriverFunction(library, kExports[i].name, kExports[i].ordinal);
        if (found[i] == nullptr) {
            CloseDriverLibrary(library);
            return false;
        }
    }
    // The library stays loaded from here on: the process keeps the binding.
    for (int i = 0; i < kFunctionCount; ++i)
        bound[i] = found[i];
    ready.store(true, std::memory_order_release);
    return true;
}

// The driver's function of type Fn, binding the library first; null when that fails.
template <typename Fn>
Fn Driver(Function function) {
    return Bind() ? reinterpret_cast<Fn>(bound[function]) : nullptr;
}

}  // namespace

}  // namespace zolt::d2xx

using zolt::d2xx::Driver;
using zolt::d2xx::kUnbound;
namespace d2xx = zolt::d2xx;

extern "C" {

FT_STATUS FT_CALL FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
    const auto call = Driver<decltype(&FT_ListDevices)>(d2xx::kListDevices);
    return call != nullptr ? call(arg1, arg2, flags) : kUnbound;
}

FT_STATUS FT_CALL FT_Open(int index, FT_HANDLE* handle) {
    const auto call = Driver<decltype(&FT_Open)>(d2xx::kOpen);
    return call != nullptr ? call(index, handle) : kUnbound;
}

FT_STATUS FT_CALL FT_Close(FT_HANDLE handle) {
    const auto call = Driver<decltype(&FT_Close)>(d2xx::kClose);
    return call != nullptr ? call(handle) : kUnbound;
}

FT_STATUS FT_CALL FT_ResetDevice(FT_HANDLE handle) {
    const auto call = Driver<decltype(&FT_ResetDevice)>(d2xx::kResetDevice);
    return call != nullptr ? call(handle) : kUnbound;
}

FT_STATUS FT_CALL FT_SetBaudRate(FT_HANDLE handle, FT_DWORD baud) {
    const auto call = Driver<decltype(&FT_SetBaudRate)>(d2xx::kSetBaudRate);
    return call != nullptr ? call(handle, baud) : kUnbound;
}

FT_STATUS FT_CALL FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t word_length,
                                            std::uint8_t stop_bits, std::uint8_t parity) {
    const auto call = Driver<decltype(&FT_SetDataCharacteristics)>(d2xx::kSetDataCharacteristics);
    return call != nullptr ? call(handle, word_length, stop_bits, parity) : kUnbound;
}

FT_STATUS FT_CALL FT_SetFlowControl(FT_HANDLE handle, std::uint16_t mode, std::uint8_t xon,
                                    std::uint8_t xoff) {
    const auto call = Driver<decltype(&FT_SetFlowControl)>(d2xx::kSetFlowControl);
    return call != nullptr ? call(handle, mode, xon, xoff) : kUnbound;
}

FT_STATUS FT_CALL FT_SetDtr(FT_HANDLE handle) {
    const auto call = Driver<decltype(&FT_SetDtr)>(d2xx::kSetDtr);
    return call != nullptr ? call(handle) : kUnbound;
}

FT_STATUS FT_CALL FT_ClrDtr(FT_HANDLE handle) {
    const auto call = Driver<decltype(&FT_ClrDtr)>(d2xx::kClrDtr);
    return call != nullptr ? call(handle) : kUnbound;
}

FT_STATUS FT_CALL FT_SetRts(FT_HANDLE handle) {
    const auto call = Driver<decltype(&FT_SetRts)>(d2xx::kSetRts);
    return call != nullptr ? call(handle) : kUnbound;
}

FT_STATUS FT_CALL FT_ClrRts(FT_HANDLE handle) {
    const auto call = Driver<decltype(&FT_ClrRts)>(d2xx::kClrRts);
    return call != nullptr ? call(handle) : kUnbound;
}

FT_STATUS FT_CALL FT_SetBreakOff(FT_HANDLE handle) {
    const auto call = Driver<decltype(&FT_SetBreakOff)>(d2xx::kSetBreakOff);
    return call != nullptr ? call(handle) : kUnbound;
}

FT_STATUS FT_CALL FT_SetTimeouts(FT_HANDLE handle, FT_DWORD read_ms, FT_DWORD write_ms) {
    const auto call = Driver<decltype(&FT_SetTimeouts)>(d2xx::kSetTimeouts);
    return call != nullptr ? call(handle, read_ms, write_ms) : kUnbound;
}

FT_STATUS FT_CALL FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* written) {
    const auto call = Driver<decltype(&FT_Write)>(d2xx::kWrite);
    return call != nullptr ? call(handle, buffer, count, written) : kUnbound;
}

FT_STATUS FT_CALL FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* returned) {
    const auto call = Driver<decltype(&FT_Read)>(d2xx::kRead);
    return call != nullptr ? call(handle, buffer, count, returned) : kUnbound;
}

FT_STATUS FT_CALL FT_GetStatus(FT_HANDLE handle, FT_DWORD* rx_queue, FT_DWORD* tx_queue,
                               FT_DWORD* event_status) {
    const auto call = Driver<decltype(&FT_GetStatus)>(d2xx::kGetStatus);
    return call != nullptr ? call(handle, rx_queue, tx_queue, event_status) : kUnbound;
}

}  // extern "C"
