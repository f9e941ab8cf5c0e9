// SPDX-License-Identifier: MIT
// What the exported board commands share.
#pragma once

#include <cstdint>

#include "commands/command_codes.h"
#include "zolt.h"

namespace zolt {

// Result of a board's status byte: ZOLT_STATUS_11 to ZOLT_STATUS_FF, or
// ZOLT_DEVICE_ERROR for a byte outside the known set.
ResultCode MapStatusByte(std::uint8_t status);

// Sends the payload, receives the reply into reply (at most capacity bytes) and
// maps its status byte. ZOLT_COMM_ERROR when either stage fails; ZOLT_DEVICE_ERROR
// when the accepted reply stored no status byte.
ResultCode ExchangeCommand(InterfaceHandle handle, const std::uint8_t* payload,
                           std::uint32_t length, std::uint8_t* reply, std::uint32_t capacity);

}  // namespace zolt
