// SPDX-License-Identifier: MIT
#include <windows.h>

#include "loaded_driver.h"

namespace zolt::testing {

// GetModuleHandleA only finds a module already loaded and takes no reference, so nothing is
// released afterwards.
AnyFunction LoadedDriverFunction(const char* name) {
    HMODULE library = GetModuleHandleA("ftd2xx.dll");
    if (library == nullptr) return nullptr;
    return reinterpret_cast<AnyFunction>(GetProcAddress(library, name));
}

}  // namespace zolt::testing
