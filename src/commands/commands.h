// SPDX-License-Identifier: MIT
// What the exported board commands share.
#pragma once

#include <cstdint>

#include "zolt.h"

namespace zolt {

// Unit-0 command codes; a unit-1 code is the unit-0 code plus kUnitCodeStep.
inline constexpr std::uint8_t kLineResetCode = 0xFF;
inline constexpr std::uint8_t kStandbyCode = 0x58;
inline constexpr std::uint8_t kGetAllDataCode = 0x59;
inline constexpr std::uint8_t kGetDataCode = 0x5A;
inline constexpr std::uint8_t kPutDataCode = 0x5B;
inline constexpr std::uint8_t kUnitCodeStep = 8;

// The command code for a unit, or false for a unit other than 0 and 1.
bool UnitCommandCode(std::uint8_t unit0_code, UnitSelector unit, std::uint8_t* code);

// Result of a board's status byte: ZOLT_STATUS_11 to ZOLT_STATUS_FF, or
// ZOLT_DEVICE_ERROR for a byte outside the known set.
ResultCode MapStatusByte(std::uint8_t status);

// Sends the payload, receives the reply into reply (at most capacity bytes) and
// maps its status byte. ZOLT_COMM_ERROR when either stage fails; ZOLT_DEVICE_ERROR
// when the accepted reply stored no status byte.
ResultCode ExchangeCommand(InterfaceHandle handle, const std::uint8_t* payload,
                           std::uint32_t length, std::uint8_t* reply, std::uint32_t capacity);

}  // namespace zolt
