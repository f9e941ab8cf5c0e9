// SPDX-License-Identifier: MIT
// Bytes as hexadecimal text, both ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::tools {

// "16 00 01 5A 5A 17"
std::string FormatHex(const std::uint8_t* bytes, std::size_t length);
inline std::string FormatHex(const std::vector<std::uint8_t>& bytes) {
    return FormatHex(bytes.data(), bytes.size());
}

// Appends the bytes of text: pairs of hex digits, optionally separated by
// spaces, colons or commas ("0102", "01 02", "01:02"). False on anything else.
bool ParseHex(std::string_view text, std::vector<std::uint8_t>* bytes);

}  // namespace zolt::tools
