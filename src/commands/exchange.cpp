// SPDX-License-Identifier: MIT
#include "commands.h"
#include "link/link.h"

namespace zolt {

ResultCode ExchangeCommand(InterfaceHandle handle, const std::uint8_t* payload,
                           std::uint32_t length, std::uint8_t* reply, std::uint32_t capacity) {
    if (SendCommand(handle, length, payload) != ZOLT_OK) return ZOLT_COMM_ERROR;
    std::uint32_t received = 0;
    if (ReceiveReply(handle, &received, reply, capacity) != ZOLT_OK) return ZOLT_COMM_ERROR;
    // An empty reply, or one the caller gave no room for, carries no status to
    // report; mapping whatever the buffer held before would invent one.
    if (received == 0) return ZOLT_DEVICE_ERROR;
    return MapStatusByte(reply[0]);
}

}  // namespace zolt
