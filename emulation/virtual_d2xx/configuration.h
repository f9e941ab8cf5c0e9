// SPDX-License-Identifier: MIT
//
// The virtual driver's configuration: how many boards it shows and how each
// behaves, in zolt-board's own option syntax, one board after another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "board/board_model.h"

namespace zolt::virtual_d2xx {

struct BoardSetup {
    board::Config config = board::DefaultConfig();
    std::string trace;  // where its trace goes: a file, "-" for standard error, empty for none
    std::string text;   // the board's options as written
};

// Boards are separated by ';' or by line ends; '#' starts a comment that runs
// to the end of its line. Blank lines are skipped, but an empty text between
// two ';' is a well-behaved board, and so is a configuration with no board at
// all. False with a message naming the board on a bad option.
bool ParseConfiguration(std::string_view text, std::vector<BoardSetup>* boards, std::string* error);

// More boards than this are refused: the handles carry the board's number.
inline constexpr std::size_t kMaxBoards = 64;

}  // namespace zolt::virtual_d2xx
