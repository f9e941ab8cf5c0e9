// SPDX-License-Identifier: MIT
#include "configuration.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace zolt::virtual_d2xx {

namespace {

// Splits a board's text into words at blanks; quotes keep blanks inside a
// word ("0:get-data=01 02").
bool SplitWords(std::string_view text, std::vector<std::string>* words) {
    // A quote opens a word and is itself dropped. Inside it, the other quote character is kept as
    // a literal. For example, 0:get-data='01 02' x gives the words "0:get-data=01 02" and "x".
    std::string word;
    bool in_word = false;
    char quote = 0;
    for (const char c : text) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '"' || c == '\'') {
            // Marking the word started here is what lets an empty pair of quotes produce an empty
            // word.
            quote = c;
            in_word = true;
        } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            // Words are only pushed when one is open, so runs of blanks never produce empty words.
            if (in_word) words->push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words->push_back(word);
    // Text that ends inside a quote returns false, even though the words before it were already
    // added.
    return quote == 0;
}

// A board's script and the driver's own options: --trace and --replug-after.
bool ParseBoard(std::string_view text, BoardSetup* setup, std::string* error) {
    // The text is kept exactly as written, before splitting, for the trace's opening line.
    setup->text = std::string(text);
    std::vector<std::string> words;
    if (!SplitWords(text, &words)) {
        *error = "a quote is not closed";
        return false;
    }
    board::PlayerOptions own;
    own.flags = {"--usb", "--help"};
    own.valued = {"--trace",  "--replug-after", "--usbip-server",
                  "--device", "--ready-fd",     "--lifeline-fd"};
    // Only --trace and --replug-after are accepted here. Any other option that reaches take is
    // refused with a message saying it belongs to zolt-board.
    own.take = [setup](std::string_view option, std::string_view value, std::string* why) {
        if (option == "--trace") {
            setup->trace = value;
            // An empty --trace value is refused rather than read as meaning no trace.
            if (value.empty()) *why = "--trace: the file (or - for standard error) is missing";
            return !value.empty();
        }
        if (option == "--replug-after") {
            std::uint32_t us = 0;
            // The value from board::ParseMs goes into us and from there into replug_after_us;
            // anything it rejects fails this board.
            if (!board::ParseMs(value, &us)) {
                *why = "--replug-after: bad value '" + std::string(value) + "'";
                return false;
            }
            setup->replug_after_us = us;
            return true;
        }
        *why = std::string(option) +
               ": zolt-board's own option (where it plays); the driver is this board's line";
        return false;
    };
    board::Script script;
    if (!board::ParseBoardOptions({words.begin(), words.end()}, own, &script, error)) {
        return false;
    }
    // replug_after_us only changes from its UINT64_MAX default through --replug-after. So this
    // requires that option to come with a nonzero unplug_after_frames or with random faults.
    if (setup->replug_after_us != UINT64_MAX && script.config.unplug_after_frames == 0 &&
        !script.config.random_faults) {
        *error =
            "--replug-after: the board must leave the bus first: give --unplug-after or "
            "--random-faults too";
        return false;
    }
    // Only the configuration and serial number are taken from the script; the rest of it is
    // dropped.
    setup->config = script.config;
    setup->serial = script.serial;
    return true;
}

// Strips blanks at both ends; text that is all blanks becomes empty.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0)
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0)
        text.remove_suffix(1);
    return text;
}

}  // namespace

bool ParseConfiguration(std::string_view text, std::vector<BoardSetup>* boards,
                        std::string* error) {
    boards->clear();
    std::size_t line_start = 0;
    // Uses <= so the part after the last newline is still read. An empty text goes through once as
    // one empty line, and that line is skipped.
    while (line_start <= text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = text.size();
        std::string_view line = text.substr(line_start, line_end - line_start);
        // Everything from the first '#' is cut before trimming, including a '#' inside quotes.
        line = Trim(line.substr(0, line.find('#')));
        line_start = line_end + 1;
        if (line.empty()) continue;
        std::size_t start = 0;
        // Each ';' starts another board. "a;;b" gives three boards, the middle one well-behaved,
        // and a trailing ';' adds an empty, well-behaved board.
        for (;;) {
            const std::size_t end = line.find(';', start);
            const std::string_view board_text =
                Trim(line.substr(start, end == std::string_view::npos ? end : end - start));
            // The limit is checked before each board is added, so 64 boards are accepted and a
            // 65th is refused.
            if (boards->size() == kMaxBoards) {
                *error = "more than " + std::to_string(kMaxBoards) + " boards";
                return false;
            }
            BoardSetup setup;
            std::string why;
            if (!ParseBoard(board_text, &setup, &why)) {
                *error = "board " + std::to_string(boards->size()) + " (\"" +
                         std::string(board_text) + "\"): " + why;
                return false;
            }
            boards->push_back(std::move(setup));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    // A configuration with no board at all becomes one well-behaved board.
    if (boards->empty()) boards->emplace_back();
    for (std::size_t i = 0; i < boards->size(); ++i) {
        BoardSetup& board = (*boards)[i];
        if (board.serial.empty()) {
            char serial[16];
            // The default is VIRT followed by the board's position counted from one, in four
            // digits; the third board gets VIRT0003.
            std::snprintf(serial, sizeof serial, "VIRT%04u", static_cast<unsigned>(i + 1));
            board.serial = serial;
        }
        for (std::size_t j = 0; j < i; ++j) {
            // Each serial is compared with every earlier one. If board 0 takes the default
            // VIRT0001 and board 1 gives --usb-serial VIRT0001, the parse fails at board 1.
            if ((*boards)[j].serial == board.serial) {
                *error = "board " + std::to_string(i) + ": serial number " + board.serial +
                         " is board " + std::to_string(j) + "'s already";
                return false;
            }
        }
    }
    return true;
}

}  // namespace zolt::virtual_d2xx
