// SPDX-License-Identifier: MIT
#include <dlfcn.h>

#include "loaded_driver.h"

namespace zolt::testing {

AnyFunction LoadedDriverFunction(const char* name) {
    void* library = dlopen("libftd2xx.so", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    const auto function = reinterpret_cast<AnyFunction>(dlsym(library, name));
    dlclose(library);  // only drops the reference taken just now
    return function;
}

}  // namespace zolt::testing
