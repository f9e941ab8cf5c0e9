// SPDX-License-Identifier: MIT
//
// The driver calls the zolt library makes, answered by the virtual boards.
#include <string>

#include "call_helpers.h"

using namespace zolt::virtual_d2xx;

extern "C" {

// The flags are tested in a fixed order: a count request wins over listing by index, and listing
// by index wins over listing all. What arg1 and arg2 mean depends on which test matches first.
FT_STATUS FT_CALL FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
    if ((flags & FT_LIST_NUMBER_ONLY) != 0) {
        // The count request writes only the number of present boards to arg1 and ignores arg2.
        if (arg1 == nullptr) return FT_INVALID_PARAMETER;
        *static_cast<FT_DWORD*>(arg1) = PresentCount();
        return FT_OK;
    }
    if ((flags & FT_LIST_BY_INDEX) != 0) {
        // The index comes by value in the pointer argument.
        const auto index = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arg1));
        if (arg2 == nullptr) return FT_INVALID_PARAMETER;
        std::string serial;
        std::uintptr_t number = 0;
        // The index counts only boards still present, so it is not the board's number. If board 1
        // has been unplugged, index 0 yields board 2 with number 2, and an index past the present
        // boards gives FT_DEVICE_NOT_FOUND.
        if (PresentBoard(index, &serial, &number) == nullptr) return FT_DEVICE_NOT_FOUND;
        // With the location flag, the board's number is written as a DWORD. Otherwise its text is
        // written, in a size the flags choose.
        if ((flags & kOpenByLocation) != 0) {
            *static_cast<FT_DWORD*>(arg2) = static_cast<FT_DWORD>(number);
        } else {
            CopyText(ListedText(serial, flags), arg2, ListedSize(flags));
        }
        return FT_OK;
    }
    if ((flags & kListAll) != 0) {
        if (arg1 == nullptr || arg2 == nullptr) return FT_INVALID_PARAMETER;
        FT_DWORD count = 0;
        std::string serial;
        std::uintptr_t number = 0;
        if ((flags & kOpenByLocation) != 0) {
            // arg1: an array of a location for every board present.
            auto* locations = static_cast<FT_DWORD*>(arg1);
            // No size comes with the array, so the caller must give room for one entry for each
            // present board.
            while (PresentBoard(count, nullptr, &number) != nullptr)
                locations[count++] = static_cast<FT_DWORD>(number);
            *static_cast<FT_DWORD*>(arg2) = count;
            return FT_OK;
        }
        // arg1: a null-ended array of buffers, arg2: the count.
        auto** buffers = static_cast<char**>(arg1);
        while (PresentBoard(count, &serial) != nullptr) {
            // A null buffer ends the listing early. With three boards and buffers {a, b, null},
            // arg2 receives 2.
            if (buffers[count] == nullptr) break;
            CopyText(ListedText(serial, flags), buffers[count], ListedSize(flags));
            ++count;
        }
        *static_cast<FT_DWORD*>(arg2) = count;
        return FT_OK;
    }
    // None of the three flags was set.
    return FT_INVALID_PARAMETER;
}

FT_STATUS FT_CALL FT_Open(int index, FT_HANDLE* handle) {
    // The handle is cleared before anything else, so every failure after this point leaves it
    // null.
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    *handle = nullptr;
    // A negative index is refused before the cast to unsigned.
    if (index < 0) return FT_DEVICE_NOT_FOUND;
    std::uintptr_t number = 0;
    VirtualBoard* board = PresentBoard(static_cast<std::uint32_t>(index), nullptr, &number);
    return OpenBoard(board, number, handle);
}

FT_STATUS FT_CALL FT_Close(FT_HANDLE handle) {
    return OnBoard(handle, [](VirtualBoard& board, std::uintptr_t id) {
        // Close returns true for the current opening and for a handle left over from before a
        // replug. Any other value gives FT_INVALID_HANDLE.
        return board.Close(id) ? FT_OK : FT_INVALID_HANDLE;
    });
}

