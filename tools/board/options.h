// SPDX-License-Identifier: MIT
// zolt-board's command line: the board's script and where it plays.
#pragma once

#include <string>

#include "board/script_options.h"

namespace zolt::emulator {

struct Options {
    board::Script script;
    std::string device;        // a serial device to play on; empty: a new pseudo-terminal
    int ready_fd = -1;         // where to write the line's path once it is ready
    int lifeline_fd = -1;      // stop when this descriptor reaches its end
    bool usb = false;          // attach as USB hardware to the local kernel
    std::string usbip_server;  // serve as a USB/IP device on this [ADDR:]PORT
    bool help = false;
};

// Fills options from the arguments; false with a message on a bad one. The
// script's serial number is ZB and the process id unless given.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The usage text, board script included.
std::string Usage();

}  // namespace zolt::emulator
