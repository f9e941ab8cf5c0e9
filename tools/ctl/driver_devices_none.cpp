// SPDX-License-Identifier: MIT
// The serial build: its devices are listed by zoltctl's private library, the
// library's own back-end; without it there is no listing.
#include "driver_devices.h"

namespace zolt::ctl {

bool ListDriverDevices(std::vector<Device>* /*devices*/, std::string* why) {
    *why = "the device list comes from zoltctl's private library, which is not there";
    return false;
}

}  // namespace zolt::ctl
