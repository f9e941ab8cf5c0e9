// SPDX-License-Identifier: MIT
// zoltctl's commands: each opens a board, runs one library call and prints
// its result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools_interface.h"

namespace zolt::ctl {

// Exit codes: the call reached the board and got its answer (success or a
// board status); any other result; a usage error.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Globals {
    bool trace = false;               // print the line's bytes as they cross
    std::vector<std::string> ports;   // --port paths, boards before the USB devices
    const ToolsInterface* library{};  // what the commands call
};

struct Command {
    const char* name;
    const char* synopsis;  // the arguments after the name
    const char* summary;   // one line, for the command list
    const char* details;   // the rest of its --help
    int (*run)(const Globals& globals, const std::vector<std::string>& args);
};

const std::vector<Command>& Commands();
const Command* FindCommand(std::string_view name);
void PrintCommandHelp(const Command& command);

}  // namespace zolt::ctl
