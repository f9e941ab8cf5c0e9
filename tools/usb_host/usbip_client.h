// SPDX-License-Identifier: MIT
//
// The client's side of USB/IP over TCP, as the kernel's attach path uses it:
// find the server's device, import it, and hand the connection to the
// virtual host controller.
#pragma once

#include <netinet/in.h>

#include <string>

#include "usbip_wire.h"

namespace zolt::usb::usbip {

// "[ADDR:]PORT"; the address is loopback when not given.
bool ParseAddress(const std::string& text, sockaddr_in* address, std::string* error);

// The busid of the first device the server at address lists.
bool FirstDevice(const std::string& address, std::string* busid, std::string* error);

// Imports the device busid; returns the connected socket, now carrying
// URBs, or -1 with a message.
int Import(const std::string& address, const std::string& busid, ExportedDevice* device,
           std::string* error);

}  // namespace zolt::usb::usbip
