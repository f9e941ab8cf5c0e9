// SPDX-License-Identifier: MIT
#include "usb_trace.h"

#include <cstdio>

namespace zolt::emulator {

namespace {

std::string Stamp(std::uint64_t at_us) {
    char stamp[32];
    // Milliseconds with three decimals, right-aligned in ten columns: 1234567 µs becomes "
    // 1234.567 ms".
    std::snprintf(stamp, sizeof stamp, "%10.3f ms", static_cast<double>(at_us) / 1000.0);
    return stamp;
}

}  // namespace

std::string LineSetText(std::uint64_t at_us, const usb::LineSettings& line) {
    return Stamp(at_us) + "  usb: line set to " + usb::FormatLine(line) +
           (usb::IsBoardLine(line) ? "" : " (the board does not understand this line)");
}

std::string UnreadableText(std::uint64_t at_us, std::uint64_t bytes,
                           const usb::LineSettings& line) {
    return Stamp(at_us) + "  host>board  " + std::to_string(bytes) +
           " bytes the board cannot read (line at " + usb::FormatLine(line) + ")";
}

}  // namespace zolt::emulator
