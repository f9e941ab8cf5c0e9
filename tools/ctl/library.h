// SPDX-License-Identifier: MIT
// The library zoltctl runs on: the installed libzolt.so, which it is linked
// with, or its private build with the back-end's hooks, loaded from beside
// zoltctl (the build tree) or from LIBDIR/zolt/ below zoltctl's prefix.
#pragma once

#include <string>

#include "tools_interface.h"

namespace zolt::ctl {

// The installed library, without hooks.
const ToolsInterface& SharedLibrary();

// The private build, loaded once; null with *error set when it cannot be.
const ToolsInterface* PrivateLibrary(std::string* error);

// The library whose scan lists the devices in the order of current, the one
// the commands run on: current itself when it has the listing hook or, in a
// D2XX build, when its driver lists them; else the private build (null with
// *error set when it cannot be loaded).
const ToolsInterface* ListingLibrary(const ToolsInterface& current, std::string* error);

}  // namespace zolt::ctl
