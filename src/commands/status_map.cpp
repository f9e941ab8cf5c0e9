// SPDX-License-Identifier: MIT
// The board's status byte as the result code a command returns.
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

}  // namespace zolt
