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

// Whether a modem-control or break request that failed with this errno found
// no such control on the line, rather than a line that failed. A line without
// the control has nothing to set or clear, so the driver call succeeds:
//   ENOTTY  the device has no such request (a pseudo-terminal's modem lines);
//   EINVAL  the driver knows the request but not for this line;
//   ENOSYS  the request never reached a driver: a layer between the program
//           and the kernel, such as a user-mode emulator, does not carry it.
// Anything else (EIO of a line that hung up, ENODEV of an unplugged adapter,
// EBADF) is a failure.
bool LacksControl(int error);

}  // namespace zolt::serial
