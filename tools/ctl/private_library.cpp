// SPDX-License-Identifier: MIT
// zoltctl's private build of the library: the core and the serial back-end,
// as in libzolt.so, with the back-end's hooks for adding a device and
// watching the line. Only zolt_tools_interface leaves it (private_library.map).
#include "driver/serial/serial.h"
#include "tools_interface.h"

namespace {

constexpr zolt::ctl::ToolsInterface kInterface = zolt::ctl::LinkedLibrary(
    &zolt::serial::AddPort, &zolt::serial::ListedPort, &zolt::serial::SetLineObserver);

}  // namespace

extern "C" __attribute__((visibility("default"))) const zolt::ctl::ToolsInterface*
zolt_tools_interface() {
    return &kInterface;
}
