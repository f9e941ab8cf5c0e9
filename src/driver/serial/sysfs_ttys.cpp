// SPDX-License-Identifier: MIT
// The USB serial ttys of the system, from sysfs: /sys/class/tty/NAME/device
// leads into the device tree, and the nearest USB device above it carries the
// product string, the serial number and the device number, and names the
// device's place on the USB tree; the directory just below it is the
// interface, with its number and driver.
#include "sysfs_ttys.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zolt::serial {

namespace {

// How far above a tty's device its USB device may sit (usb-serial port,
// interface, device: three levels; a hub adds none).
constexpr int kMaxLevelsUp = 8;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool Exists(const char* dir, const char* name) {
    char path[PATH_MAX];
    if (std::snprintf(path, sizeof path, "%s/%s", dir, name) >= static_cast<int>(sizeof path)) {
        return false;
    }
    return access(path, F_OK) == 0;
}

// Finds the USB device (the directory with an idVendor file) at or above dir,
// without leaving the device tree under bound; shortens dir to it and copies
// the name of the directory below it on the way (the interface) to child.
bool ClimbToUsbDevice(char* dir, const char* bound, char (&child)[PATH_MAX]) {
    const std::size_t bound_length = std::strlen(bound);
    child[0] = '\0';
    for (int level = 0; level <= kMaxLevelsUp; ++level) {
        if (std::strncmp(dir, bound, bound_length) != 0 || dir[bound_length] != '/') return false;
        if (Exists(dir, "idVendor")) return true;
        char* slash = std::strrchr(dir, '/');
        if (slash == nullptr) return false;
        std::memcpy(child, slash + 1, std::strlen(slash + 1) + 1);
        *slash = '\0';
    }
    return false;
}

// The first line of a small sysfs file under dir, without its newline, in a
// buffer of size bytes; empty when the file is missing or unreadable.
void ReadAttribute(const char* dir, const char* name, char* text, std::size_t size) {
    text[0] = '\0';
    char path[PATH_MAX];
    if (std::snprintf(path, sizeof path, "%s/%s", dir, name) >= static_cast<int>(sizeof path)) {
        return;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t n = 0;
    do {
        n = read(fd, text, size - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return;
    std::size_t length = static_cast<std::size_t>(n);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\0'))
        --length;
    text[length] = '\0';
}

// The name a sysfs link points at: "ftdi_sio" for .../drivers/ftdi_sio; empty
// without the link.
void ReadLinkName(const char* dir, const char* name, char* text, std::size_t size) {
    text[0] = '\0';
    char path[PATH_MAX];
    char target[PATH_MAX];
    if (std::snprintf(path, sizeof path, "%s/%s", dir, name) >= static_cast<int>(sizeof path)) {
        return;
    }
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0) return;
    target[n] = '\0';
    const char* last = std::strrchr(target, '/');
    last = last != nullptr ? last + 1 : target;
    const std::size_t length = std::strlen(last);
    if (length >= size) return;
    std::memcpy(text, last, length + 1);
}

// The interface number of an interface's sysfs name, "1-3.5:1.0": the number
// after the configuration's; -1 when the name has none.
int InterfaceNumber(const char* name) {
    const char* colon = std::strchr(name, ':');
    const char* dot = colon != nullptr ? std::strchr(colon, '.') : nullptr;
    if (dot == nullptr || !IsDigit(dot[1])) return -1;
    return static_cast<int>(std::strtol(dot + 1, nullptr, 10));
}

const char* TtyName(const PortInfo& info) {
    const char* slash = std::strrchr(info.path, '/');
    return slash != nullptr ? slash + 1 : info.path;
}

// Keeps out sorted and at most capacity long: the first in order win.
std::size_t InsertSorted(PortInfo* out, std::size_t count, std::size_t capacity,
                         const PortInfo& info) {
    std::size_t at = count;
    while (at > 0 && PlaceOrder(info, out[at - 1]) < 0)
        --at;
    if (at >= capacity) return count;
    const std::size_t kept = count < capacity ? count : capacity - 1;
    std::memmove(out + at + 1, out + at, (kept - at) * sizeof(PortInfo));
    out[at] = info;
    return kept + 1;
}

// The tree's class and devices directories under the real path of sysfs_root.
bool TreeDirectories(const char* sysfs_root, char (&class_dir)[PATH_MAX],
                     char (&devices_bound)[PATH_MAX]) {
    char root[PATH_MAX];
    if (realpath(sysfs_root, root) == nullptr) return false;
    return std::snprintf(class_dir, sizeof class_dir, "%s/class/tty", root) <
               static_cast<int>(sizeof class_dir) &&
           std::snprintf(devices_bound, sizeof devices_bound, "%s/devices", root) <
               static_cast<int>(sizeof devices_bound);
}

// Fills info for the tty name when it sits on a USB device.
bool DescribeTty(const char* class_dir, const char* devices_bound, const char* dev_dir,
                 const char* name, PortInfo* info) {
    *info = PortInfo{};
    char link[PATH_MAX];
    if (std::snprintf(link, sizeof link, "%s/%s/device", class_dir, name) >=
        static_cast<int>(sizeof link)) {
        return false;
    }
    char device[PATH_MAX];
    if (realpath(link, device) == nullptr) return false;  // a virtual tty has no device
    char interface[PATH_MAX];
    if (!ClimbToUsbDevice(device, devices_bound, interface)) return false;
    if (std::snprintf(info->path, sizeof info->path, "%s/%s", dev_dir, name) >=
        static_cast<int>(sizeof info->path)) {
        return false;
    }
    const char* usb_name = std::strrchr(device, '/') + 1;
    if (std::strlen(usb_name) >= sizeof info->usb_path) return false;
    std::memcpy(info->usb_path, usb_name, std::strlen(usb_name) + 1);
    ReadAttribute(device, "product", info->description, sizeof info->description);
    ReadAttribute(device, "serial", info->serial_number, sizeof info->serial_number);
    char number[16];
    ReadAttribute(device, "devnum", number, sizeof number);
    info->device_number = static_cast<unsigned>(std::strtoul(number, nullptr, 10));
    info->interface = InterfaceNumber(interface);
    if (info->interface >= 0) {
        char interface_dir[PATH_MAX];
        if (std::snprintf(interface_dir, sizeof interface_dir, "%s/%s", device, interface) <
            static_cast<int>(sizeof interface_dir)) {
            ReadLinkName(interface_dir, "driver", info->driver, sizeof info->driver);
        }
    }
    return true;
}

}  // namespace

int PlaceOrder(const PortInfo& a, const PortInfo& b) {
    const int place = CompareNatural(a.usb_path, b.usb_path);
    if (place != 0) return place;
    if (a.interface != b.interface) return a.interface < b.interface ? -1 : 1;
    return CompareNatural(TtyName(a), TtyName(b));
}

bool DescribeUsbTty(const char* sysfs_root, const char* dev_dir, const char* name, PortInfo* info) {
    char class_dir[PATH_MAX];
    char devices_bound[PATH_MAX];
    if (std::strchr(name, '/') != nullptr ||
        !TreeDirectories(sysfs_root, class_dir, devices_bound)) {
        return false;
    }
    return DescribeTty(class_dir, devices_bound, dev_dir, name, info);
}

int CompareNatural(const char* a, const char* b) {
    while (*a != '\0' && *b != '\0') {
        if (IsDigit(*a) && IsDigit(*b)) {
            while (*a == '0' && IsDigit(a[1]))
                ++a;
            while (*b == '0' && IsDigit(b[1]))
                ++b;
            const char* end_a = a;
            const char* end_b = b;
            while (IsDigit(*end_a))
                ++end_a;
            while (IsDigit(*end_b))
                ++end_b;
            if (end_a - a != end_b - b) return end_a - a < end_b - b ? -1 : 1;
            const int order = std::strncmp(a, b, static_cast<std::size_t>(end_a - a));
            if (order != 0) return order;
            a = end_a;
            b = end_b;
            continue;
        }
        if (*a != *b)
            return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b) ? -1 : 1;
        ++a;
        ++b;
    }
    return *a != '\0' ? 1 : (*b != '\0' ? -1 : 0);
}

std::size_t ListUsbTtys(const char* sysfs_root, const char* dev_dir, PortInfo* out,
                        std::size_t capacity) {
    if (capacity == 0) return 0;
    char class_dir[PATH_MAX];
    char devices_bound[PATH_MAX];
    if (!TreeDirectories(sysfs_root, class_dir, devices_bound)) return 0;
    const int dir = open(class_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;

    std::size_t count = 0;
    alignas(dirent64) char entries[4096];
    for (;;) {
        const ssize_t n = getdents64(dir, entries, sizeof entries);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
            offset += entry->d_reclen;
            if (entry->d_name[0] == '.') continue;
            PortInfo info{};
            if (DescribeTty(class_dir, devices_bound, dev_dir, entry->d_name, &info)) {
                count = InsertSorted(out, count, capacity, info);
            }
        }
    }
    close(dir);
    return count;
}

}  // namespace zolt::serial
