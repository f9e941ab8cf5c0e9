// SPDX-License-Identifier: MIT
#include <windows.h>

#include "driver_directory.h"

namespace zolt::virtual_d2xx {

std::string DriverDirectory() {
    HMODULE module = nullptr;
    // Looking up this function's own address finds the module that contains it. Because the
    // reference count is left unchanged, no later release is needed.
    if (GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&DriverDirectory), &module) == 0) {
        return {};
    }
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    // A length of MAX_PATH or more means the path was cut short, so no folder is given.
    if (length == 0 || length >= MAX_PATH) return {};
    const std::string file(path, length);
    const std::size_t slash = file.find_last_of("\\/");
    // A name with no separator gives an empty folder.
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

}  // namespace zolt::virtual_d2xx
