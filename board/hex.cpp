// SPDX-License-Identifier: MIT
#include "board/hex.h"

#include <cstdio>

namespace zolt::tools {

namespace {

// Returns -1 for any character that is not a hex digit in either case; ParseHex treats that as
// failure.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Three characters a byte cover two digits and a space; only the first byte has no leading space,
// so bytes 16 00 give "16 00".
std::string FormatHex(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    text.reserve(length * 3);
    char part[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(part, sizeof part, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += part;
    }
    return text;
}

bool ParseHex(std::string_view text, std::vector<std::uint8_t>* bytes) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Separators may appear anywhere and repeat, but the two digits of a byte must be
        // adjacent: "0 1" fails.
        if (c == ' ' || c == ':' || c == ',') {
            ++i;
            continue;
        }
        // An odd digit count fails on the last digit; bytes already appended stay in the vector.
        if (i + 1 >= text.size()) return false;
        const int high = DigitValue(c);
        const int low = DigitValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes->push_back(static_cast<std::uint8_t>(high * 16 + low));
        i += 2;
    }
    return true;
}

}  // namespace zolt::tools
