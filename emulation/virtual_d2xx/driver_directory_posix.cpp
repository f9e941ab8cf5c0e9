// SPDX-License-Identifier: MIT
#include <dlfcn.h>

#include "driver_directory.h"

namespace zolt::virtual_d2xx {

std::string DriverDirectory() {
    // dladdr on this function's own address finds the file it was loaded from. A name with no
    // slash gives "./".
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&DriverDirectory), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    const std::string file = info.dli_fname;
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

}  // namespace zolt::virtual_d2xx
