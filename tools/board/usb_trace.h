// SPDX-License-Identifier: MIT
// The trace lines of the board as USB hardware that the board model does not
// make: the line settings the host's driver sets, and host bytes the board
// could not read on a line it does not understand.
#pragma once

#include <cstdint>
#include <string>

#include "ftdi_line.h"

namespace zolt::emulator {

std::string LineSetText(std::uint64_t at_us, const usb::LineSettings& line);
std::string UnreadableText(std::uint64_t at_us, std::uint64_t bytes, const usb::LineSettings& line);

}  // namespace zolt::emulator
