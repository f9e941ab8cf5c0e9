// SPDX-License-Identifier: MIT
//
// The kernel's USB/IP virtual host controller (vhci_hcd), as its sysfs files
// show it: a device is attached by writing a port, a connected socket's
// descriptor, a device id and a speed to its attach file, and detached by
// writing the port to its detach file; its status file lists each port's
// state and device id.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zolt::usb::vhci {

inline constexpr const char* kController = "/sys/devices/platform/vhci_hcd.0";

// Attaches through try_port(port), which returns 0 or the errno of the
// kernel's refusal, on a free port for a device of this speed (low- and
// full-speed devices go on the controller's USB 2 hub, super-speed ones on
// its USB 3 hub). Another program may take a port between the look and the
// attach (EBUSY): the next free port is tried then. False, with a message
// that says what to do, when no port is free or the controller is missing.
bool AttachToFreePort(const std::string& controller, std::uint32_t speed,
                      const std::function<int(int port)>& try_port, int* port, std::string* error);

// The same, handing the connected stream socket socket_fd to the kernel as
// the device devid. The kernel keeps its own reference; the caller may close
// its copy.
bool Attach(const std::string& controller, int socket_fd, std::uint32_t devid, std::uint32_t speed,
            int* port, std::string* error);

// Unplugs the device on port. With held_devid, only while the port still
// holds that device: once the kernel has let it go, the port may hold
// another program's.
bool Detach(const std::string& controller, int port, std::string* error);
bool DetachIfHeld(const std::string& controller, int port, std::uint32_t held_devid,
                  std::string* error);

// The tty (such as "ttyUSB0") the kernel made for the device on port of the
// controller, once it is registered and its node is in dev_dir; empty until
// then. Only directories are read, and the node is looked at, never opened:
// the device's attribute files can be locked while the kernel enumerates it,
// and it is the caller who must answer the kernel meanwhile.
std::string FindTty(const std::string& controller, int port, const std::string& dev_dir = "/dev");

}  // namespace zolt::usb::vhci
