// SPDX-License-Identifier: MIT
// The back-end's enumeration: the devices at the driver indexes of the last
// number-only listing.
//
// The order. Added ports come first, in the order added, then the USB serial
// ttys of sysfs by their place on the USB tree (PlaceOrder). Every port this
// process holds open keeps the index it was opened at until it is closed,
// whether its device is still there or was unplugged; the devices not open
// fill the other indexes in that order, and an index below an open port's
// that none fills is a placeholder (no device: empty path and description).
// An open port whose device is gone stays listed with its description, so
// that counting and opening agree on positions while its handle fails.
#pragma once

#include <cstdint>

#include "sysfs_ttys.h"

namespace zolt::serial {

// The port at a driver index, or null. Without an earlier number-only listing
// the enumeration is taken now.
const PortInfo* PortAt(std::uint32_t index);

// Whether the device listed as info is still the device its path names now:
// for a USB tty, the same tty on the same USB device (same place, interface
// and device number, which the kernel gives anew at every plug); an added
// port is named by its path alone.
bool StillPresent(const PortInfo& info);

// Whether two listings name the same device.
bool SameDevice(const PortInfo& a, const PortInfo& b);

}  // namespace zolt::serial
