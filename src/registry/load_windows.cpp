// SPDX-License-Identifier: MIT
// Clears the registry when the DLL is attached to a process. Thread attach and
// detach and process detach do nothing; boards still open at unload stay open.
#include <windows.h>

#include "registry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) zolt::ClearRegistry();
    return TRUE;
}
