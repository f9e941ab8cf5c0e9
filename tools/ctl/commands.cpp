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
#include "json.h"
#include "library.h"
#include "line_watch.h"
#include "port_diagnosis.h"
#include "result_names.h"
#include "zolt.h"

namespace zolt::ctl {

namespace {

// Room for any reply the library reads within its deadlines.
constexpr std::uint32_t kDefaultReplySize = 256;
// Upper bound for --size; GetData allocates a buffer of that many bytes.
constexpr std::uint32_t kMaxReplySize = 65536;

// Writes to stderr, for example "zoltctl get-data: missing UNIT" followed by the usage line. It
// returns kExitUsage for the caller to pass on.
int UsageError(const Command& command, const std::string& message) {
    std::fprintf(stderr, "zoltctl %s: %s\nusage: zoltctl %s%s%s\n", command.name, message.c_str(),
                 command.name, *command.synopsis != '\0' ? " " : "", command.synopsis);
    return kExitUsage;
}

// A decimal number: 010 is ten, 0x10 is no number.
bool ParseNumber(const std::string& text, std::uint32_t* value) {
    // Digits only, so a sign, a blank or an 0x prefix fails before strtoul is called.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const unsigned long number = std::strtoul(text.c_str(), nullptr, 10);
    // errno catches ERANGE from strtoul. The UINT32_MAX check catches numbers that fit an unsigned
    // long but not 32 bits, such as 4294967296.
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
    // wanted counts every positional argument; missing names what is absent when there are too
    // few.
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
    // Prints the prefix, the code's name and its number in parentheses.
    std::printf("%s%s (%u)\n", what, tools::ResultName(result), result);
    // A board status counts as success for the exit code, because the command reached the board.
    return tools::IsSuccessOrBoardStatus(result) ? kExitOk : kExitFailed;
}

// An open board for the length of one command.
class Board {
  public:
    // Keeps a reference, so globals must outlive the Board.
    explicit Board(const Globals& globals) : globals_(globals) {}
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Scans and opens the board at position; prints why when it fails.
    bool Open(std::uint32_t position) {
        std::uint32_t count = 0;
        // A scan runs before every open. Its count is used only to explain a failed open.
        ResultCode result = globals_.library->scan(&count);
        if (result != ZOLT_OK) {
            Report("scan: ", result);
            return false;
        }
        result = globals_.library->open(position, &handle_);
        if (result == ZOLT_OK) return true;
        // Cleared so the destructor does not close a handle that open did not give.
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
        // The result goes to stdout, the explanation to stderr. Flushing first keeps them in that
        // order on a shared terminal.
        std::fflush(stdout);  // the result first, then why
        // Which device the board is, when there is one: from the listing.
        Listing listing;
        // The listing is fetched only when the position could be a board. Otherwise it stays
        // empty, and BoardAt finds no device.
        if (position < count) {
            std::string error;
            const ToolsInterface* library = ListingLibrary(*globals_.library, &error);
            if (library != nullptr) listing = ListDevices(*library);
        }
        const Device* device = BoardAt(listing, position);
        if (position >= count || device == nullptr || device->path.empty()) {
            std::fprintf(stderr,
                         "zoltctl: there is no board %u: %u board%s found (zoltctl scan lists "
                         "them)\n",
                         position, count, count == 1 ? "" : "s");
            return;
        }
        std::string reason = DiagnoseOpen(device->path);
        // DiagnoseOpen gives an empty string when it finds no cause.
        if (reason.empty()) reason = device->path + ": the open failed; try again";
        std::fprintf(stderr, "zoltctl: board %u: %s\n", position, reason.c_str());
    }

