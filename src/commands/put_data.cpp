// SPDX-License-Identifier: MIT
// Sending a checked data record to a unit.
#include "commands.h"
#include "link/link.h"
#include "registry/registry.h"

using namespace zolt;

namespace {

// Command code, count, up to 255 data bytes, check byte.
constexpr std::uint32_t kPutPayloadCapacity = 258;

// Copies the record behind the command code and checks it: count and data bytes
// folded by exclusive-or must equal the record's check byte. Returns the payload
// length, or 0 for a wrong check byte.
std::uint32_t BuildPutPayload(std::uint8_t code, const std::uint8_t* record,
                              std::uint8_t (&payload)[kPutPayloadCapacity]) {
    const std::uint8_t count = record[0];
    payload[0] = code;
    payload[1] = count;
    std::uint8_t check = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        payload[2 + i] = record[1 + i];
        check ^= record[1 + i];
    }
    const std::uint8_t supplied = record[1 + count];
    payload[2 + count] = supplied;
    return check == supplied ? count + 3u : 0u;
}

}  // namespace

extern "C" ZOLT_API ResultCode ZOLT_CALL ZOLT_PutData(InterfaceHandle handle, UnitSelector unit,
                                                      const uint8_t* record) {
    if (!IsRegisteredHandle(handle)) return ZOLT_INVALID_HANDLE;
    PurgeInput(handle);
    std::uint8_t code = 0;
    if (!UnitCommandCode(kPutDataCode, unit, &code)) return ZOLT_INVALID_PARAMETER;
    if (record == nullptr) return ZOLT_INVALID_PARAMETER;
    std::uint8_t payload[kPutPayloadCapacity];
    const std::uint32_t length = BuildPutPayload(code, record, payload);
    if (length == 0) return ZOLT_INVALID_PARAMETER;
    std::uint8_t status = 0;
    return ExchangeCommand(handle, payload, length, &status, 1);
}
