// SPDX-License-Identifier: MIT
#include "line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zolt::emulator {

namespace {

std::string Failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Raw bytes at 4800 baud, 8E1. A pseudo-terminal has no parity (asking for
// it fails); on a pty the point is that nothing echoes or cooks input.
bool MakeRaw(int fd, bool parity) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    cfsetispeed(&settings, B4800);
    cfsetospeed(&settings, B4800);
    settings.c_cflag |= CLOCAL | CREAD | (parity ? PARENB : 0);
    settings.c_cflag &= ~static_cast<tcflag_t>(PARODD | CSTOPB | CRTSCTS);
    // With the descriptor non-blocking, an empty line reads as EAGAIN; a read
    // of 0 bytes then only means the line is gone.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

bool OpenPseudoTerminal(Line* line, std::string* error) {
    line->fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (line->fd < 0) {
        *error = Failure("posix_openpt");
        return false;
    }
    char name[128];
    if (grantpt(line->fd) != 0 || unlockpt(line->fd) != 0 ||
        ptsname_r(line->fd, name, sizeof name) != 0) {
        *error = Failure("pseudo-terminal");
        CloseLine(*line);
        return false;
    }
    line->path = name;
    line->pty = true;
    // Holding the slave open keeps the master from seeing a hang-up each time
    // a host closes the port, and lets the line be made raw before any host
    // opens it: input must never be echoed back to the board.
    line->hold_fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line->hold_fd < 0 || !MakeRaw(line->hold_fd, false)) {
        *error = Failure(name);
        CloseLine(*line);
        return false;
    }
    return true;
}

bool OpenDevice(const std::string& path, Line* line, std::string* error) {
    line->fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line->fd < 0) {
        *error = Failure(path.c_str());
        return false;
    }
    if (flock(line->fd, LOCK_EX | LOCK_NB) != 0) {
        *error = path + ": in use by another program";
        CloseLine(*line);
        return false;
    }
    if (!MakeRaw(line->fd, true)) {
        *error = Failure(path.c_str());
        CloseLine(*line);
        return false;
    }
    line->path = path;
    return true;
}

void CloseLine(Line& line) {
    if (line.hold_fd >= 0) close(line.hold_fd);
    if (line.fd >= 0) close(line.fd);
    line.hold_fd = -1;
    line.fd = -1;
}

}  // namespace zolt::emulator
