// SPDX-License-Identifier: MIT
#include "commands.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "board/hex.h"
#include "devices.h"
#include "doctor.h"
#include "line_watch.h"
#include "port_diagnosis.h"
#include "result_names.h"
#include "zolt.h"

namespace zolt::ctl {

namespace {

// Room for any reply the library reads within its deadlines.
constexpr std::uint32_t kDefaultReplySize = 256;
constexpr std::uint32_t kMaxReplySize = 65536;

int UsageError(const Command& command, const std::string& message) {
    std::fprintf(stderr, "zoltctl %s: %s\nusage: zoltctl %s%s%s\n", command.name, message.c_str(),
                 command.name, *command.synopsis != '\0' ? " " : "", command.synopsis);
    return kExitUsage;
}

// A decimal number: 010 is ten, 0x10 is no number.
bool ParseNumber(const std::string& text, std::uint32_t* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const unsigned long number = std::strtoul(text.c_str(), nullptr, 10);
    if (errno != 0 || number > UINT32_MAX) return false;
    *value = static_cast<std::uint32_t>(number);
    return true;
}

// Reads the named numeric argument, or says what is wrong with it.
bool NumberArgument(const Command& command, const char* name, const std::string& text,
                    std::uint32_t* value, int* exit_code) {
    if (ParseNumber(text, value)) return true;
    *exit_code =
        UsageError(command, std::string(name) + " must be a decimal number, not '" + text + "'");
    return false;
}

// Checks the count of positional arguments: names what is missing or surplus.
bool ArgumentCount(const Command& command, const std::vector<std::string>& args, std::size_t wanted,
                   const char* missing, int* exit_code) {
    if (args.size() < wanted) {
        *exit_code = UsageError(command, std::string("missing ") + missing);
        return false;
    }
    if (args.size() > wanted) {
        *exit_code = UsageError(command, "unexpected argument '" + args[wanted] + "'");
        return false;
    }
    return true;
}

int Report(const char* what, ResultCode result) {
    std::printf("%s%s (%u)\n", what, tools::ResultName(result), result);
    return tools::IsSuccessOrBoardStatus(result) ? kExitOk : kExitFailed;
}

// An open board for the length of one command.
class Board {
  public:
    explicit Board(const Globals& globals) : globals_(globals) {}
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Scans and opens the board at position; prints why when it fails.
    bool Open(std::uint32_t position) {
        std::uint32_t count = 0;
        ResultCode result = globals_.library->scan(&count);
        if (result != ZOLT_OK) {
            Report("scan: ", result);
            return false;
        }
        result = globals_.library->open(position, &handle_);
        if (result == ZOLT_OK) return true;
        handle_ = nullptr;
        std::printf("open board %u of %u: ", position, count);
        Report("", result);
        ExplainFailedOpen(position, count);
        return false;
    }
    ~Board() {
        if (handle_ != nullptr) globals_.library->close(handle_);
    }
    InterfaceHandle Handle() const { return handle_; }

  private:
    void ExplainFailedOpen(std::uint32_t position, std::uint32_t count) const {
        std::fflush(stdout);  // the result first, then why
        const std::vector<Device> devices = ListDevices(globals_.ports);
        const Device* device = BoardAt(devices, position);
        if (device == nullptr) {
            std::fprintf(stderr,
                         "zoltctl: there is no board %u: %u board%s found (zoltctl scan lists "
                         "them)\n",
                         position, count, count == 1 ? "" : "s");
            return;
        }
        std::string reason = DiagnoseOpen(device->path);
        if (reason.empty()) reason = device->path + ": the open failed; try again";
        std::fprintf(stderr, "zoltctl: board %u: %s\n", position, reason.c_str());
    }

