// SPDX-License-Identifier: MIT
// zoltctl: the board's commands from the command line.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "driver/serial/sysfs_ttys.h"
#include "library.h"
#include "port_diagnosis.h"
#include "registry/board_description.h"

using namespace zolt::ctl;

namespace {

enum class Global { Port, Trace, Version, Help };

// A single table row serves both main's parsing and PrintUsage, so an option added here appears in
// both.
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
     "                USB serial devices (e.g. the pty of zolt-board); repeatable, up to\n"
     "                16 times"},
    {Global::Trace, "--trace", nullptr, "print the bytes on the line: [sent] and <received>"},
    {Global::Version, "--version", nullptr, "print zoltctl's version (that of the library)"},
    {Global::Help, "--help", nullptr, "show this text; COMMAND --help shows a command's"},
};

// The commands come first, then the global options. The widths 34 and 13 pad each call so that the
// summaries line up in one column.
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
        // An option with a value prints as "--port PATH"; a flag prints its name alone.
        const std::string call = std::string(option.name) +
                                 (option.value != nullptr ? std::string(" ") + option.value : "");
        std::fprintf(out, "  %-13s %s\n", call.c_str(), option.help);
    }
}

// Matching is exact only: neither abbreviations nor the --port=PATH form are recognised.
const GlobalOption* FindGlobal(std::string_view name) {
    for (const GlobalOption& option : kGlobalOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// As many --port paths as the serial back-end takes, each as long as it holds.
constexpr std::size_t kMaxPorts = 16;
constexpr std::size_t kMaxPathLength = zolt::serial::kPathSize - 1;

// Checks a --port path before it is offered as a board; prints why not.
bool AcceptPort(const std::string& path, const Globals& globals) {
    // The checks run in order and stop at the first problem. A missing path is therefore reported
    // as missing, whatever its length.
    std::string problem = CheckPortPath(path);
    if (problem.empty() && path.size() > kMaxPathLength) {
        problem = path + ": longer than the " + std::to_string(kMaxPathLength) +
                  " characters a device path may have";
    }
    // The limit is tested before the path is appended: with 16 already stored, the 17th --port is
    // refused.
    if (problem.empty() && globals.ports.size() == kMaxPorts) {
        problem = "at most " + std::to_string(kMaxPorts) + " --port paths";
    }
    if (problem.empty()) return true;
    std::fprintf(stderr, "zoltctl: --port %s\n", problem.c_str());
    return false;
}

// The installed library, unless a hook is needed: then the private build.
bool ChooseLibrary(Globals* globals) {
    // Only --port and --trace need the private build's hooks. Without either, the installed
    // library runs the command and the private one is never loaded.
    if (globals->ports.empty() && !globals->trace) {
        globals->library = &SharedLibrary();
        return true;
    }
    std::string error;
    globals->library = PrivateLibrary(&error);
    if (globals->library == nullptr) {
        std::fprintf(stderr, "zoltctl: %s\n", error.c_str());
        return false;
    }
    // The paths are added in command-line order, before any USB serial device, so the first --port
    // is board 0.
    for (const std::string& path : globals->ports)
        globals->library->add_port(path.c_str(), zolt::kBoardDescription);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Globals globals;
    int i = 1;
    // Global options end at the first argument that does not begin with '-'; that argument is the
    // command.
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
            // The value is consumed here. For "--port /dev/pts/3 scan", value is /dev/pts/3 and
            // the loop moves on to scan.
            value = argv[++i];
        }
        switch (option->id) {
            case Global::Port:
                // An invalid path stops the run with the usage exit before any library is loaded.
                if (!AcceptPort(value, globals)) return kExitUsage;
                globals.ports.emplace_back(value);
                break;
            case Global::Trace:
                globals.trace = true;
                break;
            // --version and --help return at once, ignoring whatever follows them.
            case Global::Version:
                std::printf("zoltctl %s\n", ZOLT_VERSION);
                return kExitOk;
            case Global::Help:
                PrintUsage(stdout);
                return kExitOk;
        }
    }
    // With no command, the usage text goes to stderr with the usage exit, unlike --help, which
    // prints to stdout and succeeds.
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
    // A --help anywhere among the command's arguments wins. It is checked before the library is
    // chosen, so help works even when the private build is missing.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            PrintCommandHelp(*command);
            return kExitOk;
        }
    }
    // A library that fails to load exits with kExitFailed, not with the usage code.
    if (!ChooseLibrary(&globals)) return kExitFailed;
    return command->run(globals, args);
}
