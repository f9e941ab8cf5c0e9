// SPDX-License-Identifier: MIT
// What a process uses, as /proc shows it: for tests and benchmarks that
// check an emulator's memory, processor time and descriptors from outside.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace zolt::tools {

struct ProcessUsage {
    std::uint64_t resident_kib = 0;  // VmRSS
    double cpu_seconds = 0;          // user and system time
    std::uint32_t open_fds = 0;
};

// False when the process is gone.
bool ReadProcessUsage(pid_t pid, ProcessUsage* usage);

}  // namespace zolt::tools
