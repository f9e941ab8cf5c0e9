// SPDX-License-Identifier: MIT
// The serial devices as the library enumerates them, for zoltctl to name the
// device behind a board: the --port paths first, then the USB serial ttys
// that sysfs shows, in the back-end's order. Read from sysfs without opening
// anything, the same way the back-end reads it.
#pragma once

#include <string>
#include <vector>

namespace zolt::ctl {

struct Device {
    std::string path;
    std::string description;  // USB product string; may be empty
    bool board;               // the board's description
};

std::vector<Device> ListDevices(const std::vector<std::string>& added_ports);

// The device of the board at a position among the boards, or null.
const Device* BoardAt(const std::vector<Device>& devices, unsigned position);

}  // namespace zolt::ctl
