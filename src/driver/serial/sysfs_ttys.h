// SPDX-License-Identifier: MIT
// Finding the USB serial ttys of the system through sysfs, without opening any.
#pragma once

#include <cstddef>

#include "driver/ft_driver.h"

namespace zolt::serial {

inline constexpr std::size_t kPathSize = 128;

struct PortInfo {
    char path[kPathSize];                // e.g. /dev/ttyUSB0
    char description[kDescriptionSize];  // USB product string, NUL-terminated; may be empty
};

// Lists the ttys under <sysfs_root>/class/tty that sit on a USB device, as
// <dev_dir>/<name>, ordered by name with digit runs compared as numbers
// (ttyUSB2 before ttyUSB10). A device without a product string gets an empty
// description. Writes at most capacity entries; returns how many.
std::size_t ListUsbTtys(const char* sysfs_root, const char* dev_dir, PortInfo* out,
                        std::size_t capacity);

// Orders tty names as ListUsbTtys does: negative, zero or positive.
int CompareTtyNames(const char* a, const char* b);

}  // namespace zolt::serial
