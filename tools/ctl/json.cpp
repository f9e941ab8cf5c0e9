// SPDX-License-Identifier: MIT
#include "json.h"

#include <cstdio>

namespace zolt::ctl {

namespace {

// The length of the valid UTF-8 sequence at text[at], or 0.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    // Returns 0 both for a byte that cannot start a sequence and for a sequence that is cut short
    // or broken, so the caller treats all three alike.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // Lead bytes 0xC0 and 0xC1 are refused because UTF-8 only uses them for overlong two-byte
    // forms, and bytes from 0xF5 up would encode past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    // A sequence cut off by the end of text counts as invalid: a lone 0xE2 as the last byte gives
    // 0 and is replaced.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else if (c < 0x80) {
            json += static_cast<char>(c);
        } else if (const std::size_t length = Utf8Length(text, i); length > 0) {
            // The whole sequence is copied unchanged; the continue skips the single-byte ++i
            // below.
            json.append(text, i, length);
            i += length;
            continue;
        } else {
            // This is U+FFFD encoded in UTF-8. It replaces only the one bad byte, and the next
            // byte is judged afresh.
            json += "\xEF\xBF\xBD";
        }
        ++i;
    }
    return json + "\"";
}

}  // namespace zolt::ctl
