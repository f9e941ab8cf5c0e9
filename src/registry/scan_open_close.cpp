// SPDX-License-Identifier: MIT
//
// The exported calls that find, open and close boards.
#include <cstdint>

#include "board_description.h"
#include "driver/ft_driver.h"
#include "registry.h"

namespace zolt {

namespace {

FT_STATUS ListDescription(std::int32_t index, char (&description)[kDescriptionSize]) {
    // The driver takes the index by value in its pointer argument.
    void* by_value = reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
        static_cast<std::uintptr_t>(index));
    return FT_ListDevices(by_value, description, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION);
}

// The line settings of every board, applied in this order; the first failing call
// ends the open.
FT_STATUS ConfigureLine(FT_HANDLE handle) {
    FT_STATUS status = FT_ResetDevice(handle);
    if (status == FT_OK) status = FT_SetBaudRate(handle, 4800);
    if (status == FT_OK) {
        status = FT_SetDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_EVEN);
    }
    if (status == FT_OK) status = FT_SetFlowControl(handle, FT_FLOW_NONE, 0, 0);
    if (status == FT_OK) status = FT_SetDtr(handle);
    if (status == FT_OK) status = FT_SetRts(handle);
    if (status == FT_OK) status = FT_SetBreakOff(handle);
    if (status == FT_OK) status = FT_SetTimeouts(handle, 500, 500);
    return status;
}

}  // namespace

}  // namespace zolt

using namespace zolt;

extern "C" ZOLT_API ResultCode ZOLT_CALL ZOLT_ScanInterface(uint32_t* count) {
    if (count == nullptr) return ZOLT_INVALID_PARAMETER;
    if (FT_ListDevices(&DeviceCount, nullptr, FT_LIST_NUMBER_ONLY) != FT_OK) {
        return ZOLT_DEVICE_ERROR;
    }
    std::uint32_t boards = 0;
    for (std::int32_t i = 0; i < DeviceCount; ++i) {
        char description[kDescriptionSize] = {};
        if (ListDescription(i, description) != FT_OK) return ZOLT_DEVICE_ERROR;
        if (IsBoardDescription(description)) ++boards;
    }
    *count = boards;
    return ZOLT_OK;
}

extern "C" ZOLT_API ResultCode ZOLT_CALL ZOLT_OpenInterface(uint32_t index,
                                                            InterfaceHandle* handle) {
    if (handle == nullptr) return ZOLT_INVALID_PARAMETER;
    *handle = nullptr;
    if (DeviceCount < 1) return ZOLT_INVALID_PARAMETER;

    // Open boards keep their position, so that positions do not shift under a
    // host that opens boards one after another.
    const int limit = SearchLimit();
    std::uint32_t position = 0;
    int chosen = -1;
    for (int i = 0; i < limit; ++i) {
        if (InterfaceTable[i] != nullptr) {
            ++position;
            continue;
        }
        char description[kDescriptionSize] = {};
        const FT_STATUS status = ListDescription(i, description);
        if (status == FT_INVALID_HANDLE) continue;
        if (status != FT_OK) return ZOLT_DEVICE_ERROR;
        if (!IsBoardDescription(description)) continue;
        if (position == index) {
            chosen = i;
            break;
        }
        ++position;
    }
    if (chosen < 0) return ZOLT_INVALID_PARAMETER;

    FT_HANDLE opened = nullptr;
    if (FT_Open(chosen, &opened) != FT_OK || opened == nullptr) return ZOLT_DEVICE_ERROR;
    if (ConfigureLine(opened) != FT_OK) {
        ZOLT_CloseInterface(opened);
        return ZOLT_DEVICE_ERROR;
    }
    InterfaceTable[chosen] = opened;
    *handle = opened;
    return ZOLT_OK;
}

extern "C" ZOLT_API ResultCode ZOLT_CALL ZOLT_CloseInterface(InterfaceHandle handle) {
    // A null handle names no device; no driver needs to be asked about it.
    if (handle == nullptr) return ZOLT_INVALID_HANDLE;
    FT_ClrDtr(handle);
    FT_ClrRts(handle);
    const FT_STATUS status = FT_Close(handle);
    if (status == FT_INVALID_HANDLE) return ZOLT_INVALID_HANDLE;
    if (status != FT_OK) return ZOLT_DEVICE_ERROR;
    // Search every slot, not only those of the last scan: a slot hidden by a
    // smaller rescan must not keep a closed handle that a larger one revives.
    for (InterfaceHandle& slot : InterfaceTable) {
        if (slot == handle) {
            slot = nullptr;
            break;
        }
    }
    return ZOLT_OK;
}
