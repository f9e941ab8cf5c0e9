// SPDX-License-Identifier: MIT
// zolt-board's command line: the board's script and where it plays.
#pragma once

#include <string>

#include "board/board_model.h"

namespace zolt::emulator {

struct Options {
    board::Config config = board::DefaultConfig();
    std::string device;        // a serial device to play on; empty: a new pseudo-terminal
    int ready_fd = -1;         // where to write the line's path once it is ready
    int lifeline_fd = -1;      // stop when this descriptor reaches its end
    bool usb = false;          // attach as USB hardware to the local kernel
    std::string usbip_server;  // serve as a USB/IP device on this [ADDR:]PORT
    std::string usb_serial;    // the bridge's serial number in USB modes
    bool help = false;
};

// Fills options from the arguments; false with a message on a bad one.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

extern const char* const kUsage;

}  // namespace zolt::emulator
