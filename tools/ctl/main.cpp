// SPDX-License-Identifier: MIT
// zoltctl: the board's commands from the command line.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "driver/serial/serial.h"
#include "registry/board_description.h"

using namespace zolt::ctl;

namespace {

enum class Global { Port, Trace, Version, Help };

struct GlobalOption {
    Global id;
    const char* name;
    const char* value;  // null: takes no value
    const char* help;
};

// Every option that comes before the command.
constexpr GlobalOption kGlobalOptions[] = {
    {Global::Port, "--port", "PATH",
     "add the serial device PATH to the enumeration as a board, before the\n"
     "                USB serial devices (e.g. the pty of zolt-board); repeatable"},
    {Global::Trace, "--trace", nullptr, "print the bytes on the line: [sent] and <received>"},
    {Global::Version, "--version", nullptr, "print zoltctl's version (that of the library)"},
    {Global::Help, "--help", nullptr, "show this text; COMMAND --help shows a command's"},
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: zoltctl [GLOBAL OPTION]... COMMAND [ARG]...\n\n"
                 "Drives Vorlund cash device boards through the zolt library.\n"
                 "BOARD is a board's position among the boards, from 0; UNIT is 0 or 1.\n\n"
                 "Commands:\n");
    for (const Command& command : Commands()) {
        const std::string call = std::string(command.name) + " " + command.synopsis;
        std::fprintf(out, "  %-34s %s\n", call.c_str(), command.summary);
    }
    std::fprintf(out, "\nGlobal options:\n");
    for (const GlobalOption& option : kGlobalOptions) {
        const std::string call = std::string(option.name) +
                                 (option.value != nullptr ? std::string(" ") + option.value : "");
        std::fprintf(out, "  %-13s %s\n", call.c_str(), option.help);
    }
}

const GlobalOption* FindGlobal(std::string_view name) {
    for (const GlobalOption& option : kGlobalOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    Globals globals;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string_view arg = argv[i];
        const GlobalOption* option = FindGlobal(arg == "-h" ? "--help" : arg);
        if (option == nullptr) {
            std::fprintf(stderr, "zoltctl: unknown option %s\n", argv[i]);
            return kExitUsage;
        }
        const char* value = nullptr;
        if (option->value != nullptr) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zoltctl: %s needs %s\n", option->name, option->value);
                return kExitUsage;
            }
            value = argv[++i];
        }
        switch (option->id) {
            case Global::Port:
                if (!zolt::serial::AddPort(value, zolt::kBoardDescription)) {
                    std::fprintf(stderr, "zoltctl: cannot add port %s\n", value);
                    return kExitUsage;
                }
                break;
            case Global::Trace:
                globals.trace = true;
                break;
            case Global::Version:
                std::printf("zoltctl %s\n", ZOLT_VERSION);
                return kExitOk;
            case Global::Help:
                PrintUsage(stdout);
                return kExitOk;
        }
    }
    if (i >= argc) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    const Command* command = FindCommand(argv[i]);
    if (command == nullptr) {
        std::fprintf(stderr, "zoltctl: unknown command %s (zoltctl --help lists them)\n", argv[i]);
        return kExitUsage;
    }
    std::vector<std::string> args(argv + i + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            PrintCommandHelp(*command);
            return kExitOk;
        }
    }
    return command->run(globals, args);
}
