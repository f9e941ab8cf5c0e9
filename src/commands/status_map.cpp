// SPDX-License-Identifier: MIT
#include "commands.h"

namespace zolt {

ResultCode MapStatusByte(std::uint8_t status) {
    switch (status) {
        case 0x11:
            return ZOLT_STATUS_11;
        case 0x22:
            return ZOLT_STATUS_22;
        case 0x33:
            return ZOLT_STATUS_33;
        case 0x44:
            return ZOLT_STATUS_44;
        case 0xEE:
            return ZOLT_STATUS_EE;
        case 0xFF:
            return ZOLT_STATUS_FF;
        default:
            return ZOLT_DEVICE_ERROR;
    }
}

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
