// SPDX-License-Identifier: MIT
// A played board's script, in the options every player of the board reads
// alike: zolt-board on its command line, the virtual D2XX driver in its
// configuration, one board after another. Each player reads its own options
// (where and how it plays) itself, and hands the rest here.
#pragma once

#include <cstddef>
#include <cstdint>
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

enum class Taken : std::uint8_t {
    Yes,  // a script option, read
    No,   // not a script option: the player's own, or unknown
    Bad,  // a script option with a bad or missing value
};

// Reads the script option at args[*at] with its value, and moves *at past
// them. On Bad, error says which option and why.
Taken TakeScriptOption(const std::vector<std::string_view>& args, std::size_t* at, Script* script,
                       std::string* error);

// A serial number a board may carry: 1 to 15 printable ASCII characters,
// no blanks (what a D2XX listing's 16-byte field holds, with its end).
bool IsSerialNumber(std::string_view text);
inline constexpr std::size_t kMaxSerialLength = 15;

// Numbers in options: a decimal count up to max, and milliseconds (with a
// fraction, up to an hour) as microseconds.
bool ParseCount(std::string_view text, unsigned long max, unsigned long* value);
bool ParseMs(std::string_view text, std::uint32_t* us);

// The script options, for a player's usage text.
extern const char* const kScriptUsage;

}  // namespace zolt::board
