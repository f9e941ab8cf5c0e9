// SPDX-License-Identifier: MIT
#include "devices.h"

#include "driver_devices.h"
#include "registry/board_description.h"

namespace zolt::ctl {

namespace {

// Copies the port's identity fields as they are, then looks for the processes that hold its path
// under proc. open_elsewhere is set exactly when at least one holder was named. unseen counts the
// processes whose descriptors could not be read, so a device can show no holders and still have a
// nonzero unseen.
Device FromPort(std::uint32_t index, const serial::PortInfo& port, const std::string& proc) {
    Device device;
    device.index = index;
    device.path = port.path;
    device.description = port.description;
    device.usb_path = port.usb_path;
    device.serial_number = port.serial_number;
    device.driver = port.driver;
    const PortHolders holding = FindPortHolders(device.path, proc);
    device.holders = holding.found;
    device.open_elsewhere = !holding.found.empty();
    device.unseen = holding.unseen;
    return device;
}

}  // namespace

// The scan runs first; when it fails the listing goes back with no devices. Otherwise the devices
// come from the library's listed_port hook, or from the driver when there is no hook; a failed
// driver listing leaves no devices and gives its reason in unavailable. Positions go, in listing
// order, only to devices whose description is kBoardDescription: devices [board, other, board] get
// positions 0, none, 1.
Listing ListDevices(const ToolsInterface& library, const std::string& proc) {
    Listing listing;
    listing.result = library.scan(&listing.boards);
    if (listing.result != ZOLT_OK) return listing;
    if (library.listed_port != nullptr) {
        // The hook is walked until it returns null, and i still advances past skipped
        // placeholders, so each device's index stays equal to the library's own index.
        for (std::uint32_t i = 0; const serial::PortInfo* port = library.listed_port(i); ++i) {
            // A placeholder kept below a port this process holds: no device.
            if (port->path[0] != '\0') listing.devices.push_back(FromPort(i, *port, proc));
        }
    } else if (!ListDriverDevices(&listing.devices, &listing.unavailable)) {
        listing.devices.clear();
    }
    std::uint32_t boards = 0;
    for (Device& device : listing.devices) {
        if (device.description == kBoardDescription) device.position = boards++;
    }
    return listing;
}

// This is a linear search over the listing, and it returns null for a position that no board
// received.
const Device* BoardAt(const Listing& listing, std::uint32_t position) {
    for (const Device& device : listing.devices) {
        if (device.position == position) return &device;
    }
    return nullptr;
}

}  // namespace zolt::ctl
