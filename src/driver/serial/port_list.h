// SPDX-License-Identifier: MIT
// The back-end's enumeration: added ports first, then the USB serial ttys of
// sysfs, as seen by the last number-only listing.
#pragma once

#include <cstdint>

#include "sysfs_ttys.h"

namespace zolt::serial {

// The port at a driver index, or null. Without an earlier number-only listing
// the enumeration is taken now.
const PortInfo* PortAt(std::uint32_t index);

}  // namespace zolt::serial
