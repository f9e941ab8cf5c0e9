// SPDX-License-Identifier: MIT
// Device enumeration: the number-only and by-index listings, the ports that
// tests and tools add, and the indexes that open ports keep.
#include "port_list.h"

#include <cstring>

#include "open_ports.h"
#include "serial.h"

namespace zolt::serial {

namespace {

// Devices beyond this are not listed; the library's table has as many slots.
constexpr std::size_t kMaxPorts = 128;
constexpr std::size_t kMaxAddedPorts = 16;
static_assert(kMaxOpenPorts <= static_cast<int>(kMaxPorts),
              "every open port keeps an index of the listing");

struct Enumeration {
    PortInfo added[kMaxAddedPorts];
    std::size_t added_count;
    // Driver indexes refer to this list, so that a tty plugged in between a
    // count and an open does not move the device an index names.
    PortInfo listed[kMaxPorts];
    std::size_t listed_count;
    bool taken;
    // The USB serial ttys of sysfs in their order, while a listing is taken.
    PortInfo found[kMaxPorts];
    char sysfs[kPathSize];
    char dev[kPathSize];
};

Enumeration enumeration = {{}, 0, {}, 0, false, {}, "/sys", "/dev"};

bool CopyText(char* target, std::size_t size, const char* text) {
    const std::size_t length = std::strlen(text);
    if (length >= size) return false;
    std::memcpy(target, text, length + 1);
    return true;
}

// Fills e.listed: first the open ports at their own indexes, then every other
// device, added ports and sysfs ttys in order, at the lowest index still free.
// Each open port stands for one device of the candidates that is the same.
void Take() {
    Enumeration& e = enumeration;
    const std::size_t found = ListUsbTtys(e.sysfs, e.dev, e.found, kMaxPorts);
    bool pinned[kMaxPorts] = {};
    bool matched[kMaxOpenPorts] = {};
    e.listed_count = 0;
    const OpenPort* open = OpenPorts();
    for (int i = 0; i < kMaxOpenPorts; ++i) {
        if (open[i].handle == nullptr || open[i].index >= kMaxPorts) continue;
        e.listed[open[i].index] = open[i].device;
        pinned[open[i].index] = true;
        if (open[i].index >= e.listed_count) e.listed_count = open[i].index + 1;
    }
    std::size_t next = 0;  // the lowest index that may be free
    const auto place = [&](const PortInfo& candidate) {
        for (int i = 0; i < kMaxOpenPorts; ++i) {
            if (open[i].handle != nullptr && !matched[i] && SameDevice(open[i].device, candidate)) {
                matched[i] = true;
                return;
            }
        }
        while (next < kMaxPorts && pinned[next])
            ++next;
        if (next == kMaxPorts) return;
        e.listed[next++] = candidate;
        if (next > e.listed_count) e.listed_count = next;
    };
    for (std::size_t i = 0; i < e.added_count; ++i)
        place(e.added[i]);
    for (std::size_t i = 0; i < found; ++i)
        place(e.found[i]);
    // The placeholders: indexes below an open port's that no device took.
    for (std::size_t i = next; i < e.listed_count; ++i) {
        if (!pinned[i]) e.listed[i] = PortInfo{};
    }
    e.taken = true;
}

}  // namespace

bool SameDevice(const PortInfo& a, const PortInfo& b) {
    return std::strcmp(a.path, b.path) == 0 && std::strcmp(a.usb_path, b.usb_path) == 0 &&
           a.interface == b.interface && a.device_number == b.device_number;
}

bool StillPresent(const PortInfo& info) {
    if (info.usb_path[0] == '\0') return true;  // an added port: its path is all there is
    const char* slash = std::strrchr(info.path, '/');
    PortInfo now{};
    return slash != nullptr &&
           DescribeUsbTty(enumeration.sysfs, enumeration.dev, slash + 1, &now) &&
           SameDevice(info, now);
}

bool AddPort(const char* path, const char* description) {
    Enumeration& e = enumeration;
    if (path == nullptr || description == nullptr || e.added_count == kMaxAddedPorts) return false;
    PortInfo& info = e.added[e.added_count];
    info = PortInfo{};
    info.interface = -1;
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

bool SetSystemRoots(const char* sysfs, const char* dev) {
    char new_sysfs[kPathSize];
    char new_dev[kPathSize];
    if (!CopyText(new_sysfs, sizeof new_sysfs, sysfs != nullptr ? sysfs : "/sys") ||
        !CopyText(new_dev, sizeof new_dev, dev != nullptr ? dev : "/dev")) {
        return false;
    }
    std::memcpy(enumeration.sysfs, new_sysfs, sizeof new_sysfs);
    std::memcpy(enumeration.dev, new_dev, sizeof new_dev);
    return true;
}

const PortInfo* PortAt(std::uint32_t index) {
    if (!enumeration.taken) Take();
    return index < enumeration.listed_count ? &enumeration.listed[index] : nullptr;
}

const PortInfo* ListedPort(std::uint32_t index) {
    return PortAt(index);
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
