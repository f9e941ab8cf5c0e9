// SPDX-License-Identifier: MIT
// What zoltctl calls: the library's eight functions and, when it runs on its
// private build of the library, the serial back-end's hooks. The installed
// libzolt.so has no hooks (it exports the eight functions and nothing else),
// so zoltctl runs on it unless it needs one: --port adds a device to the
// enumeration, --trace and the length of a reply watch the line. The private
// build (libzolt-tools.so) is the same core and back-end with the hooks, and
// hides all of it but one entry point, so that loading it beside libzolt.so
// mixes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/serial/sysfs_ttys.h"
#include "zolt.h"

namespace zolt::ctl {

using LineObserver = void (*)(void* context, bool to_board, const std::uint8_t* bytes,
                              std::size_t length);

struct ToolsInterface {
    std::uint32_t version;  // kToolsInterfaceVersion of the library's build
    ZOLT_ScanInterfaceFn scan;
    ZOLT_OpenInterfaceFn open;
    ZOLT_CloseInterfaceFn close;
    ZOLT_LineResetFn line_reset;
    ZOLT_StandbyFn standby;
    ZOLT_GetAllDataFn get_all_data;
    ZOLT_GetDataFn get_data;
    ZOLT_PutDataFn put_data;
    // Null on the installed library.
    bool (*add_port)(const char* path, const char* description);
    // The device at a driver index of the last scan, in the library's order.
    const serial::PortInfo* (*listed_port)(std::uint32_t index);
    void (*set_line_observer)(LineObserver observer, void* context);
};

// Changes whenever the structure does; zoltctl refuses a private library
// of another build.
inline constexpr std::uint32_t kToolsInterfaceVersion = 2;

// The interface of the library that the calling file is linked with (the
// eight functions resolve to it), with the given hooks.
constexpr ToolsInterface LinkedLibrary(bool (*add_port)(const char*, const char*),
                                       const serial::PortInfo* (*listed_port)(std::uint32_t),
                                       void (*set_line_observer)(LineObserver, void*)) {
    return {kToolsInterfaceVersion,
            &ZOLT_ScanInterface,
            &ZOLT_OpenInterface,
            &ZOLT_CloseInterface,
            &ZOLT_LineReset,
            &ZOLT_Standby,
            &ZOLT_GetAllData,
            &ZOLT_GetData,
            &ZOLT_PutData,
            add_port,
            listed_port,
            set_line_observer};
}

// The private library's one export.
inline constexpr const char* kToolsInterfaceSymbol = "zolt_tools_interface";
extern "C" using ToolsInterfaceEntry = const ToolsInterface * (*)();

}  // namespace zolt::ctl