FT_STATUS FT_CALL FT_ResetDevice(FT_HANDLE handle) {
    return OnBoard(
        handle, [](VirtualBoard& board, std::uintptr_t id) { return board.Purge(id, true, true); });
}

// The line's settings change nothing on a virtual line: the board always
// plays at 4800 baud, 8E1.
FT_STATUS FT_CALL FT_SetBaudRate(FT_HANDLE handle, FT_DWORD /*baud*/) {
    // Check still validates the handle, so these settings fail on a closed, unknown or unplugged
    // handle.
    return OnBoard(handle, [](VirtualBoard& board, std::uintptr_t id) { return board.Check(id); });
}

FT_STATUS FT_CALL FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t /*word_length*/,
                                            std::uint8_t /*stop_bits*/, std::uint8_t /*parity*/) {
    return OnBoard(handle, [](VirtualBoard& board, std::uintptr_t id) { return board.Check(id); });
}

FT_STATUS FT_CALL FT_SetFlowControl(FT_HANDLE handle, std::uint16_t /*mode*/, std::uint8_t /*xon*/,
                                    std::uint8_t /*xoff*/) {
    return OnBoard(handle, [](VirtualBoard& board, std::uintptr_t id) { return board.Check(id); });
}

FT_STATUS FT_CALL FT_SetDtr(FT_HANDLE handle) {
    return OnBoard(handle, [](VirtualBoard& board, std::uintptr_t id) { return board.Check(id); });
}

FT_STATUS FT_CALL FT_ClrDtr(FT_HANDLE handle) {
    return OnBoard(handle, [](VirtualBoard& board, std::uintptr_t id) { return board.Check(id); });
}

FT_STATUS FT_CALL FT_SetRts(FT_HANDLE handle) {
    return OnBoard(handle, [](VirtualBoard& board, std::uintptr_t id) { return board.Check(id); });
}

FT_STATUS FT_CALL FT_ClrRts(FT_HANDLE handle) {
    return OnBoard(handle, [](VirtualBoard& board, std::uintptr_t id) { return board.Check(id); });
}

FT_STATUS FT_CALL FT_SetBreakOff(FT_HANDLE handle) {
    return OnBoard(handle, [](VirtualBoard& board, std::uintptr_t id) { return board.Check(id); });
}

// Only the read timeout is kept. A read timeout of 0 makes FT_Read wait until all the bytes it
// asked for have come.
FT_STATUS FT_CALL FT_SetTimeouts(FT_HANDLE handle, FT_DWORD read_ms, FT_DWORD write_ms) {
    return OnBoard(handle, [&](VirtualBoard& board, std::uintptr_t id) {
        return board.SetTimeouts(id, read_ms, write_ms);
    });
}

FT_STATUS FT_CALL FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* written) {
    // buffer may be null only when count is 0, and written is always required.
    if (written == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    return OnBoard(handle, [&](VirtualBoard& board, std::uintptr_t id) {
        return board.Write(id, static_cast<const std::uint8_t*>(buffer), count, written);
    });
}

FT_STATUS FT_CALL FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* returned) {
    // buffer may be null only when count is 0, and returned is always required.
    if (returned == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    return OnBoard(handle, [&](VirtualBoard& board, std::uintptr_t id) {
        return board.Read(id, static_cast<std::uint8_t*>(buffer), count, returned);
    });
}

FT_STATUS FT_CALL FT_GetStatus(FT_HANDLE handle, FT_DWORD* rx_queue, FT_DWORD* tx_queue,
                               FT_DWORD* event_status) {
    // All three outputs are required, even though the event status is always 0.
    if (rx_queue == nullptr || tx_queue == nullptr || event_status == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    *event_status = 0;
    return OnBoard(handle, [&](VirtualBoard& board, std::uintptr_t id) {
        // Passing rest as true means a tight polling loop of status calls sleeps up to 1 ms
        // between calls.
        return board.GetStatus(id, rx_queue, tx_queue, true);
    });
}

}  // extern "C"
