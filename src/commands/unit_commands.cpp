// SPDX-License-Identifier: MIT
// The commands that carry no data from the host: line reset, standby, and the
// two data requests.
#include "commands.h"
#include "link/link.h"
#include "registry/registry.h"

using namespace zolt;

namespace {

// Handle, purge, unit selector, buffer: in this order, so that a command with a
// bad argument still clears stale input, and nothing is written before every
// argument has been checked.
ResultCode RunDataCommand(InterfaceHandle handle, UnitSelector unit, std::uint8_t unit0_code,
                          std::uint8_t* buffer, std::uint32_t size) {
    if (!IsRegisteredHandle(handle)) return ZOLT_INVALID_HANDLE;
    PurgeInput(handle);
    std::uint8_t code = 0;
    if (!UnitCommandCode(unit0_code, unit, &code)) return ZOLT_INVALID_PARAMETER;
    if (buffer == nullptr && size > 0) return ZOLT_INVALID_PARAMETER;
    return ExchangeCommand(handle, &code, 1, buffer, size);
}

}  // namespace

extern "C" ZOLT_API ResultCode ZOLT_CALL ZOLT_LineReset(InterfaceHandle handle) {
    if (!IsRegisteredHandle(handle)) return ZOLT_INVALID_HANDLE;
    PurgeInput(handle);
    const std::uint8_t code = kLineResetCode;
    return SendCommand(handle, 1, &code);
}

extern "C" ZOLT_API ResultCode ZOLT_CALL ZOLT_Standby(InterfaceHandle handle, UnitSelector unit) {
    std::uint8_t status = 0;
    return RunDataCommand(handle, unit, kStandbyCode, &status, 1);
}

extern "C" ZOLT_API ResultCode ZOLT_CALL ZOLT_GetAllData(InterfaceHandle handle, UnitSelector unit,
                                                         uint8_t* buffer, uint32_t size) {
    return RunDataCommand(handle, unit, kGetAllDataCode, buffer, size);
}

extern "C" ZOLT_API ResultCode ZOLT_CALL ZOLT_GetData(InterfaceHandle handle, UnitSelector unit,
                                                      uint8_t* buffer, uint32_t size) {
    return RunDataCommand(handle, unit, kGetDataCode, buffer, size);
}
