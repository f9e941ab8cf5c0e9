// SPDX-License-Identifier: MIT
//
// What the driver's calls share: listing texts, opening a board, and finding
// the board of a handle.
#pragma once

#include <cstring>
#include <string>

#include "devices.h"
#include "driver/ft_driver.h"

namespace zolt::virtual_d2xx {

inline constexpr std::uint32_t kOpenBySerialNumber = 0x00000001u;
inline constexpr std::uint32_t kOpenByLocation = 0x00000004u;
inline constexpr std::uint32_t kListAll = 0x20000000u;
inline constexpr std::size_t kSerialSize = 16;

// The text a listing gives for a board: its serial number or its description.
inline std::string ListedText(const std::string& serial, FT_DWORD flags) {
    return (flags & kOpenBySerialNumber) != 0 ? serial : std::string(kDescription);
}

inline void CopyText(const std::string& text, void* buffer, std::size_t size) {
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    static_cast<char*>(buffer)[n] = '\0';
}

inline std::size_t ListedSize(FT_DWORD flags) {
    return (flags & kOpenBySerialNumber) != 0 ? kSerialSize : kDescriptionSize;
}

inline FT_STATUS OpenBoard(VirtualBoard* board, std::uintptr_t number, FT_HANDLE* handle) {
    if (board == nullptr) return FT_DEVICE_NOT_FOUND;
    const std::uintptr_t id = board->Open(number);
    if (id == 0) return FT_DEVICE_NOT_OPENED;
    *handle = HandleFromId(id);
    return FT_OK;
}

// Runs call on the board of an open handle.
template <typename Call>
FT_STATUS OnBoard(FT_HANDLE handle, Call call) {
    std::uintptr_t id = 0;
    VirtualBoard* board = BoardOf(handle, &id);
    return board != nullptr ? call(*board, id) : FT_INVALID_HANDLE;
}

}  // namespace zolt::virtual_d2xx
