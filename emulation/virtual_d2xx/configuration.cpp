// SPDX-License-Identifier: MIT
#include "configuration.h"

#include <cctype>

#include "board/options.h"

namespace zolt::virtual_d2xx {

namespace {

// Splits a board's text into words at blanks; quotes keep blanks inside a
// word ("0:get-data=01 02").
bool SplitWords(std::string_view text, std::vector<std::string>* words) {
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
            quote = c;
            in_word = true;
        } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            if (in_word) words->push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words->push_back(word);
    return quote == 0;
}

// zolt-board's options play a board on a line of its own; here the driver is
// the line.
bool ParseBoard(std::string_view text, BoardSetup* setup, std::string* error) {
    setup->text = std::string(text);
    std::vector<std::string> words;
    if (!SplitWords(text, &words)) {
        *error = "a quote is not closed";
        return false;
    }
    std::vector<char*> argv{const_cast<char*>("zolt-board")};
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--trace") {
            if (i + 1 == words.size() || words[i + 1].empty()) {
                *error = "--trace: the file (or - for standard error) is missing";
                return false;
            }
            setup->trace = words[++i];
            continue;
        }
        argv.push_back(words[i].data());
    }
    emulator::Options options;
    if (!emulator::ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, error)) {
        return false;
    }
    if (options.help || !options.device.empty() || options.ready_fd >= 0 ||
        options.lifeline_fd >= 0) {
        *error = "--help, --device, --ready-fd and --lifeline-fd are zolt-board's own";
        return false;
    }
    setup->config = options.config;
    return true;
}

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
    while (line_start <= text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = text.size();
        std::string_view line = text.substr(line_start, line_end - line_start);
        line = Trim(line.substr(0, line.find('#')));
        line_start = line_end + 1;
        if (line.empty()) continue;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = line.find(';', start);
            const std::string_view board_text =
                Trim(line.substr(start, end == std::string_view::npos ? end : end - start));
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
    if (boards->empty()) {
        // zolt-board's defaults, which its option parser sets.
        BoardSetup setup;
        std::string why;
        ParseBoard("", &setup, &why);
        boards->push_back(std::move(setup));
    }
    return true;
}

}  // namespace zolt::virtual_d2xx
