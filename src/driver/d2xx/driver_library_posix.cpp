// SPDX-License-Identifier: MIT
// The driver library on Linux: libftd2xx.so, its functions found by name.
#include <dlfcn.h>

#include "driver_library.h"

namespace zolt::d2xx {

void* OpenDriverLibrary() {
    // Local binding keeps the driver's symbols from resolving anything else in
    // the process; lazy binding is avoided so that a broken library fails here
    // rather than in the middle of a call.
    return dlopen("libftd2xx.so", RTLD_NOW | RTLD_LOCAL);
}

DriverProc FindDriverFunction(void* library, const char* name, std::uint16_t /*ordinal*/) {
    return reinterpret_cast<DriverProc>(dlsym(library, name));
}

void CloseDriverLibrary(void* library) {
    dlclose(library);
}

}  // namespace zolt::d2xx
