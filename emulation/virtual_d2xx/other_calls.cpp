// SPDX-License-Identifier: MIT
//
// Driver calls the zolt library does not make, for other host programs: the
// cheap ones are answered, the rest fail with FT_NOT_SUPPORTED (never a
// crash). Each keeps the driver's argument list, which matters on 32-bit
// Windows, where the called function takes its arguments off the stack.
#include <string>

#include "call_helpers.h"

namespace {

using Byte = std::uint8_t;
using Word = std::uint16_t;
using Dword = FT_DWORD;
using Handle = FT_HANDLE;

// Every call below that is not answered returns this status.
constexpr FT_STATUS kNotSupported = 17;
// Bits of FT_Purge's mask. A mask of 3 asks for both directions.
constexpr Dword kPurgeRx = 1;
constexpr Dword kPurgeTx = 2;
// The flag FT_GetDeviceInfoDetail reports for a board that has a current opening.
constexpr Dword kOpenedFlag = 1;
// A USB serial bridge of the common kind, as the device's type and ids.
constexpr Dword kDeviceType = 5;
constexpr Dword kDeviceId = 0x04036001u;
constexpr Dword kLibraryVersion = 0x00010000u;

}  // namespace

using namespace zolt::virtual_d2xx;

extern "C" {

// what is a serial number or a description (a string), or a location (a
// number carried by value): the flags say which before anything is read.
FT_STATUS FT_CALL FT_OpenEx(void* what, Dword flags, Handle* handle) {
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    *handle = nullptr;
    std::string serial;
    std::uintptr_t number = 0;
    // The location is the board's number, carried in the pointer. Only present boards are
    // searched, so the location of an unplugged board gives FT_DEVICE_NOT_FOUND.
    if ((flags & kOpenByLocation) != 0) {
        const auto location = reinterpret_cast<std::uintptr_t>(what);
        // The loop condition takes the next present board and stops at the first null.
        for (std::uint32_t i = 0; VirtualBoard* board = PresentBoard(i, nullptr, &number); ++i) {
            if (number == location) return OpenBoard(board, number, handle);
        }
        return FT_DEVICE_NOT_FOUND;
    }
    // A serial-number or description flag is required, together with a non-null string. The
    // location case is handled above, before what is checked for null.
    if ((flags & (kOpenBySerialNumber | FT_OPEN_BY_DESCRIPTION)) == 0 || what == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    const std::string wanted(static_cast<const char*>(what));
    // Each present board's text is built from the same flags and compared whole and exactly. The
    // first board that matches is opened.
    for (std::uint32_t i = 0; VirtualBoard* board = PresentBoard(i, &serial, &number); ++i) {
        if (ListedText(serial, flags) == wanted) return OpenBoard(board, number, handle);
    }
    return FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_CALL FT_CreateDeviceInfoList(Dword* count) {
    if (count == nullptr) return FT_INVALID_PARAMETER;
    *count = PresentCount();
    return FT_OK;
}

// Every output pointer may be null. The handle output is always null, even for an open board.
FT_STATUS FT_CALL FT_GetDeviceInfoDetail(Dword index, Dword* flags, Dword* type, Dword* id,
                                         Dword* location, void* serial_number, void* description,
                                         Handle* handle) {
    std::string serial;
    std::uintptr_t number = 0;
    VirtualBoard* board = PresentBoard(index, &serial, &number);
    if (board == nullptr) return FT_DEVICE_NOT_FOUND;
    // IsOpen also plugs the board in again if its time has come, so a handle from before the
    // replug no longer counts as open.
    if (flags != nullptr) *flags = board->IsOpen() ? kOpenedFlag : 0;
    if (type != nullptr) *type = kDeviceType;
    if (id != nullptr) *id = kDeviceId;
    if (location != nullptr) *location = static_cast<Dword>(number);
    // The texts are copied at the fixed sizes kSerialSize and kDescriptionSize, so the buffers
    // must hold that many bytes.
    if (serial_number != nullptr) CopyText(serial, serial_number, kSerialSize);
    if (description != nullptr) CopyText(kDescription, description, kDescriptionSize);
    if (handle != nullptr) *handle = nullptr;
    return FT_OK;
}

FT_STATUS FT_CALL FT_Purge(Handle handle, Dword mask) {
    return OnBoard(handle, [&](VirtualBoard& board, std::uintptr_t id) {
        // The output bit is passed along, but Purge does nothing with it.
        return board.Purge(id, (mask & kPurgeRx) != 0, (mask & kPurgeTx) != 0);
    });
}

FT_STATUS FT_CALL FT_GetQueueStatus(Handle handle, Dword* rx_queue) {
    if (rx_queue == nullptr) return FT_INVALID_PARAMETER;
    Dword tx_queue = 0;
    return OnBoard(handle, [&](VirtualBoard& board, std::uintptr_t id) {
        // The send-queue count is read into a local and dropped. With rest set, polling this call
        // sleeps just as FT_GetStatus does.
        return board.GetStatus(id, rx_queue, &tx_queue, true);
    });
}

FT_STATUS FT_CALL FT_SetBreakOn(Handle handle) {
    // Like the line settings, a break is accepted and only the handle is validated.
    return OnBoard(handle, [](VirtualBoard& board, std::uintptr_t id) { return board.Check(id); });
}

FT_STATUS FT_CALL FT_GetLibraryVersion(Dword* version) {
    if (version == nullptr) return FT_INVALID_PARAMETER;
    *version = kLibraryVersion;
    return FT_OK;
}

// The set of boards is fixed, and presence is worked out again on each call, so there is nothing
// to rescan.
FT_STATUS FT_CALL FT_Rescan() {
    return FT_OK;
}

FT_STATUS FT_CALL FT_GetDeviceInfoList(void*, Dword*) {
    // These calls return kNotSupported without reading any argument, but keep the driver's
    // argument lists.
    return kNotSupported;
}
FT_STATUS FT_CALL FT_GetDeviceInfo(Handle, Dword*, Dword*, char*, char*, void*) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_GetDriverVersion(Handle, Dword*) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_GetComPortNumber(Handle, long*) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_SetChars(Handle, Byte, Byte, Byte, Byte) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_SetDivisor(Handle, Word) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_GetModemStatus(Handle, Dword*) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_SetLatencyTimer(Handle, Byte) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_GetLatencyTimer(Handle, Byte*) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_SetBitMode(Handle, Byte, Byte) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_GetBitMode(Handle, Byte*) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_SetUSBParameters(Handle, Dword, Dword) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_SetEventNotification(Handle, Dword, void*) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_GetEventStatus(Handle, Dword*) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_SetWaitMask(Handle, Dword) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_WaitOnMask(Handle, Dword*) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_SetResetPipeRetryCount(Handle, Dword) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_SetDeadmanTimeout(Handle, Dword) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_StopInTask(Handle) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_RestartInTask(Handle) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_ResetPort(Handle) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_CyclePort(Handle) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_Reload(Word, Word) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_ReadEE(Handle, Dword, Word*) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_WriteEE(Handle, Dword, Word) {
    return kNotSupported;
}
FT_STATUS FT_CALL FT_EraseEE(Handle) {
    return kNotSupported;
}

}  // extern "C"
