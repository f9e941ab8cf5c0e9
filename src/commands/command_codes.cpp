// SPDX-License-Identifier: MIT
//
// A command's code for the unit it addresses.
#include "commands/command_codes.h"

namespace zolt {

bool UnitCommandCode(std::uint8_t unit0_code, UnitSelector unit, std::uint8_t* code) {
    if (unit == ZOLT_UNIT_0) {
        *code = unit0_code;
    } else if (unit == ZOLT_UNIT_1) {
        *code = static_cast<std::uint8_t>(unit0_code + kUnitCodeStep);
    } else {
        return false;
    }
    return true;
}

}  // namespace zolt
