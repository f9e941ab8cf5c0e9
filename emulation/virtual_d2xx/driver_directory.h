// SPDX-License-Identifier: MIT
//
// Where the driver library's own file is, to find its configuration file.
#pragma once

#include <string>

namespace zolt::virtual_d2xx {

// The folder of the loaded driver file, with a trailing separator; empty when
// it cannot be told.
std::string DriverDirectory();

}  // namespace zolt::virtual_d2xx
