// SPDX-License-Identifier: MIT
// Reaching into the driver library that the process has loaded, for a test
// that cannot link it because the library must be absent when it starts.
#pragma once

namespace zolt::testing {

using AnyFunction = void (*)();

// The named function of the loaded driver library; null when no driver library
// is loaded or it has no such function.
AnyFunction LoadedDriverFunction(const char* name);

}  // namespace zolt::testing
