// SPDX-License-Identifier: MIT
#include "process_usage.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zolt::tools {

bool ReadProcessUsage(pid_t pid, ProcessUsage* usage) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream status(dir + "/status");
    std::ifstream stat(dir + "/stat");
    // Both files must open, so a process that has gone fails here.
    if (!status || !stat) return false;
    *usage = {};
    for (std::string line; std::getline(status, line);) {
        // VmRSS is given in kB. std::stoull skips the leading blanks and stops at " kB".
        if (line.rfind("VmRSS:", 0) == 0) usage->resident_kib = std::stoull(line.substr(6));
    }
    // Fields 14 and 15 (utime, stime), counted after the command name,
    // which may hold blanks, in parentheses.
    std::string text;
    std::getline(stat, text);
    // Field 3, the state, begins two characters after the last ')'. For example, "123 (a b) S 1
    // ..." leaves "S 1 ...", and the loop counts from 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) ticks += std::stoull(field);
    }
    // Clock ticks divided by ticks per second: 250 ticks at 100 Hz are 2.5 s.
    usage->cpu_seconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code error;
    // A directory read that fails partway leaves the count at what was read so far.
    for (std::filesystem::directory_iterator it(dir + "/fd", error), end; !error && it != end;
         it.increment(error))
        ++usage->open_fds;
    return true;
}

}  // namespace zolt::tools