    const Globals& globals_;
    InterfaceHandle handle_ = nullptr;
};

// BOARD and UNIT, the first two arguments of every unit command.
bool BoardAndUnit(const Command& command, const std::vector<std::string>& args,
                  std::uint32_t* board, std::uint32_t* unit, int* exit_code) {
    // With no arguments both are named as missing; with one, only UNIT.
    if (args.size() < 2) {
        *exit_code = UsageError(command, args.empty() ? "missing BOARD and UNIT" : "missing UNIT");
        return false;
    }
    return NumberArgument(command, "BOARD", args[0], board, exit_code) &&
           NumberArgument(command, "UNIT", args[1], unit, exit_code);
}

// Watches the line when the library lets it (the private build).
std::unique_ptr<LineWatch> Watch(const Globals& globals, std::size_t capacity) {
    // Without the library's observer hook no watch is made, and callers get null.
    if (globals.library->set_line_observer == nullptr) return nullptr;
    // The trace goes to stdout only with globals.trace. Callers pass 0, 1 or the reply size as the
    // capacity.
    return std::make_unique<LineWatch>(globals.library->set_line_observer,
                                       globals.trace ? stdout : nullptr, capacity);
}

// A text cell: "-" for nothing.
std::string Cell(const std::string& text) {
    return text.empty() ? "-" : text;
}

std::string HoldersText(const Device& device) {
    // Open elsewhere but with no known holders shows "yes".
    if (!device.open_elsewhere) return "no";
    std::string text;
    for (const PortHolder& holder : device.holders)
        text += (text.empty() ? "" : ", ") + std::to_string(holder.pid) + " (" + holder.name + ")";
    return text.empty() ? "yes" : text;
}

void PrintTable(const Listing& listing) {
    std::vector<std::vector<std::string>> rows = {
        {"INDEX", "BOARD", "DEVICE", "USB PATH", "SERIAL", "DRIVER", "OPEN ELSEWHERE", "PRODUCT"}};
    for (const Device& device : listing.devices) {
        std::string path = device.path;
        // A device with no path shows its location instead.
        if (path.empty() && device.location) path = "location " + std::to_string(*device.location);
        rows.push_back({std::to_string(device.index),
                        device.position ? std::to_string(*device.position) : "-", Cell(path),
                        Cell(device.usb_path), Cell(device.serial_number), Cell(device.driver),
                        HoldersText(device), "\"" + device.description + "\""});
    }
    // Each column is as wide as its widest cell, header included.
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Pads to the column's width plus two spaces, except after the last column. "INDEX" in
            // a column 7 wide gets 4 spaces.
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

std::string JsonOptional(const std::string& text) {
    // An empty text becomes JSON null rather than "".
    return text.empty() ? "null" : JsonString(text);
}

void PrintJson(const Listing& listing) {
    std::printf("{\n  \"result\": %s,\n  \"boards\": %u,\n  \"devices\": [",
                JsonString(tools::ResultName(listing.result)).c_str(), listing.boards);
    // The first device starts on a new line and each later one follows ",\n", so no trailing comma
    // is written.
    const char* separator = "\n";
    for (const Device& device : listing.devices) {
        std::string holders;
        for (const PortHolder& holder : device.holders) {
            holders += (holders.empty() ? "" : ", ") + std::string("{\"pid\": ") +
                       std::to_string(holder.pid) + ", \"name\": " + JsonString(holder.name) + "}";
        }
        std::printf(
            "%s    {\"index\": %u, \"position\": %s, \"path\": %s, \"product\": %s, "
            "\"usb_path\": %s, \"serial_number\": %s, \"driver\": %s, \"location\": %s, "
            "\"open_elsewhere\": %s, \"holders\": [%s]}",
            separator, device.index,
            device.position ? std::to_string(*device.position).c_str() : "null",
            JsonOptional(device.path).c_str(), JsonString(device.description).c_str(),
            JsonOptional(device.usb_path).c_str(), JsonOptional(device.serial_number).c_str(),
            JsonOptional(device.driver).c_str(),
            device.location ? std::to_string(*device.location).c_str() : "null",
            device.open_elsewhere ? "true" : "false", holders.c_str());
        separator = ",\n";
    }
    // The closing bracket goes on its own line only after devices, so an empty list prints as [].
    // The "unlisted" key appears only when the listing could not be made.
    std::printf("%s]%s\n}\n", listing.devices.empty() ? "" : "\n  ",
                listing.unavailable.empty()
                    ? ""
                    : (",\n  \"unlisted\": " + JsonString(listing.unavailable)).c_str());
}

int Scan(const Globals& globals, const std::vector<std::string>& args) {
    int code = 0;
    // --json is recognized only as the first argument, and then it must be the only one.
    const bool json = !args.empty() && args[0] == "--json";
    // The missing name is empty because it can never show: with 0 wanted nothing is too few, and
    // with --json there is already one argument.
    if (!ArgumentCount(*FindCommand("scan"), args, json ? 1 : 0, "", &code)) return code;
    // The count of the library the commands run on; the devices, in its
    // order, from the build that can list them.
    std::string error;
    const ToolsInterface* listing_library = ListingLibrary(*globals.library, &error);
    Listing listing;
    // The listing library is used only if it can report ports. Otherwise the command library
    // lists, and the ListingLibrary error is shown only when that listing says nothing.
    if (listing_library != nullptr && listing_library->listed_port != nullptr) {
        listing = ListDevices(*listing_library);
    } else {
        listing = ListDevices(*globals.library);
        if (listing.devices.empty() && listing.unavailable.empty()) listing.unavailable = error;
    }
    if (json) {
        PrintJson(listing);
        // In JSON mode only ZOLT_OK exits 0. Unlike Report, a board status counts as failure here.
        return listing.result == ZOLT_OK ? kExitOk : kExitFailed;
    }
    if (listing.result != ZOLT_OK) return Report("result: ", listing.result);
    if (!listing.devices.empty()) PrintTable(listing);
    if (!listing.unavailable.empty()) {
        std::fprintf(stderr, "zoltctl: the devices cannot be listed: %s\n",
                     listing.unavailable.c_str());
    }
    std::printf("boards: %u\n", listing.boards);
    // Reached only with ZOLT_OK, so this prints the result and exits 0.
    return Report("result: ", listing.result);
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
    // watch lives until the function returns, so it sees the line reset; the scan and open before
    // it are not watched.
    const auto watch = Watch(globals, 0);
    return Report("result: ", globals.library->line_reset(board.Handle()));
}

int Standby(const Globals& globals, const std::vector<std::string>& args) {
    const Command& command = *FindCommand("standby");
    std::uint32_t position = 0;
    std::uint32_t unit = 0;
    int code = 0;
    if (!BoardAndUnit(command, args, &position, &unit, &code)) return code;
    // After BoardAndUnit has read the first two arguments, this refuses a third.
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
    // --size is recognized only right after UNIT.
    if (args.size() > 2 && args[2] == "--size") {
        if (args.size() < 4) return UsageError(command, "--size needs N");
        // 0 is accepted; 65537 is refused.
        if (!ParseNumber(args[3], &size) || size > kMaxReplySize) {
            return UsageError(command, "--size takes a decimal number from 0 to " +
                                           std::to_string(kMaxReplySize) + ", not '" + args[3] +
                                           "'");
        }
        // Exactly four arguments: BOARD UNIT --size N.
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
    // Take a 256-byte buffer that came back as 05 01 followed by zeros: it shows two bytes. A
    // reply that really ends in zero bytes loses them too. At least one byte is shown unless the
    // buffer is empty.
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
        // Each argument may hold several bytes, appended in order.
        if (!tools::ParseHex(args[i], &data)) return UsageError(command, "bad hex: " + args[i]);
    }
    // The count is one byte, hence at most 255.
    if (data.size() > 255) return UsageError(command, "a record holds at most 255 bytes");
    // The record: count, data, and the check byte over both.
    std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(data.size())};
    // For data 01 02: the count is 02, the check is 02 ^ 01 ^ 02 = 01, and the record is 02 01 02
    // 01.
    std::uint8_t check = record[0];
    for (std::uint8_t byte : data) {
        record.push_back(byte);
        check ^= byte;
    }
    record.push_back(check);
    // Printed before the board is opened, so it shows even when the open fails.
    std::printf("record: %s\n", tools::FormatHex(record).c_str());
    Board board(globals);
    if (!board.Open(position)) return kExitFailed;
    const auto watch = Watch(globals, 1);
    // put_data gets no length; the record carries its count in its first byte.
    return Report("result: ", globals.library->put_data(board.Handle(), unit, record.data()));
}

}  // namespace

const std::vector<Command>& Commands() {
    // Built once, on the first call; FindCommand returns pointers into it that stay valid for the
    // rest of the run.
    static const std::vector<Command> commands = {
        {"scan", "[--json]", "count the boards and list who is where",
         "Runs ZOLT_ScanInterface and lists every device the driver enumerates, in\n"
         "the library's order: its index, its position among the boards, its device\n"
         "path, its USB path (the socket: bus, then the port on each hub), its USB\n"
         "serial number, its driver, whether another process holds it open, and its\n"
         "USB product string. With --json the same, as a JSON document for scripts\n"
         "(its keys: zoltctl(1)).\n",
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
         "Finds the boards in the listing of zoltctl scan (and any board's USB device\n"
         "that has no serial port) and checks, for each: the driver bound to it,\n"
         "whether you may open its serial device (under sudo: whether the user who\n"
         "ran sudo may), whether another process holds it, its latency timer, and\n"
         "whether it answers a line reset; also whether ModemManager runs. It changes\n"
         "no setting: it opens each usable board, sends it a line reset and closes\n"
         "it, which puts the line's settings back. Exits with 0 when a board was\n"
         "found and answered, 1 otherwise.\n",
         &DoctorCommand},
    };
    return commands;
}

const Command* FindCommand(std::string_view name) {
    for (const Command& command : Commands()) {
        // Exact match only; an unknown name gives null. The callers in this file pass only names
        // from the table.
        if (name == command.name) return &command;
    }
    return nullptr;
}

void PrintCommandHelp(const Command& command) {
    std::printf("usage: zoltctl [GLOBAL OPTION]... %s%s%s\n\n%s.\n\n%s", command.name,
                *command.synopsis != '\0' ? " " : "", command.synopsis, command.summary,
                command.details);
    // scan and doctor have their own exit rules, so the shared result and exit paragraph is left
    // out for them.
    if (command.run != &Scan && command.run != &DoctorCommand) {
        std::printf(
            "\nPrints the result code by name. Exits with 0 on success or a board\n"
            "status (ZOLT_STATUS_*), 1 on any other result, 2 on a usage error.\n");
    }
}

}  // namespace zolt::ctl
