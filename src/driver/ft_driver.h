// SPDX-License-Identifier: MIT
// The USB-serial driver calls the library makes, declared in the driver's own ABI.
//
// Exactly one back-end defines these functions in each product: the simulated
// bridge (tests), the Linux serial back-end, or the D2XX binding. The registry,
// the link and the commands call only what is declared here.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define FT_CALL __stdcall
#else
#define FT_CALL
#endif

using FT_STATUS = std::uint32_t;
using FT_HANDLE = void*;
using FT_DWORD = std::uint32_t;

// Only FT_OK and FT_INVALID_HANDLE are told apart by the core; the rest are
// failures, named here so back-ends report something meaningful.
inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INSUFFICIENT_RESOURCES = 5;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
inline constexpr FT_STATUS FT_OTHER_ERROR = 18;

inline constexpr std::uint32_t FT_LIST_NUMBER_ONLY = 0x80000000u;
inline constexpr std::uint32_t FT_LIST_BY_INDEX = 0x40000000u;
inline constexpr std::uint32_t FT_OPEN_BY_DESCRIPTION = 0x00000002u;

inline constexpr std::uint8_t FT_BITS_8 = 8;
inline constexpr std::uint8_t FT_STOP_BITS_1 = 0;
inline constexpr std::uint8_t FT_PARITY_EVEN = 2;
inline constexpr std::uint16_t FT_FLOW_NONE = 0;

// The description buffer of a by-index listing: the driver writes at most this
// many bytes, NUL included.
inline constexpr std::uint32_t kDescriptionSize = 64;

extern "C" {
// Number-only mode: arg1 points to a 32-bit count, arg2 is null.
// By-index mode: arg1 carries the device index by value, arg2 is the 64-byte
// description buffer.
FT_STATUS FT_CALL FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags);
FT_STATUS FT_CALL FT_Open(int index, FT_HANDLE* handle);
FT_STATUS FT_CALL FT_Close(FT_HANDLE handle);
FT_STATUS FT_CALL FT_ResetDevice(FT_HANDLE handle);
FT_STATUS FT_CALL FT_SetBaudRate(FT_HANDLE handle, FT_DWORD baud);
FT_STATUS FT_CALL FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t word_length,
                                            std::uint8_t stop_bits, std::uint8_t parity);
FT_STATUS FT_CALL FT_SetFlowControl(FT_HANDLE handle, std::uint16_t mode, std::uint8_t xon,
                                    std::uint8_t xoff);
FT_STATUS FT_CALL FT_SetDtr(FT_HANDLE handle);
FT_STATUS FT_CALL FT_ClrDtr(FT_HANDLE handle);
FT_STATUS FT_CALL FT_SetRts(FT_HANDLE handle);
FT_STATUS FT_CALL FT_ClrRts(FT_HANDLE handle);
FT_STATUS FT_CALL FT_SetBreakOff(FT_HANDLE handle);
FT_STATUS FT_CALL FT_SetTimeouts(FT_HANDLE handle, FT_DWORD read_ms, FT_DWORD write_ms);
FT_STATUS FT_CALL FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* written);
FT_STATUS FT_CALL FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* returned);
FT_STATUS FT_CALL FT_GetStatus(FT_HANDLE handle, FT_DWORD* rx_queue, FT_DWORD* tx_queue,
                               FT_DWORD* event_status);
}
