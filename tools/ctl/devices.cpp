// SPDX-License-Identifier: MIT
#include "devices.h"

#include "driver/serial/sysfs_ttys.h"
#include "registry/board_description.h"

namespace zolt::ctl {

namespace {

// As many as the back-end lists.
constexpr std::size_t kMaxListed = 128;

}  // namespace

std::vector<Device> ListDevices(const std::vector<std::string>& added_ports) {
    std::vector<serial::PortInfo> ttys(kMaxListed);
    ttys.resize(serial::ListUsbTtys("/sys", "/dev", ttys.data(), ttys.size()));
    std::vector<Device> devices;
    devices.reserve(added_ports.size() + ttys.size());
    for (const std::string& path : added_ports)
        devices.push_back({path, kBoardDescription, true});
    for (const serial::PortInfo& tty : ttys) {
        const std::string description = tty.description;
        devices.push_back({tty.path, description, description == kBoardDescription});
    }
    return devices;
}

const Device* BoardAt(const std::vector<Device>& devices, unsigned position) {
    unsigned boards = 0;
    for (const Device& device : devices) {
        if (!device.board) continue;
        if (boards++ == position) return &device;
    }
    return nullptr;
}

}  // namespace zolt::ctl
