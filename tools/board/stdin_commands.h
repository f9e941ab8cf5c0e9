// SPDX-License-Identifier: MIT
// The commands zolt-board takes on its standard input in USB modes, one a
// line ("unplug").
#pragma once

#include <string>
#include <vector>

namespace zolt::emulator {

class StdinCommands {
  public:
    // The descriptor to poll for input; -1 once standard input has ended.
    int fd() const { return open_ ? 0 : -1; }
    // Reads what has come; the complete lines, without their ends.
    std::vector<std::string> Read();

  private:
    bool open_ = true;
    std::string partial_;
};

}  // namespace zolt::emulator
