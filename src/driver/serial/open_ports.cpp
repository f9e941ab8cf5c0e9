// SPDX-License-Identifier: MIT
// Opening and closing ports: exclusive hold of the tty, raw mode, and the
// table that validates handles.
#include "open_ports.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "monotonic.h"
#include "port_list.h"

namespace zolt::serial {

namespace {

// Timeouts of a port until the caller sets its own.
constexpr FT_DWORD kDefaultTimeoutMs = 500;
// How long a close waits for the driver's queue to empty before it gives the
// line up as stuck.
constexpr std::uint64_t kCloseDrainNs = 500 * kNsPerMs;
constexpr std::uint64_t kDrainPollNs = 1 * kNsPerMs;

OpenPort ports[kMaxOpenPorts];
// Handles are never reused, so a closed handle stays invalid after its entry
// is taken again. They point nowhere.
std::uintptr_t handles_issued;
constexpr std::uintptr_t kHandleBase = 0x5E000000;

// Opens a tty by the one recipe: non-blocking, not as controlling terminal,
// held exclusively, raw. Returns the descriptor, or -1 with *status set.
int OpenTty(const char* path, termios* saved, FT_STATUS* status) {
    int fd = -1;
    do {
        fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *status = errno == ENOENT || errno == ENXIO ? FT_DEVICE_NOT_FOUND : FT_DEVICE_NOT_OPENED;
        return -1;
    }
    // The lock keeps out every other process that asks for it, root
    // included; TIOCEXCL also keeps out those that do not ask.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || tcgetattr(fd, saved) != 0) {
        close(fd);
        *status = FT_DEVICE_NOT_OPENED;
        return -1;
    }
    ioctl(fd, TIOCEXCL);
    termios raw = *saved;
    cfmakeraw(&raw);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY);
    raw.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    raw.c_cflag |= CLOCAL | CREAD;
    // Reads return at once with what is queued; the driver calls do their
    // own waiting, on a deadline.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (SetAttributes(fd, raw) != 0) {
        ioctl(fd, TIOCNXCL);
        close(fd);
        *status = FT_IO_ERROR;
        return -1;
    }
    return fd;
}

// Asks the driver to hand each received byte on at once. A USB bridge holds
// short input until its latency timer runs out (16 ms by default on ftdi_sio),
// and every exchange ends with two short transfers from the board; in
// low-latency mode the driver sets that timer to 1 ms. A tty without serial
// settings (a pseudo-terminal) or a driver that refuses the change keeps its
// mode: the line still works, only slower. True when the mode was switched on
// here.
bool SetLowLatency(int fd) {
    serial_struct settings{};
    if (ioctl(fd, TIOCGSERIAL, &settings) != 0) return false;
    if ((settings.flags & ASYNC_LOW_LATENCY) != 0) return false;
    settings.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &settings) == 0;
}

// Switches low-latency mode off again. The other settings are read afresh, so
// only the flag the open set changes back.
void ClearLowLatency(int fd) {
    serial_struct settings{};
    if (ioctl(fd, TIOCGSERIAL, &settings) != 0) return;
    settings.flags &= ~ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &settings);
}

// Waits, within a bound, until the bytes written have left the port, so that
// the old line settings put back after it cannot garble the last of them.
// The driver's queue (TIOCOUTQ) empties once the bytes are in the bridge; the
// bridge then still holds them in its transmit buffer until they have gone
// out at the line's pace. tcdrain waits for that: on a USB bridge the driver
// asks the chip whether its transmitter is empty, and stops asking when the
// request fails (unplugged). It has no bound of its own, so it runs only once
// the queue is empty: then at most a transmit buffer is left to go out (an
// acknowledgement takes about 12 ms at 4800 baud 8E1, a full 256-byte buffer
// under 0.6 s). A queue that stays full (a stuck line) or a line that is gone
// skips it.
void DrainOutput(int fd) {
    const std::uint64_t deadline = NowNs() + kCloseDrainNs;
    for (;;) {
        int pending = 0;
        if (ioctl(fd, TIOCOUTQ, &pending) != 0) return;
        if (pending <= 0) break;
        if (NowNs() >= deadline) return;
        const timespec pause = Duration(kDrainPollNs);
        clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
    // Interrupted by a signal it returns early; the close goes on all the same.
    tcdrain(fd);
}

}  // namespace

OpenPort* Lookup(FT_HANDLE handle) {
    if (handle == nullptr) return nullptr;
    for (OpenPort& port : ports) {
        if (port.handle == handle) return &port;
    }
    return nullptr;
}

const OpenPort* OpenPorts() {
    return ports;
}

int SetAttributes(int fd, const termios& settings) {
    int result = 0;
    do {
        result = tcsetattr(fd, TCSANOW, &settings);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace zolt::serial

using namespace zolt::serial;

extern "C" FT_STATUS FT_CALL FT_Open(int index, FT_HANDLE* handle) {
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    if (index < 0) return FT_DEVICE_NOT_FOUND;
    const PortInfo* info = PortAt(static_cast<std::uint32_t>(index));
    if (info == nullptr || info->path[0] == '\0') return FT_DEVICE_NOT_FOUND;
    OpenPort* entry = nullptr;
    for (OpenPort& port : ports) {
        if (port.handle == nullptr) {
            entry = &port;
            break;
        }
    }
    if (entry == nullptr) return FT_INSUFFICIENT_RESOURCES;

    termios saved{};
    FT_STATUS status = FT_OK;
    const int fd = OpenTty(info->path, &saved, &status);
    if (fd < 0) return status;
    // An index names the device the last listing saw there. Its tty name may
    // have gone to another device since (unplugged, and another plugged in):
    // checked once the tty is held, so that what is open now is that device.
    if (!StillPresent(*info)) {
        ioctl(fd, TIOCNXCL);
        SetAttributes(fd, saved);
        close(fd);
        return FT_DEVICE_NOT_FOUND;
    }
    ++handles_issued;
    *entry = OpenPort{};
    entry->index = static_cast<std::uint32_t>(index);
    entry->device = *info;
    entry->handle = reinterpret_cast<FT_HANDLE>(kHandleBase + handles_issued * 0x10);
    entry->fd = fd;
    entry->saved = saved;
    entry->low_latency_set = SetLowLatency(fd);
    entry->read_timeout_ms = kDefaultTimeoutMs;
    entry->write_timeout_ms = kDefaultTimeoutMs;
    *handle = entry->handle;
    return FT_OK;
}

extern "C" FT_STATUS FT_CALL FT_Close(FT_HANDLE handle) {
    OpenPort* port = Lookup(handle);
    if (port == nullptr) return FT_INVALID_HANDLE;
    // On a line that is gone each of these fails at once; the entry is freed
    // all the same.
    DrainOutput(port->fd);
    ioctl(port->fd, TIOCNXCL);
    if (port->low_latency_set) ClearLowLatency(port->fd);
    SetAttributes(port->fd, port->saved);
    close(port->fd);  // also drops the lock
    *port = OpenPort{};
    return FT_OK;
}
