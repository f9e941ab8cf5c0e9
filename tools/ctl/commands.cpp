// SPDX-License-Identifier: MIT
#include "commands.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "driver/ft_driver.h"
#include "driver/serial/serial.h"
#include "hex.h"
#include "line_watch.h"
#include "registry/board_description.h"
#include "result_names.h"
#include "zolt.h"

namespace zolt::ctl {

namespace {

// Room for any reply the library reads within its deadlines.
constexpr std::uint32_t kDefaultReplySize = 256;

int UsageError(const Command& command, const std::string& message) {
    std::fprintf(stderr, "zoltctl %s: %s\nusage: zoltctl %s %s\n", command.name, message.c_str(),
                 command.name, command.synopsis);
    return kExitUsage;
}

bool ParseNumber(const std::string& text, std::uint32_t* value) {
    if (text.empty() || text[0] == '-') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || number > UINT32_MAX) return false;
    *value = static_cast<std::uint32_t>(number);
    return true;
}

int Report(const char* what, ResultCode result) {
    std::printf("%s%s (%u)\n", what, tools::ResultName(result), result);
    return tools::IsSuccessOrBoardStatus(result) ? kExitOk : kExitFailed;
}

// An open board for the length of one command.
class Board {
  public:
    // Scans and opens the board at position; prints why when it fails.
    bool Open(std::uint32_t position) {
        std::uint32_t count = 0;
        ResultCode result = ZOLT_ScanInterface(&count);
        if (result != ZOLT_OK) {
            Report("scan: ", result);
            return false;
        }
        result = ZOLT_OpenInterface(position, &handle_);
        if (result != ZOLT_OK) {
            std::printf("open board %u of %u: ", position, count);
            Report("", result);
            return false;
        }
        return true;
    }
    ~Board() {
        if (handle_ != nullptr) ZOLT_CloseInterface(handle_);
    }
    InterfaceHandle Handle() const { return handle_; }

  private:
    InterfaceHandle handle_ = nullptr;
};

// BOARD and UNIT, the first two arguments of every unit command.
bool BoardAndUnit(const Command& command, const std::vector<std::string>& args,
                  std::uint32_t* board, std::uint32_t* unit, int* exit_code) {
    if (args.size() < 2 || !ParseNumber(args[0], board) || !ParseNumber(args[1], unit)) {
        *exit_code = UsageError(command, "needs a board position and a unit");
        return false;
    }
    return true;
}

std::unique_ptr<LineWatch> Watch(const Globals& globals, std::size_t capacity) {
    return std::make_unique<LineWatch>(globals.trace ? stdout : nullptr, capacity);
}

int Scan(const Globals& /*globals*/, const std::vector<std::string>& args) {
    if (!args.empty()) return UsageError(*FindCommand("scan"), "takes no arguments");
    std::uint32_t boards = 0;
    const ResultCode result = ZOLT_ScanInterface(&boards);
    if (result != ZOLT_OK) return Report("result: ", result);
    // The driver's own listing, as the scan saw it, to show which device is
    // which board.
    FT_DWORD devices = 0;
    if (FT_ListDevices(&devices, nullptr, FT_LIST_NUMBER_ONLY) == FT_OK) {
        std::uint32_t position = 0;
        for (FT_DWORD i = 0; i < devices; ++i) {
            char description[kDescriptionSize] = {};
            void* by_value = reinterpret_cast<void*>(static_cast<std::uintptr_t>(i));
            if (FT_ListDevices(by_value, description, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION) !=
                FT_OK) {
                continue;
            }
            const char* path = serial::PortPath(i);
            const bool board = IsBoardDescription(description);
            std::printf("device %u: %s \"%s\"", i, path != nullptr ? path : "?", description);
            if (board) std::printf(" = board %u", position++);
            std::printf("\n");
        }
    }
    std::printf("boards: %u\n", boards);
    return Report("result: ", result);
}

int Reset(const Globals& globals, const std::vector<std::string>& args) {
    const Command& command = *FindCommand("reset");
    std::uint32_t position = 0;
    if (args.size() != 1 || !ParseNumber(args[0], &position)) {
        return UsageError(command, "needs a board position");
    }
    Board board;
    if (!board.Open(position)) return kExitFailed;
    const auto watch = Watch(globals, 0);
    return Report("result: ", ZOLT_LineReset(board.Handle()));
}

int Standby(const Globals& globals, const std::vector<std::string>& args) {
    const Command& command = *FindCommand("standby");
    std::uint32_t position = 0;
    std::uint32_t unit = 0;
    int code = 0;
    if (!BoardAndUnit(command, args, &position, &unit, &code)) return code;
    if (args.size() != 2) return UsageError(command, "too many arguments");
    Board board;
    if (!board.Open(position)) return kExitFailed;
    const auto watch = Watch(globals, 1);
    return Report("result: ", ZOLT_Standby(board.Handle(), unit));
}

int GetData(const Command& command, const Globals& globals, const std::vector<std::string>& args,
            ResultCode (*call)(InterfaceHandle, UnitSelector, uint8_t*, uint32_t)) {
    std::uint32_t position = 0;
    std::uint32_t unit = 0;
    int code = 0;
    if (!BoardAndUnit(command, args, &position, &unit, &code)) return code;
    std::uint32_t size = kDefaultReplySize;
    if (args.size() == 4 && args[2] == "--size") {
        if (!ParseNumber(args[3], &size) || size > 65536) {
            return UsageError(command, "--size takes 0 to 65536");
        }
    } else if (args.size() != 2) {
        return UsageError(command, "unexpected arguments");
    }
    Board board;
    if (!board.Open(position)) return kExitFailed;
    std::vector<std::uint8_t> reply(size);
    ResultCode result = ZOLT_DEVICE_ERROR;
    std::optional<std::size_t> length;
    {
        const auto watch = Watch(globals, size);
        result = call(board.Handle(), unit, reply.data(), size);
        length = watch->AcceptedReplyLength();
    }
    const int exit_code = Report("result: ", result);
    if (tools::IsSuccessOrBoardStatus(result) && length.has_value()) {
        std::printf("reply: %s\n", tools::FormatHex(reply.data(), *length).c_str());
    }
    return exit_code;
}

int GetDataCommand(const Globals& globals, const std::vector<std::string>& args) {
    return GetData(*FindCommand("get-data"), globals, args, &ZOLT_GetData);
}

int GetAllDataCommand(const Globals& globals, const std::vector<std::string>& args) {
    return GetData(*FindCommand("get-all-data"), globals, args, &ZOLT_GetAllData);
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
    Board board;
    if (!board.Open(position)) return kExitFailed;
    const auto watch = Watch(globals, 1);
    return Report("result: ", ZOLT_PutData(board.Handle(), unit, record.data()));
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
    std::printf("usage: zoltctl [GLOBAL OPTION]... %s %s\n\n%s.\n\n%s", command.name,
                command.synopsis, command.summary, command.details);
    if (command.run != &Scan) {
        std::printf(
            "\nPrints the result code by name. Exits with 0 on success or a board\n"
            "status (ZOLT_STATUS_*), 1 on any other result, 2 on a usage error.\n");
    }
}

}  // namespace zolt::ctl
