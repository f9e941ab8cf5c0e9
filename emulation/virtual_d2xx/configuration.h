// SPDX-License-Identifier: MIT
//
// The virtual driver's configuration: how many boards it shows and how each
// behaves, in the board script's options (as zolt-board reads them) and the
// driver's own, one board after another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/script_options.h"

namespace zolt::virtual_d2xx {

struct BoardSetup {
    board::Config config = board::Script::ScriptDefaults();
    // Its serial number: --usb-serial's, or VIRT0001 for the first board
    // configured, VIRT0002 for the second, and so on.
    std::string serial;
    // With --unplug-after or --random-faults, how long the board stays away
    // before it comes back (--replug-after MS); UINT64_MAX: it never does.
    std::uint64_t replug_after_us = UINT64_MAX;
    std::string trace;  // where its trace goes: a file, "-" for standard error, empty for none
    std::string text;   // the board's options as written
};

// Boards are separated by ';' or by line ends; '#' starts a comment that runs
// to the end of its line. Blank lines are skipped, but an empty text between
// two ';' is a well-behaved board, and so is a configuration with no board at
// all. Two boards may not carry one serial number. False with a message
// naming the board on a bad option.
bool ParseConfiguration(std::string_view text, std::vector<BoardSetup>* boards, std::string* error);

// More boards than this are refused: the handles carry the board's number.
inline constexpr std::size_t kMaxBoards = 64;

}  // namespace zolt::virtual_d2xx
