// SPDX-License-Identifier: MIT
#include "stdin_commands.h"

#include <unistd.h>

namespace zolt::emulator {

namespace {

// A line longer than this is no command: it is dropped as it comes.
constexpr std::size_t kMaxLine = 256;

}  // namespace

std::vector<std::string> StdinCommands::Read() {
    std::vector<std::string> lines;
    char chunk[256];
    const ssize_t n = read(0, chunk, sizeof chunk);
    if (n <= 0) {
        open_ = false;
        return lines;
    }
    partial_.append(chunk, static_cast<std::size_t>(n));
    std::size_t end = 0;
    while ((end = partial_.find('\n')) != std::string::npos) {
        lines.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
    if (partial_.size() > kMaxLine) partial_.clear();
    return lines;
}

}  // namespace zolt::emulator
