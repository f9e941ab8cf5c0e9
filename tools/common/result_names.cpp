// SPDX-License-Identifier: MIT
#include "result_names.h"

namespace zolt::tools {

const char* ResultName(ResultCode result) {
    switch (result) {
        case ZOLT_OK:
            return "ZOLT_OK";
        case ZOLT_INVALID_HANDLE:
            return "ZOLT_INVALID_HANDLE";
        case ZOLT_COMM_ERROR:
            return "ZOLT_COMM_ERROR";
        case ZOLT_INVALID_PARAMETER:
            return "ZOLT_INVALID_PARAMETER";
        case ZOLT_DEVICE_ERROR:
            return "ZOLT_DEVICE_ERROR";
        case ZOLT_STATUS_11:
            return "ZOLT_STATUS_11";
        case ZOLT_STATUS_22:
            return "ZOLT_STATUS_22";
        case ZOLT_STATUS_33:
            return "ZOLT_STATUS_33";
        case ZOLT_STATUS_44:
            return "ZOLT_STATUS_44";
        case ZOLT_STATUS_EE:
            return "ZOLT_STATUS_EE";
        case ZOLT_STATUS_FF:
            return "ZOLT_STATUS_FF";
        // Any value without a name in this list reaches here.
        default:
            return "unknown result";
    }
}

bool IsSuccessOrBoardStatus(ResultCode result) {
    // A range test: every value from ZOLT_STATUS_11 to ZOLT_STATUS_FF passes. It relies on the
    // board statuses filling that span with no other code among them.
    return result == ZOLT_OK || (result >= ZOLT_STATUS_11 && result <= ZOLT_STATUS_FF);
}

}  // namespace zolt::tools
