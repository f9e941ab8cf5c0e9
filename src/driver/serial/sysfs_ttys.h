// SPDX-License-Identifier: MIT
// Finding the USB serial ttys of the system through sysfs, without opening any.
#pragma once

#include <cstddef>

#include "driver/ft_driver.h"

namespace zolt::serial {

inline constexpr std::size_t kPathSize = 128;
// A USB device's sysfs name: the bus, then the port on each hub from the root,
// "1-3.5" (at most seven tiers of hubs).
inline constexpr std::size_t kUsbPathSize = 32;
inline constexpr std::size_t kSerialNumberSize = 64;
inline constexpr std::size_t kDriverNameSize = 32;

struct PortInfo {
    char path[kPathSize];                   // e.g. /dev/ttyUSB0; empty: no device
    char description[kDescriptionSize];     // USB product string, NUL-terminated; may be empty
    char usb_path[kUsbPathSize];            // the USB device's place, "1-3.5"; empty when not USB
    char serial_number[kSerialNumberSize];  // the USB device's; may be empty
    char driver[kDriverNameSize];           // bound to the tty's interface: "ftdi_sio"
    int interface;                          // the interface's number on its device; -1 when not USB
    unsigned device_number;  // the kernel's number of the USB device on its bus, new at every
                             // plug (sysfs devnum); 0 when not USB
};

// Lists the ttys under <sysfs_root>/class/tty that sit on a USB device, as
// <dev_dir>/<name>, in the order of PlaceOrder. A device without a product
// string gets an empty description, one without a serial number an empty one.
// Writes at most capacity entries, the first in order; returns how many.
std::size_t ListUsbTtys(const char* sysfs_root, const char* dev_dir, PortInfo* out,
                        std::size_t capacity);

// Describes the tty <sysfs_root>/class/tty/<name> as ListUsbTtys does; false
// when there is no such tty or it sits on no USB device.
bool DescribeUsbTty(const char* sysfs_root, const char* dev_dir, const char* name, PortInfo* info);

// The order of the USB serial ttys, negative, zero or positive: by the USB
// device's place (bus, then each hub port from the root, every number compared
// as a number: 1-2 before 1-10, 1-3.5 before 1-4, a hub's own device before
// those behind it), then by interface number, then by tty name.
int PlaceOrder(const PortInfo& a, const PortInfo& b);

// Compares names with digit runs taken as numbers (ttyUSB2 before ttyUSB10,
// 1-2 before 1-10): negative, zero or positive.
int CompareNatural(const char* a, const char* b);

}  // namespace zolt::serial
