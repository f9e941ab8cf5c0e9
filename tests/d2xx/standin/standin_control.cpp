// SPDX-License-Identifier: MIT
// Plain C entry points into the stand-in driver's simulated bridge, for a test
// that finds the stand-in at run time and cannot link its C++ interface.
#include "emulation/sim/sim_bridge.h"

#if defined(_WIN32)
#define STANDIN_EXPORT __declspec(dllexport)
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

STANDIN_EXPORT void Standin_Reset() {
    zolt::sim::Reset();
}

STANDIN_EXPORT int Standin_AddDevice(const char* description) {
    return zolt::sim::AddDevice(description);
}

STANDIN_EXPORT int Standin_OpenHandleCount() {
    return zolt::sim::OpenHandleCount();
}

}  // extern "C"
