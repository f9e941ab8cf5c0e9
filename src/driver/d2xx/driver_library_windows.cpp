// SPDX-License-Identifier: MIT
// The driver library on Windows: ftd2xx.dll, its functions found by export
// ordinal.
#include <windows.h>

#include "driver_library.h"

namespace zolt::d2xx {

void* OpenDriverLibrary() {
    // A library that fails to load must not stop the host with a message box:
    // a kiosk has nobody to click it away.
    DWORD previous = 0;
    const BOOL quiet =
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
    // The application's directory and the system's, not the current
    // directory, where anybody might have left a DLL of that name.
    HMODULE library = LoadLibraryExA("ftd2xx.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (quiet) SetThreadErrorMode(previous, nullptr);
    return library;
}

DriverProc FindDriverFunction(void* library, const char* /*name*/, std::uint16_t ordinal) {
    const FARPROC proc = GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(ordinal));
    return reinterpret_cast<DriverProc>(proc);
}

void CloseDriverLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace zolt::d2xx
