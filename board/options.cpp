// SPDX-License-Identifier: MIT
#include "board/options.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "board/hex.h"

namespace zolt::emulator {

// Printed for --help. The defaults it names for status and resend gap are not set by ParseOptions,
// which only defaults store_put_data; they come from the Config the caller passes in.
const char* const kUsage = R"(usage: zolt-board [OPTION]...

Plays the Vorlund cash device board on a serial line at the line's real pace
(4800 baud, 8E1: about 2.29 ms a byte), on a new pseudo-terminal unless
--device is given, and prints a timestamped trace of every frame and block.
The first line of output names the line: "zolt-board: pty /dev/pts/N".
Stops cleanly on SIGINT or SIGTERM.

Board script (UNIT is 0 or 1; REQUEST is standby, get-all-data, get-data or
put-data; HEX is bytes such as 0102ab or "01 02 ab"):
  --status UNIT:REQUEST=HEX   status byte of the reply to REQUEST (default 11)
  --data UNIT:REQUEST=HEX     reply data after the status byte, for get-data
                              or get-all-data (default none)
  --no-store                  do not keep PutData records; by default a record
                              with a good check byte becomes the unit's
                              get-data data

Faults:
  --nak N                     answer the first N command frames with NAK blocks
  --silent N                  leave the first N command frames unanswered
  --acks LIST                 answer the first command frames as listed, comma
                              separated: ack, nak, silence or HEX bytes
                              (--nak and --silent add to this list)
  --reply-faults LIST         spoil the first reply frames as listed, comma
                              separated: none, bad-checksum, bad-end, missing
  --noise HEX                 bytes sent before every reply frame
  --reply-delay MS            time from a command frame to its reply
  --resend-gap MS             time before a reply with a bad end is repeated
                              (default 100)
  --unplug-after N            the board leaves the bus as the Nth frame from
                              the host arrives, leaving that frame unanswered

Line:
  --device PATH               play on this serial device instead of a pty
  --ready-fd N                write the line's path and a newline to file
                              descriptor N once ready, then close it
  --lifeline-fd N             stop when file descriptor N (the read end of a
                              pipe held by the program that started it) ends

USB (the board behind an emulated FT232R bridge, vendor 0403 product 6001,
"Vorlund Cash Device Bridge"; the first line of output then names the
device):
  --usb                       attach it to this machine's kernel through the
                              USB/IP virtual host controller (needs root and
                              the vhci-hcd module); ftdi_sio makes it a
                              /dev/ttyUSBn, which --ready-fd then names
  --usbip-server [ADDR:]PORT  serve it to USB/IP clients over TCP, on
                              loopback unless ADDR is given; --ready-fd names
                              the address and port
  --usb-serial TEXT           its serial number (default ZB and the process
                              id)
  In both modes the device is unplugged on SIGINT or SIGTERM, on a line
  "unplug" on standard input, and by --unplug-after.
  --help                      show this text
)";

namespace {

// Always returns at least one part: empty text gives one empty part and "a,,b" gives a, an empty
// part, and b. On the last part end is npos, and substr clamps the wrapped count to the rest of
// the text.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool ParseCount(std::string_view text, unsigned long max, unsigned long* value) {
    if (text.empty()) return false;
    // The view is not NUL-terminated, so strtoul reads a copy; *end == '\0' then requires the
    // whole text to be a decimal number.
    const std::string copy(text);
    char* end = nullptr;
    *value = std::strtoul(copy.c_str(), &end, 10);
    // strtoul accepts a leading minus and negates the value, so "-1" would become a huge count;
    // the first-character test rejects it.
    return *end == '\0' && *value <= max && copy[0] != '-';
}

bool ParseMs(std::string_view text, std::uint32_t* us) {
    const std::string copy(text);
    char* end = nullptr;
    // Fractional milliseconds are allowed: "1.5" gives 1500 us and "0.0004" rounds to 0.
    const double ms = std::strtod(copy.c_str(), &end);
    // !(ms >= 0) rejects both negative values and NaN; the one-hour limit, 3.6e9 us, stays below
    // UINT32_MAX (4294967295), so the cast below keeps the value.
    if (copy.empty() || *end != '\0' || !(ms >= 0) || ms > 3600e3) return false;
    *us = static_cast<std::uint32_t>(std::lround(ms * 1000.0));
    return true;
}

