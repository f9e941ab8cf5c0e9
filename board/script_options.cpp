// SPDX-License-Identifier: MIT
#include "board/script_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "board/hex.h"

namespace zolt::board {

const char* const kScriptUsage =
    R"(Board script (UNIT is 0 or 1; REQUEST is standby, get-all-data, get-data or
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
  --random-faults SEED        draw the faults above at random instead, from
                              SEED (0 to 18446744073709551615): every frame
                              from the host is answered ACK, NAK or nothing,
                              or unplugs the board; every reply frame may be
                              withheld, spoiled or led by noise. The same
                              seed gives the same faults at the same frames;
                              not with the options above but --reply-delay
                              and --resend-gap

Identity:
  --usb-serial TEXT           the bridge's USB serial number, 1 to 15
                              printable characters without blanks
)";

namespace {

// Empty parts are kept: "a,,b" gives a, an empty part and b; a trailing separator gives a trailing
// empty part; empty text gives one empty part. At npos, substr takes the rest of the text.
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

bool ParseRequest(std::string_view text, Request* request) {
    static constexpr std::pair<std::string_view, Request> kNames[] = {
        {"standby", Request::Standby},
        {"get-all-data", Request::GetAllData},
        {"get-data", Request::GetData},
        {"put-data", Request::PutData},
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
bool ParseUnitSetting(std::string_view text, int* unit, Request* request,
                      std::vector<std::uint8_t>* bytes) {
    const std::size_t colon = text.find(':');
    const std::size_t equals = text.find('=');
    // The colon must sit at index 1, so the unit is one character, and the first '=' must come
    // after it: "1:get-data=0102" gives unit 1, get-data and the bytes 01 02.
    if (colon != 1 || equals == std::string_view::npos || equals < colon) return false;
    if (text[0] != '0' && text[0] != '1') return false;
    *unit = text[0] - '0';
    return ParseRequest(text.substr(colon + 1, equals - colon - 1), request) &&
           tools::ParseHex(text.substr(equals + 1), bytes);
}

// This fails when the script already holds kMaxScript blocks or the bytes exceed one block;
// entries added earlier by the same option stay.
bool AddAck(Config& config, const std::vector<std::uint8_t>& bytes) {
    if (config.ack_script_length == kMaxScript || bytes.size() > kMaxBlock) {
        return false;
    }
    Block& block = config.ack_script[config.ack_script_length++];
    block.length = static_cast<std::uint16_t>(bytes.size());
    // A silence has no bytes, and an empty vector may have no storage at all.
    if (!bytes.empty()) std::memcpy(block.bytes, bytes.data(), bytes.size());
    return true;
}

bool ParseAcks(std::string_view list, Config& config) {
    for (std::string_view item : Split(list, ',')) {
        std::vector<std::uint8_t> bytes;
        // ack and nak become five-byte blocks of 0x06 and 0x15, the same nak block that --nak
        // adds.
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

bool ParseReplyFaults(std::string_view list, Config& config) {
    for (std::string_view item : Split(list, ',')) {
        ReplyFault fault{};
        if (item == "none") {
            fault = ReplyFault::None;
        } else if (item == "bad-checksum") {
            fault = ReplyFault::BadChecksum;
        } else if (item == "bad-end") {
            fault = ReplyFault::BadEnd;
        } else if (item == "missing") {
            fault = ReplyFault::Missing;
        } else {
            return false;
        }
        // When the list is full the whole option fails, and the faults read so far stay in the
        // config.
        if (config.reply_faults_length == kMaxScript) return false;
        config.reply_faults[config.reply_faults_length++] = fault;
    }
    return true;
}

}  // namespace

bool ParseCount(std::string_view text, unsigned long max, unsigned long* value) {
    if (text.empty()) return false;
    const std::string copy(text);
    char* end = nullptr;
    *value = std::strtoul(copy.c_str(), &end, 10);
    // strtoul would accept a leading minus and negate the value, so that is refused here; trailing
    // text such as "5x" leaves end on the x and fails. *value may be written even when false is
    // returned.
    return *end == '\0' && *value <= max && copy[0] != '-';
}

bool ParseSeed(std::string_view text, std::uint64_t* seed) {
    // Requiring a digit first refuses the sign and the blanks that strtoull would otherwise
    // accept.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const std::string copy(text);
    char* end = nullptr;
    // errno is cleared so that ERANGE can only come from this call: "18446744073709551616" is
    // refused rather than clamped.
    errno = 0;
    const unsigned long long value = std::strtoull(copy.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) return false;
    *seed = value;
    return true;
}

bool ParseMs(std::string_view text, std::uint32_t* us) {
    const std::string copy(text);
    char* end = nullptr;
    const double ms = std::strtod(copy.c_str(), &end);
    // !(ms >= 0) also refuses NaN; the one-hour cap, 3.6e9 microseconds, still fits in 32 bits.
    if (copy.empty() || *end != '\0' || !(ms >= 0) || ms > 3600e3) return false;
    *us = static_cast<std::uint32_t>(std::lround(ms * 1000.0));
    return true;
}

Config Script::ScriptDefaults() {
    Config config = DefaultConfig();
    config.store_put_data = true;
    return config;
}

bool IsSerialNumber(std::string_view text) {
    if (text.empty() || text.size() > kMaxSerialLength) return false;
    for (const char c : text) {
        // c <= ' ' refuses space and control characters, and c > '~' refuses DEL; bytes above 0x7F
        // fail one test or the other, whether char is signed or not.
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

namespace {

enum class Taken : std::uint8_t {
    Yes,  // a script option, read
    No,   // not a script option
    Bad,  // a script option with a bad or missing value
};

// Reads the script option at args[*at] with its value, and moves *at past
// them.
Taken TakeScriptOption(const std::vector<std::string_view>& args, std::size_t* at, Script* script,
                       std::string* error) {
    Config& config = script->config;
    const std::string_view option = args[*at];
    // This is the only script option without a value.
    if (option == "--no-store") {
        config.store_put_data = false;
        ++*at;
        return Taken::Yes;
    }
    static constexpr std::string_view kValued[] = {
        "--status",     "--data",         "--nak",        "--silent",
        "--acks",       "--reply-faults", "--noise",      "--reply-delay",
        "--resend-gap", "--unplug-after", "--usb-serial", "--random-faults"};
    // Not a script option: *at is left alone so the caller can offer the argument to the player.
    if (std::find(std::begin(kValued), std::end(kValued), option) == std::end(kValued)) {
        return Taken::No;
    }
    // A valued option given as the last argument fails here, before *at moves.
    if (*at + 1 >= args.size()) {
        *error = std::string(option) + ": its value is missing";
        return Taken::Bad;
    }
    const std::string_view value = args[*at + 1];
    *at += 2;
    bool ok = true;
    unsigned long count = 0;
    if (option == "--status" || option == "--data") {
        int unit = 0;
        Request request{};
        std::vector<std::uint8_t> bytes;
        ok = ParseUnitSetting(value, &unit, &request, &bytes);
        if (ok && option == "--status") {
            // A status is exactly one byte, stored per unit and per request.
            ok = bytes.size() == 1;
            if (ok) config.units[unit].status[static_cast<int>(request)] = bytes[0];
        } else if (ok) {
            // Data follows the status only in GetData and GetAllData replies, and holds at most
            // kMaxData bytes.
            ok = (request == Request::GetData || request == Request::GetAllData) &&
                 bytes.size() <= kMaxData;
            if (ok) SetData(config.units[unit], request, bytes.data(), bytes.size());
        }
    } else if (option == "--nak" || option == "--silent") {
        ok = ParseCount(value, kMaxScript, &count);
        // Each counted frame adds a block to the same list that --acks fills, in option order:
        // "--acks ack --nak 2" answers ACK, NAK, NAK. --silent adds empty blocks.
        const std::vector<std::uint8_t> block =
            option == "--nak" ? std::vector<std::uint8_t>(5, 0x15) : std::vector<std::uint8_t>{};
        for (unsigned long n = 0; ok && n < count; ++n)
            ok = AddAck(config, block);
    } else if (option == "--acks") {
        ok = ParseAcks(value, config);
    } else if (option == "--reply-faults") {
        ok = ParseReplyFaults(value, config);
    } else if (option == "--noise") {
        std::vector<std::uint8_t> bytes;
        // A later --noise replaces an earlier one.
        ok = tools::ParseHex(value, &bytes) && bytes.size() <= kMaxBlock;
        if (ok) {
            config.noise.length = static_cast<std::uint16_t>(bytes.size());
            if (!bytes.empty()) std::memcpy(config.noise.bytes, bytes.data(), bytes.size());
        }
    } else if (option == "--reply-delay") {
        ok = ParseMs(value, &config.reply_delay_us);
    } else if (option == "--resend-gap") {
        ok = ParseMs(value, &config.resend_gap_us);
    } else if (option == "--unplug-after") {
        // Zero is refused, since CheckFaults reads a zero unplug_after_frames as not given.
        ok = ParseCount(value, UINT32_MAX, &count) && count > 0;
        config.unplug_after_frames = static_cast<std::uint32_t>(count);
    } else if (option == "--usb-serial") {
        ok = IsSerialNumber(value);
        script->serial = value;
    } else if (option == "--random-faults") {
        ok = ParseSeed(value, &config.fault_seed);
        // This only sets the flag; CheckFaults later refuses it alongside scripted faults,
        // whichever was given first.
        config.random_faults = true;
    }
    if (!ok) {
        *error = std::string(option) + ": bad value '" + std::string(value) + "'";
        return Taken::Bad;
    }
    return Taken::Yes;
}

bool Among(const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Random faults take the place of the scripted ones: a script with both
// would not say which wins.
bool CheckFaults(const Config& config, std::string* error) {
    // This runs once, after every option is read, so the order of --random-faults and the scripted
    // options does not matter. --reply-delay, --resend-gap, statuses and data are allowed with it.
    if (!config.random_faults) return true;
    if (config.ack_script_length == 0 && config.reply_faults_length == 0 &&
        config.noise.length == 0 && config.unplug_after_frames == 0) {
        return true;
    }
    *error =
        "--random-faults: draws every fault itself; give no --nak, --silent, --acks, "
        "--reply-faults, --noise or --unplug-after with it";
    return false;
}

}  // namespace

bool ParseBoardOptions(const std::vector<std::string_view>& args, const PlayerOptions& player,
                       Script* script, std::string* error) {
    // at moves only inside TakeScriptOption or below, so every argument is read once, in order.
    for (std::size_t at = 0; at < args.size();) {
        // Bad stops the whole parse; error already names the option.
        const Taken taken = TakeScriptOption(args, &at, script, error);
        if (taken == Taken::Bad) return false;
        if (taken == Taken::Yes) continue;
        // Not a script option: the player's flags take no value, its valued options take the next
        // argument, and anything else is unknown.
        const std::string_view option = args[at++];
        std::string_view value;
        if (Among(player.valued, option)) {
            if (at >= args.size()) {
                *error = std::string(option) + ": its value is missing";
                return false;
            }
            value = args[at++];
        } else if (!Among(player.flags, option)) {
            *error = std::string(option) + ": unknown option";
            return false;
        }
        // A flag reaches take with an empty value.
        if (!player.take(option, value, error)) return false;
    }
    return CheckFaults(script->config, error);
}

}  // namespace zolt::board
