// SPDX-License-Identifier: MIT
// The devices that the installed library's driver reports, where zoltctl's
// private library cannot list them: the D2XX build's, from the driver itself.
#pragma once

#include <string>
#include <vector>

namespace zolt::ctl {

struct Device;

// Appends the driver's devices in its order; false, with *why set, when the
// driver cannot be asked (or this build's driver has no such listing).
bool ListDriverDevices(std::vector<Device>* devices, std::string* why);

}  // namespace zolt::ctl