// Names must match exactly, case included; on false, *request is left as it was.
bool ParseRequest(std::string_view text, board::Request* request) {
    static constexpr std::pair<std::string_view, board::Request> kNames[] = {
        {"standby", board::Request::Standby},
        {"get-all-data", board::Request::GetAllData},
        {"get-data", board::Request::GetData},
        {"put-data", board::Request::PutData},
    };
    for (const auto& [name, value] : kNames) {
        if (text == name) {
            *request = value;
            return true;
        }
    }
    return false;
}

// UNIT:REQUEST=HEX
bool ParseUnitSetting(std::string_view text, int* unit, board::Request* request,
                      std::vector<std::uint8_t>* bytes) {
    // The unit must be the single character before the colon, and '=' must follow it:
    // "1:get-data=0a0b" gives unit 1, GetData and bytes 0A 0B. An empty HEX part parses to no
    // bytes.
    const std::size_t colon = text.find(':');
    const std::size_t equals = text.find('=');
    if (colon != 1 || equals == std::string_view::npos || equals < colon) return false;
    if (text[0] != '0' && text[0] != '1') return false;
    *unit = text[0] - '0';
    return ParseRequest(text.substr(colon + 1, equals - colon - 1), request) &&
           tools::ParseHex(text.substr(equals + 1), bytes);
}

// Fails without changing the script when all kMaxScript (16) entries are used or the block is
// longer than kMaxBlock (16); an empty block is stored as a silence.
bool AddAck(board::Config& config, const std::vector<std::uint8_t>& bytes) {
    if (config.ack_script_length == board::kMaxScript || bytes.size() > board::kMaxBlock) {
        return false;
    }
    board::Block& block = config.ack_script[config.ack_script_length++];
    block.length = static_cast<std::uint16_t>(bytes.size());
    // A silence has no bytes, and an empty vector may have no storage at all.
    if (!bytes.empty()) std::memcpy(block.bytes, bytes.data(), bytes.size());
    return true;
}

// Entries are appended after any already added by earlier --acks, --nak or --silent options, and
// entries before a bad item stay added.
bool ParseAcks(std::string_view list, board::Config& config) {
    for (std::string_view item : Split(list, ',')) {
        std::vector<std::uint8_t> bytes;
        if (item == "ack") {
            bytes.assign(5, 0x06);
        } else if (item == "nak") {
            bytes.assign(5, 0x15);
        } else if (item != "silence" && (item.empty() || !tools::ParseHex(item, &bytes))) {
            return false;
        }
        if (!AddAck(config, bytes)) return false;
    }
    return true;
}

// Appends to the faults of earlier --reply-faults options; a seventeenth entry in total fails.
bool ParseReplyFaults(std::string_view list, board::Config& config) {
    for (std::string_view item : Split(list, ',')) {
        board::ReplyFault fault{};
        if (item == "none") {
            fault = board::ReplyFault::None;
        } else if (item == "bad-checksum") {
            fault = board::ReplyFault::BadChecksum;
        } else if (item == "bad-end") {
            fault = board::ReplyFault::BadEnd;
        } else if (item == "missing") {
            fault = board::ReplyFault::Missing;
        } else {
            return false;
        }
        if (config.reply_faults_length == board::kMaxScript) return false;
        config.reply_faults[config.reply_faults_length++] = fault;
    }
    return true;
}

}  // namespace

