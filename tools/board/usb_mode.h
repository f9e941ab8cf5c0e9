// SPDX-License-Identifier: MIT
//
// zolt-board as USB hardware: the board behind an emulated FT232R-type
// bridge, attached to this machine's kernel through the USB/IP virtual host
// controller, or served to USB/IP clients over TCP.
#pragma once

#include "options.h"

namespace zolt::emulator {

// Plays until a signal arrives on signal_fd, the lifeline ends, an "unplug"
// line comes on standard input, the scripted unplug happens or the host
// detaches the device (exit code 0); 1 when the device cannot be attached or
// served.
int RunUsbMode(const Options& options, int signal_fd);

}  // namespace zolt::emulator
