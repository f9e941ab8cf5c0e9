// SPDX-License-Identifier: MIT
//
// The command codes of the board's link: the first payload byte of a command
// frame. The board's side reads them too.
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

}  // namespace zolt