// Each option except --help, -h, --no-store and --usb takes the next argument as its value. Scalar
// settings take the last value given, while the ack and reply-fault lists grow with every option.
// Config fields no option names keep whatever the caller put there.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    board::Config& config = options->config;
    config.store_put_data = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            options->help = true;
            continue;
        }
        if (option == "--no-store") {
            config.store_put_data = false;
            continue;
        }
        if (option == "--usb") {
            options->usb = true;
            continue;
        }
        // An option that needs a value, or an unknown one, as the last argument gets this combined
        // message.
        if (i + 1 >= argc) {
            *error = std::string(option) + ": unknown option, or its value is missing";
            return false;
        }
        // The value is consumed before the option name is checked, so an unknown option in the
        // middle swallows the argument after it.
        const std::string_view value = argv[++i];
        bool ok = true;
        unsigned long count = 0;
        if (option == "--status" || option == "--data") {
            int unit = 0;
            board::Request request{};
            std::vector<std::uint8_t> bytes;
            ok = ParseUnitSetting(value, &unit, &request, &bytes);
            // --status takes exactly one byte and any of the four requests, while --data is
            // limited to the two requests that carry data and up to kMaxData (512) bytes.
            if (ok && option == "--status") {
                ok = bytes.size() == 1;
                if (ok) config.units[unit].status[static_cast<int>(request)] = bytes[0];
            } else if (ok) {
                ok =
                    (request == board::Request::GetData || request == board::Request::GetAllData) &&
                    bytes.size() <= board::kMaxData;
                if (ok) board::SetData(config.units[unit], request, bytes.data(), bytes.size());
            }
        } else if (option == "--nak" || option == "--silent") {
            // --nak 3 appends three five-byte NAK blocks and --silent 3 three empty blocks; the 16
            // limit holds for the total, so --nak 10 --silent 7 fails on the last silence.
            ok = ParseCount(value, board::kMaxScript, &count);
            const std::vector<std::uint8_t> block = option == "--nak"
                                                        ? std::vector<std::uint8_t>(5, 0x15)
                                                        : std::vector<std::uint8_t>{};
            for (unsigned long n = 0; ok && n < count; ++n)
                ok = AddAck(config, block);
        } else if (option == "--acks") {
            ok = ParseAcks(value, config);
        } else if (option == "--reply-faults") {
            ok = ParseReplyFaults(value, config);
        } else if (option == "--noise") {
            std::vector<std::uint8_t> bytes;
            // A later --noise replaces the earlier run, up to kMaxBlock (16) bytes; empty HEX
            // clears it.
            ok = tools::ParseHex(value, &bytes) && bytes.size() <= board::kMaxBlock;
            if (ok) {
                config.noise.length = static_cast<std::uint16_t>(bytes.size());
                if (!bytes.empty()) std::memcpy(config.noise.bytes, bytes.data(), bytes.size());
            }
        } else if (option == "--reply-delay") {
            ok = ParseMs(value, &config.reply_delay_us);
        } else if (option == "--resend-gap") {
            ok = ParseMs(value, &config.resend_gap_us);
        } else if (option == "--unplug-after") {
            // Zero is rejected because 0 in unplug_after_frames means the board never unplugs.
            ok = ParseCount(value, UINT32_MAX, &count) && count > 0;
            config.unplug_after_frames = static_cast<std::uint32_t>(count);
        } else if (option == "--usbip-server") {
            options->usbip_server = value;
            ok = !value.empty();
        } else if (option == "--usb-serial") {
            options->usb_serial = value;
            // The serial text is limited to 32 characters.
            ok = !value.empty() && value.size() <= 32;
        } else if (option == "--device") {
            options->device = value;
            ok = !value.empty();
        } else if (option == "--ready-fd") {
            // Descriptors are decimal numbers up to 1 << 20 (1048576); they are only stored here,
            // not checked as open.
            ok = ParseCount(value, 1 << 20, &count);
            options->ready_fd = static_cast<int>(count);
        } else if (option == "--lifeline-fd") {
            ok = ParseCount(value, 1 << 20, &count);
            options->lifeline_fd = static_cast<int>(count);
        } else {
            *error = std::string(option) + ": unknown option";
            return false;
        }
        if (!ok) {
            *error = std::string(option) + ": bad value '" + std::string(value) + "'";
            return false;
        }
    }
    // At most one of --usb, --usbip-server and --device may be given, counted after all options,
    // so their order does not matter; none of them means a pseudo-terminal.
    const int places = (options->usb ? 1 : 0) + (options->usbip_server.empty() ? 0 : 1) +
                       (options->device.empty() ? 0 : 1);
    if (places > 1) {
        *error = "--usb, --usbip-server and --device each say where the board plays: give one";
        return false;
    }
    // With process id 4242 the default serial is "ZB4242"; a --usb-serial value is kept as given.
    if (options->usb_serial.empty()) options->usb_serial = "ZB" + std::to_string(getpid());
    return true;
}

}  // namespace zolt::emulator
