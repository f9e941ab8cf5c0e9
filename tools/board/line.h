// SPDX-License-Identifier: MIT
// The emulator's end of the serial line: a new pseudo-terminal, whose slave
// side the host opens like any tty, or a real serial device.
#pragma once

#include <string>

namespace zolt::emulator {

struct Line {
    int fd = -1;       // where the board reads and writes
    int hold_fd = -1;  // the pty's slave, kept open so hosts can come and go
    std::string path;  // what a host opens
    bool pty = false;
};

bool OpenPseudoTerminal(Line* line, std::string* error);
bool OpenDevice(const std::string& path, Line* line, std::string* error);
void CloseLine(Line& line);

}  // namespace zolt::emulator
