// SPDX-License-Identifier: MIT
// Loading the vendor's driver library and finding its functions: the one part
// of the D2XX back-end that differs between platforms.
#pragma once

#include <cstdint>

namespace zolt::d2xx {

// A function found in the driver library, to be cast back to its own type.
using DriverProc = void (*)();

// Loads the driver library by its platform name, letting the system's search
// decide which file that is. Null when it cannot be loaded.
void* OpenDriverLibrary();

// The library's function of this name (POSIX) or export ordinal (Windows, where
// the driver's functions are bound by ordinal); null when it has none.
DriverProc FindDriverFunction(void* library, const char* name, std::uint16_t ordinal);

// Lets go of a library that could not be bound, so that the next attempt loads
// whatever file is there by then.
void CloseDriverLibrary(void* library);

}  // namespace zolt::d2xx
