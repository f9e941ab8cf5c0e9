// SPDX-License-Identifier: MIT
//
// The driver's devices: the configured boards, made at the first driver call
// from the variable ZOLT_VIRTUAL_D2XX or, when it is unset, from the file
// zolt-virtual-d2xx.conf beside the driver; with neither, one well-behaved
// board. A configuration that cannot be used gives no devices, and says why
// on standard error.
#pragma once

#include <cstdint>
#include <string>

#include "driver/ft_driver.h"
#include "virtual_board.h"

namespace zolt::virtual_d2xx {

inline constexpr char kVariable[] = "ZOLT_VIRTUAL_D2XX";
inline constexpr char kConfigurationFile[] = "zolt-virtual-d2xx.conf";
inline constexpr char kDescription[] = "Vorlund Cash Device Bridge";

// Boards still on the bus, in the order configured.
std::uint32_t PresentCount();
// The present board at index among the present ones, with its serial number
// and its number (1 for the first board configured, which is also its
// location in listings); null past the end.
VirtualBoard* PresentBoard(std::uint32_t index, std::string* serial = nullptr,
                           std::uintptr_t* number = nullptr);
// The board a handle names (null for anything that is no handle of ours) and
// the handle's value.
VirtualBoard* BoardOf(FT_HANDLE handle, std::uintptr_t* id);
FT_HANDLE HandleFromId(std::uintptr_t id);

}  // namespace zolt::virtual_d2xx
