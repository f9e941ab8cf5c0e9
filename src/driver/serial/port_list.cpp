// SPDX-License-Identifier: MIT
// Device enumeration: the number-only and by-index listings, and the ports that
// tests and tools add.
#include "port_list.h"

#include <cstring>

#include "serial.h"

namespace zolt::serial {

namespace {

// Devices beyond this are not listed; the library's table has as many slots.
constexpr std::size_t kMaxPorts = 128;
constexpr std::size_t kMaxAddedPorts = 16;

struct Enumeration {
    PortInfo added[kMaxAddedPorts];
    std::size_t added_count;
    // Driver indexes refer to this list, so that a tty plugged in between a
    // count and an open does not move the device an index names.
    PortInfo listed[kMaxPorts];
    std::size_t listed_count;
    bool taken;
};

Enumeration enumeration;

void Take() {
    Enumeration& e = enumeration;
    std::memcpy(e.listed, e.added, e.added_count * sizeof(PortInfo));
    e.listed_count = e.added_count + ListUsbTtys("/sys", "/dev", e.listed + e.added_count,
                                                 kMaxPorts - e.added_count);
    e.taken = true;
}

bool CopyText(char* target, std::size_t size, const char* text) {
    const std::size_t length = std::strlen(text);
    if (length >= size) return false;
    std::memcpy(target, text, length + 1);
    return true;
}

}  // namespace

bool AddPort(const char* path, const char* description) {
    Enumeration& e = enumeration;
    if (path == nullptr || description == nullptr || e.added_count == kMaxAddedPorts) return false;
    PortInfo& info = e.added[e.added_count];
    if (!CopyText(info.path, sizeof info.path, path) ||
        !CopyText(info.description, sizeof info.description, description)) {
        return false;
    }
    ++e.added_count;
    return true;
}

void ClearPorts() {
    enumeration.added_count = 0;
}

const PortInfo* PortAt(std::uint32_t index) {
    if (!enumeration.taken) Take();
    return index < enumeration.listed_count ? &enumeration.listed[index] : nullptr;
}

const char* PortPath(std::uint32_t index) {
    const PortInfo* info = PortAt(index);
    return info != nullptr ? info->path : nullptr;
}

}  // namespace zolt::serial

using namespace zolt::serial;

extern "C" FT_STATUS FT_CALL FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
    if (flags == FT_LIST_NUMBER_ONLY) {
        if (arg1 == nullptr) return FT_INVALID_PARAMETER;
        Take();
        const auto count = static_cast<FT_DWORD>(enumeration.listed_count);
        std::memcpy(arg1, &count, sizeof count);
        return FT_OK;
    }
    if (flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION)) {
        // The index travels by value in the pointer argument.
        const auto index = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arg1));
        const PortInfo* info = PortAt(index);
        if (info == nullptr) return FT_DEVICE_NOT_FOUND;
        if (arg2 == nullptr) return FT_INVALID_PARAMETER;
        // The description always fits the caller's 64 bytes, NUL included.
        std::memcpy(arg2, info->description, std::strlen(info->description) + 1);
        return FT_OK;
    }
    return FT_INVALID_PARAMETER;
}
