// SPDX-License-Identifier: MIT
#include "library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace zolt::ctl {

namespace {

// zoltctl's own directory, from /proc/self/exe.
std::string ProgramDirectory() {
    char path[PATH_MAX];
    // readlink does not write a NUL, so the returned length bounds the string. A failure or an
    // empty result falls back to the current directory.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    // For /usr/bin/zoltctl this gives /usr/bin.
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

}  // namespace

const ToolsInterface& SharedLibrary() {
    static constexpr ToolsInterface shared = LinkedLibrary(nullptr, nullptr, nullptr);
    return shared;
}

const ToolsInterface* PrivateLibrary(std::string* error) {
    // A successful load is cached: the library stays open, and later calls return it without
    // touching *error. A failed attempt leaves this null, so the next call tries again.
    static const ToolsInterface* loaded = nullptr;
    if (loaded != nullptr) return loaded;
    const std::string directory = ProgramDirectory();
    // Beside zoltctl in the build tree; below its prefix once installed.
    const std::string candidates[] = {
        directory + "/" ZOLT_TOOLS_LIBRARY_NAME,
        directory + "/" ZOLT_TOOLS_LIBRARY_FROM_BINDIR "/" ZOLT_TOOLS_LIBRARY_NAME,
    };
    std::string tried;
    for (const std::string& path : candidates) {
        // RTLD_NOW resolves every symbol at load time, so a library with a missing symbol fails
        // here rather than on its first call. RTLD_LOCAL keeps its symbols out of the global
        // namespace, away from the linked libzolt.so.
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            // dlerror's text names the path and the reason; each failure adds one indented line to
            // the final message.
            tried += "\n  " + std::string(dlerror());
            continue;
        }
        // dlsym hands out an object pointer; POSIX makes it a function's.
        const auto entry =
            reinterpret_cast<ToolsInterfaceEntry>(dlsym(library, kToolsInterfaceSymbol));
        const ToolsInterface* interface = entry != nullptr ? entry() : nullptr;
        // Only a table whose version equals this build's is used. Any other library is closed and
        // the next candidate is tried.
        if (interface == nullptr || interface->version != kToolsInterfaceVersion) {
            tried += "\n  " + path + ": not zoltctl's private library of this version";
            dlclose(library);
            continue;
        }
        loaded = interface;
        return loaded;
    }
    *error = "cannot load zoltctl's private library, which --port and --trace need:" + tried;
    return nullptr;
}

const ToolsInterface* ListingLibrary(const ToolsInterface& current, std::string* error) {
#if defined(ZOLT_LISTS_THROUGH_DRIVER)
    (void)error;
    return &current;
#else
    // The hook's presence decides: current is used when it has listed_port, otherwise the private
    // build is loaded, possibly for the second time in the run.
    return current.listed_port != nullptr ? &current : PrivateLibrary(error);
#endif
}

}  // namespace zolt::ctl