    const Globals& globals_;
    InterfaceHandle handle_ = nullptr;
};

// BOARD and UNIT, the first two arguments of every unit command.
bool BoardAndUnit(const Command& command, const std::vector<std::string>& args,
                  std::uint32_t* board, std::uint32_t* unit, int* exit_code) {
    if (args.size() < 2) {
        *exit_code = UsageError(command, args.empty() ? "missing BOARD and UNIT" : "missing UNIT");
        return false;
    }
    return NumberArgument(command, "BOARD", args[0], board, exit_code) &&
           NumberArgument(command, "UNIT", args[1], unit, exit_code);
}

// Watches the line when the library lets it (the private build).
std::unique_ptr<LineWatch> Watch(const Globals& globals, std::size_t capacity) {
    if (globals.library->set_line_observer == nullptr) return nullptr;
    return std::make_unique<LineWatch>(globals.library->set_line_observer,
                                       globals.trace ? stdout : nullptr, capacity);
}

int Scan(const Globals& globals, const std::vector<std::string>& args) {
    int code = 0;
    if (!ArgumentCount(*FindCommand("scan"), args, 0, "", &code)) return code;
    std::uint32_t boards = 0;
    const ResultCode result = globals.library->scan(&boards);
    if (result != ZOLT_OK) return Report("result: ", result);
    // Which device is which board, listed as the library lists them.
    std::uint32_t position = 0;
    std::uint32_t index = 0;
    for (const Device& device : ListDevices(globals.ports)) {
        std::printf("device %u: %s \"%s\"", index++, device.path.c_str(),
                    device.description.c_str());
        if (device.board) std::printf(" = board %u", position++);
        std::printf("\n");
    }
    std::printf("boards: %u\n", boards);
    return Report("result: ", result);
}

int Reset(const Globals& globals, const std::vector<std::string>& args) {
    const Command& command = *FindCommand("reset");
    std::uint32_t position = 0;
    int code = 0;
    if (!ArgumentCount(command, args, 1, "BOARD", &code) ||
        !NumberArgument(command, "BOARD", args[0], &position, &code)) {
        return code;
    }
    Board board(globals);
    if (!board.Open(position)) return kExitFailed;
    const auto watch = Watch(globals, 0);
    return Report("result: ", globals.library->line_reset(board.Handle()));
}

int Standby(const Globals& globals, const std::vector<std::string>& args) {
    const Command& command = *FindCommand("standby");
    std::uint32_t position = 0;
    std::uint32_t unit = 0;
    int code = 0;
    if (!BoardAndUnit(command, args, &position, &unit, &code)) return code;
    if (!ArgumentCount(command, args, 2, "", &code)) return code;
    Board board(globals);
    if (!board.Open(position)) return kExitFailed;
    const auto watch = Watch(globals, 1);
    return Report("result: ", globals.library->standby(board.Handle(), unit));
}

int GetData(const Command& command, const Globals& globals, const std::vector<std::string>& args,
            ZOLT_GetDataFn call) {
    std::uint32_t position = 0;
    std::uint32_t unit = 0;
    int code = 0;
    if (!BoardAndUnit(command, args, &position, &unit, &code)) return code;
    std::uint32_t size = kDefaultReplySize;
    if (args.size() > 2 && args[2] == "--size") {
        if (args.size() < 4) return UsageError(command, "--size needs N");
        if (!ParseNumber(args[3], &size) || size > kMaxReplySize) {
            return UsageError(command, "--size takes a decimal number from 0 to " +
                                           std::to_string(kMaxReplySize) + ", not '" + args[3] +
                                           "'");
        }
        if (!ArgumentCount(command, args, 4, "", &code)) return code;
    } else if (!ArgumentCount(command, args, 2, "", &code)) {
        return code;
    }
    Board board(globals);
    if (!board.Open(position)) return kExitFailed;
    std::vector<std::uint8_t> reply(size);
    ResultCode result = ZOLT_DEVICE_ERROR;
    std::optional<std::size_t> length;
    {
        const auto watch = Watch(globals, size);
        result = call(board.Handle(), unit, reply.data(), size);
        if (watch != nullptr) length = watch->AcceptedReplyLength();
    }
    const int exit_code = Report("result: ", result);
    if (!tools::IsSuccessOrBoardStatus(result)) return exit_code;
    if (length.has_value()) {
        std::printf("reply: %s\n", tools::FormatHex(reply.data(), *length).c_str());
        return exit_code;
    }
    // Without a view of the line the reply's length is unknown: the buffer
    // started as zeros, and trailing zeros are left out.
    std::size_t shown = reply.size();
    while (shown > 1 && reply[shown - 1] == 0)
        --shown;
    std::printf(
        "reply: %s (the library does not report the length: trailing zero bytes left "
        "out; --trace shows the frame)\n",
        tools::FormatHex(reply.data(), shown).c_str());
    return exit_code;
}

int GetDataCommand(const Globals& globals, const std::vector<std::string>& args) {
    return GetData(*FindCommand("get-data"), globals, args, globals.library->get_data);
}

int GetAllDataCommand(const Globals& globals, const std::vector<std::string>& args) {
    return GetData(*FindCommand("get-all-data"), globals, args, globals.library->get_all_data);
}

int PutData(const Globals& globals, const std::vector<std::string>& args) {
    const Command& command = *FindCommand("put-data");
    std::uint32_t position = 0;
    std::uint32_t unit = 0;
    int code = 0;
    if (!BoardAndUnit(command, args, &position, &unit, &code)) return code;
    std::vector<std::uint8_t> data;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (!tools::ParseHex(args[i], &data)) return UsageError(command, "bad hex: " + args[i]);
    }
    if (data.size() > 255) return UsageError(command, "a record holds at most 255 bytes");
    // The record: count, data, and the check byte over both.
    std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(data.size())};
    std::uint8_t check = record[0];
    for (std::uint8_t byte : data) {
        record.push_back(byte);
        check ^= byte;
    }
    record.push_back(check);
    std::printf("record: %s\n", tools::FormatHex(record).c_str());
    Board board(globals);
    if (!board.Open(position)) return kExitFailed;
    const auto watch = Watch(globals, 1);
    return Report("result: ", globals.library->put_data(board.Handle(), unit, record.data()));
}

}  // namespace

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"scan", "", "count the boards and list the serial devices",
         "Runs ZOLT_ScanInterface and lists every device the driver enumerates, with\n"
         "its path, its USB product description and, for boards, their position.\n",
         &Scan},
        {"reset", "BOARD", "send the line reset command",
         "Opens the board at position BOARD and runs ZOLT_LineReset.\n", &Reset},
        {"standby", "BOARD UNIT", "put a unit into standby",
         "Opens the board at position BOARD and runs ZOLT_Standby on UNIT (0 or 1).\n", &Standby},
        {"get-data", "BOARD UNIT [--size N]", "ask a unit for its current data",
         "Opens the board at position BOARD and runs ZOLT_GetData on UNIT (0 or 1)\n"
         "with a reply buffer of N bytes (default 256). Prints the reply payload,\n"
         "status byte first.\n",
         &GetDataCommand},
        {"get-all-data", "BOARD UNIT [--size N]", "ask a unit for all its data",
         "As get-data, with ZOLT_GetAllData.\n", &GetAllDataCommand},
        {"put-data", "BOARD UNIT [HEX]...", "send a unit a data record",
         "Builds a data record from the HEX bytes (count, data, check byte) and\n"
         "sends it with ZOLT_PutData to UNIT (0 or 1) of the board at position\n"
         "BOARD. HEX may hold several bytes: 0102, 01:02 and \"01 02\" are alike.\n",
         &PutData},
        {"doctor", "", "diagnose the boards on this system and say how to fix what fails",
         "Finds the boards by their USB product string and checks, for each: the\n"
         "driver bound to it, whether you may open its serial device, whether another\n"
         "process holds it, its latency timer, and whether it answers a line reset;\n"
         "also whether ModemManager runs. Changes nothing on the system. Exits with 0\n"
         "when a board was found and answered, 1 otherwise.\n",
         &DoctorCommand},
    };
    return commands;
}

const Command* FindCommand(std::string_view name) {
    for (const Command& command : Commands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

void PrintCommandHelp(const Command& command) {
    std::printf("usage: zoltctl [GLOBAL OPTION]... %s%s%s\n\n%s.\n\n%s", command.name,
                *command.synopsis != '\0' ? " " : "", command.synopsis, command.summary,
                command.details);
    if (command.run != &Scan && command.run != &DoctorCommand) {
        std::printf(
            "\nPrints the result code by name. Exits with 0 on success or a board\n"
            "status (ZOLT_STATUS_*), 1 on any other result, 2 on a usage error.\n");
    }
}

}  // namespace zolt::ctl
