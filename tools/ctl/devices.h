// SPDX-License-Identifier: MIT
// The devices as the library lists them, index by index in its order, with
// who each is (its USB socket and serial number), its driver and whether
// another process holds it: what zoltctl scan prints, what the doctor
// checks, and where a failed open is explained. The serial build's listing
// comes from the back-end itself (the private library's hook), so it is the
// library's own walk of sysfs; a D2XX build's from the driver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "port_holders.h"
#include "tools_interface.h"

namespace zolt::ctl {

struct Device {
    std::uint32_t index = 0;                // the driver's index
    std::optional<std::uint32_t> position;  // among the boards; none for other devices
    std::string path;                       // the device node; empty when the driver names none
    std::string description;                // USB product string; may be empty
    std::string usb_path;                   // the USB socket, "1-3.5"; empty when unknown
    std::string serial_number;              // may be empty
    std::string driver;                     // "ftdi_sio", "D2XX"; empty when none is bound
    std::optional<std::uint32_t> location;  // the D2XX driver's location id
    bool open_elsewhere = false;            // another process holds it
    std::vector<PortHolder> holders;        // those processes, when they can be named
    int unseen = 0;  // when none was found: processes whose descriptors could not be read
};

struct Listing {
    ResultCode result = ZOLT_DEVICE_ERROR;  // of the scan
    std::uint32_t boards = 0;               // the scan's count
    std::vector<Device> devices;
    std::string unavailable;  // why the devices could not be listed, if so
};

// Scans through library and lists the devices of that scan. The serial
// build's devices come from the library's listing hook (none without it), a
// D2XX build's from the driver; holders are looked for under proc.
Listing ListDevices(const ToolsInterface& library, const std::string& proc = "/proc");

// The device of the board at a position, or null.
const Device* BoardAt(const Listing& listing, std::uint32_t position);

}  // namespace zolt::ctl
