// SPDX-License-Identifier: MIT
//
// The kernel's USB/IP virtual host controller (vhci_hcd), as its sysfs files
// show it: a device is attached by writing a port, a connected socket's
// descriptor, a device id and a speed to its attach file, and detached by
// writing the port to its detach file.
#pragma once

#include <cstdint>
#include <string>

namespace zolt::usb::vhci {

inline constexpr const char* kController = "/sys/devices/platform/vhci_hcd.0";

// A free port for a device of this speed in the controller's status file:
// low- and full-speed devices go on its USB 2 hub, super-speed ones on its
// USB 3 hub. False, with a message that says what to do, when there is none
// or the controller is missing.
bool FindFreePort(const std::string& controller, std::uint32_t speed, int* port,
                  std::string* error);

// Hands the connected stream socket socket_fd to the kernel as the device on
// port. The kernel keeps its own reference; the caller may close its copy.
bool Attach(const std::string& controller, int port, int socket_fd, std::uint32_t devid,
            std::uint32_t speed, std::string* error);

// Unplugs the device on port.
bool Detach(const std::string& controller, int port, std::string* error);

// The tty (such as "ttyUSB0") the kernel made for the device on port of
// the controller; empty while there is none. Only directories are read: the
// device's attribute files can be locked while the kernel enumerates it, and
// it is the caller who must answer the kernel meanwhile.
std::string FindTty(const std::string& controller, int port);

}  // namespace zolt::usb::vhci
