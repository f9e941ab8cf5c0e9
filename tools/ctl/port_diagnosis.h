// SPDX-License-Identifier: MIT
// Why a path cannot serve as a board, in the user's terms and with the fix:
// the library only says ZOLT_DEVICE_ERROR.
#pragma once

#include <string>

namespace zolt::ctl {

// Empty when path names a character device that may be a serial line;
// otherwise why it cannot (missing, a directory, not a device).
std::string CheckPortPath(const std::string& path);

// Why the serial device at path cannot be opened for a board: missing, not a
// serial device, no permission (and the group that has it), or held by
// another program (with its name and process id where /proc shows them).
// Empty when the device opens and locks now.
std::string DiagnoseOpen(const std::string& path);

}  // namespace zolt::ctl
