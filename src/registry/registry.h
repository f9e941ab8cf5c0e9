// SPDX-License-Identifier: MIT
// The process-wide table of open boards, shared by the exported functions.
#pragma once

#include <cstdint>

#include "zolt.h"

namespace zolt {

inline constexpr int kMaxInterfaces = 128;

// Slot i holds the handle of the device at driver index i while the library has it
// open and configured; null otherwise.
extern InterfaceHandle InterfaceTable[kMaxInterfaces];

// Number of driver devices (boards or not) reported by the last scan. It bounds
// every loop over device indexes and every search of the table for commands.
extern std::int32_t DeviceCount;

// Device indexes the table can hold a slot for under the last scan: the
// table's visible slots. Devices beyond are never opened.
int SearchLimit();

// Clears the table and the device count; run once when the library is loaded.
void ClearRegistry();

// True when handle is not null and stands in one of the table's visible slots.
bool IsRegisteredHandle(InterfaceHandle handle);

}  // namespace zolt
