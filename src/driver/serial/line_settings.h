// SPDX-License-Identifier: MIT
// How the driver's line settings map onto termios.
#pragma once

#include <termios.h>

#include <cstdint>

namespace zolt::serial {

// Sets the data bits, stop bits and parity of the driver's values in t: 7 or 8
// bits; 1 or 2 stop bits; no, odd or even parity. False, with t unchanged, for
// any other value.
bool SetDataCharacteristics(termios* t, std::uint8_t word_length, std::uint8_t stop_bits,
                            std::uint8_t parity);

}  // namespace zolt::serial
