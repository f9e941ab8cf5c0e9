// SPDX-License-Identifier: MIT
// How many file descriptors the test process holds, to catch a leaked port
// or pseudo-terminal.
#pragma once

#include <filesystem>

namespace zolt::testing {

inline int OpenFileDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

}  // namespace zolt::testing
