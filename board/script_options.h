// SPDX-License-Identifier: MIT
// A played board's script, in the options every player of the board reads
// alike: zolt-board on its command line, the virtual D2XX driver in its
// configuration, one board after another. Each player reads its own options
// (where and how it plays) itself, and hands the rest here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_model.h"

namespace zolt::board {

struct Script {
    Config config = ScriptDefaults();
    // The bridge's USB serial number (--usb-serial); empty: the player's
    // default for the board.
    std::string serial;

    // What a board does when its script says nothing: the model's defaults,
    // and PutData records kept.
    static Config ScriptDefaults();
};

// The options of the player itself, around the script's.
struct PlayerOptions {
    std::vector<std::string_view> flags;   // options without a value
    std::vector<std::string_view> valued;  // options with one
    // Reads one of them (value is empty for a flag); false with a message
    // for a bad value, or for an option that means nothing to this player.
    std::function<bool(std::string_view option, std::string_view value, std::string* error)> take;
};

// Reads a board's options in order: the script's into script, the player's
// through player.take. False with a message that names the option on an
// unknown option, a missing value or a bad one.
bool ParseBoardOptions(const std::vector<std::string_view>& args, const PlayerOptions& player,
                       Script* script, std::string* error);

// A serial number a board may carry: 1 to 15 printable ASCII characters,
// no blanks (what a D2XX listing's 16-byte field holds, with its end).
bool IsSerialNumber(std::string_view text);
inline constexpr std::size_t kMaxSerialLength = 15;

// Numbers in options: a decimal count up to max, and milliseconds (with a
// fraction, up to an hour) as microseconds.
bool ParseCount(std::string_view text, unsigned long max, unsigned long* value);
bool ParseMs(std::string_view text, std::uint32_t* us);
// A seed of random faults: a decimal number of 64 bits.
bool ParseSeed(std::string_view text, std::uint64_t* seed);

// The script options, for a player's usage text.
extern const char* const kScriptUsage;

}  // namespace zolt::board
