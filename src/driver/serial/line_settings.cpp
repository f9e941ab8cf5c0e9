// SPDX-License-Identifier: MIT
// Line settings through termios and the modem-control ioctls.
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cerrno>

#include "line_settings.h"
#include "open_ports.h"

namespace zolt::serial {

namespace {

// D2XX values of the settings the back-end supports.
constexpr std::uint8_t kBits7 = 7;
// Stop bits in the driver's values are 0 for one and 2 for two, so FT_STOP_BITS_1 and kStopBits2
// are the only accepted values.
constexpr std::uint8_t kStopBits2 = 2;
constexpr std::uint8_t kParityNone = 0;
constexpr std::uint8_t kParityOdd = 1;

// Pairs a driver baud number with its termios speed constant.
struct BaudRate {
    FT_DWORD baud;
    speed_t speed;
};

// The match is exact: 4800 finds B4800, but 250000 finds nothing and FT_SetBaudRate returns
// FT_INVALID_PARAMETER without touching the port.
constexpr BaudRate kBaudRates[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// True only for a character device whose major number lies in the Unix98 pty slave range; a failed
// fstat counts as no pty, so Update's EINVAL stays a failure.
bool IsPseudoTerminal(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned int device_major = major(info.st_rdev);
    return device_major >= UNIX98_PTY_SLAVE_MAJOR &&
           device_major < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
}

// Applies change to the port's termios. A pseudo-terminal has no parity and
// always 8 data bits: the kernel takes the rest of the settings, and the C
// library then reports EINVAL for what it kept as it was. That is no failure.
template <typename Change>
FT_STATUS Update(FT_HANDLE handle, Change change) {
    OpenPort* port = Lookup(handle);
    if (port == nullptr) return FT_INVALID_HANDLE;
    termios settings{};
    if (tcgetattr(port->fd, &settings) != 0) return FT_IO_ERROR;
    change(settings);
    if (SetAttributes(port->fd, settings) == 0) return FT_OK;
    // errno is read straight after SetAttributes, before any other call can change it; only EINVAL
    // on a pseudo-terminal is forgiven.
    if (errno == EINVAL && IsPseudoTerminal(port->fd)) return FT_OK;
    return FT_IO_ERROR;
}

// Runs a modem-control or break ioctl. A line without such controls has
// nothing to set: success.
FT_STATUS Control(FT_HANDLE handle, unsigned long request, int bits) {
    OpenPort* port = Lookup(handle);
    if (port == nullptr) return FT_INVALID_HANDLE;
    // The bits are passed by address, as the modem-control requests read an int through a pointer.
    if (ioctl(port->fd, request, &bits) == 0) return FT_OK;
    return LacksControl(errno) ? FT_OK : FT_IO_ERROR;
}

}  // namespace

bool LacksControl(int error) {
    return error == ENOTTY || error == EINVAL || error == ENOSYS;
}

bool SetDataCharacteristics(termios* t, std::uint8_t word_length, std::uint8_t stop_bits,
                            std::uint8_t parity) {
    // Every value is checked before t is written, which keeps t unchanged on false.
    if ((word_length != FT_BITS_8 && word_length != kBits7) ||
        (stop_bits != FT_STOP_BITS_1 && stop_bits != kStopBits2) ||
        (parity != kParityNone && parity != kParityOdd && parity != FT_PARITY_EVEN)) {
        return false;
    }
    // All four fields are cleared first, so earlier bits such as PARODD cannot survive; 8 bits, 1
    // stop bit and even parity leave CS8 | PARENB.
    t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
    t->c_cflag |= word_length == FT_BITS_8 ? CS8 : CS7;
    if (stop_bits == kStopBits2) t->c_cflag |= CSTOPB;
    if (parity != kParityNone) t->c_cflag |= PARENB;
    if (parity == kParityOdd) t->c_cflag |= PARODD;
    return true;
}

}  // namespace zolt::serial

using namespace zolt::serial;

extern "C" {

FT_STATUS FT_CALL FT_ResetDevice(FT_HANDLE handle) {
    OpenPort* port = Lookup(handle);
    if (port == nullptr) return FT_INVALID_HANDLE;
    // TCIOFLUSH discards both unread input and output not yet sent.
    return tcflush(port->fd, TCIOFLUSH) == 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS FT_CALL FT_SetBaudRate(FT_HANDLE handle, FT_DWORD baud) {
    // The handle is checked before the rate, so a bad handle gives FT_INVALID_HANDLE even with an
    // unsupported rate.
    if (Lookup(handle) == nullptr) return FT_INVALID_HANDLE;
    for (const BaudRate& rate : kBaudRates) {
        if (rate.baud == baud) {
            return Update(handle, [&](termios& t) {
                // Input and output speed are always set to the same rate.
                cfsetispeed(&t, rate.speed);
                cfsetospeed(&t, rate.speed);
            });
        }
    }
    return FT_INVALID_PARAMETER;
}

FT_STATUS FT_CALL FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t word_length,
                                            std::uint8_t stop_bits, std::uint8_t parity) {
    if (Lookup(handle) == nullptr) return FT_INVALID_HANDLE;
    // The values are checked on a scratch termios, so bad ones are rejected before the port's
    // settings are read; the second call inside the lambda therefore cannot fail, and its result
    // is ignored.
    termios probe{};
    if (!SetDataCharacteristics(&probe, word_length, stop_bits, parity)) {
        return FT_INVALID_PARAMETER;
    }
    return Update(handle,
                  [&](termios& t) { SetDataCharacteristics(&t, word_length, stop_bits, parity); });
}

FT_STATUS FT_CALL FT_SetFlowControl(FT_HANDLE handle, std::uint16_t mode, std::uint8_t /*xon*/,
                                    std::uint8_t /*xoff*/) {
    if (Lookup(handle) == nullptr) return FT_INVALID_HANDLE;
    // The board's line has no flow control, and none other is offered.
    if (mode != FT_FLOW_NONE) return FT_INVALID_PARAMETER;
    // Both hardware (RTS/CTS) and software (XON/XOFF) flow control are switched off.
    return Update(handle, [](termios& t) {
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    });
}

FT_STATUS FT_CALL FT_SetDtr(FT_HANDLE handle) {
    // TIOCMBIS sets the given modem bits and TIOCMBIC clears them, leaving the other lines as they
    // were.
    return Control(handle, TIOCMBIS, TIOCM_DTR);
}

FT_STATUS FT_CALL FT_ClrDtr(FT_HANDLE handle) {
    return Control(handle, TIOCMBIC, TIOCM_DTR);
}

FT_STATUS FT_CALL FT_SetRts(FT_HANDLE handle) {
    return Control(handle, TIOCMBIS, TIOCM_RTS);
}

FT_STATUS FT_CALL FT_ClrRts(FT_HANDLE handle) {
    return Control(handle, TIOCMBIC, TIOCM_RTS);
}

FT_STATUS FT_CALL FT_SetBreakOff(FT_HANDLE handle) {
    return Control(handle, TIOCCBRK, 0);
}

FT_STATUS FT_CALL FT_SetTimeouts(FT_HANDLE handle, FT_DWORD read_ms, FT_DWORD write_ms) {
    OpenPort* port = Lookup(handle);
    if (port == nullptr) return FT_INVALID_HANDLE;
    // The timeouts are only stored on the port entry and no termios is changed, so with a valid
    // handle this always returns FT_OK.
    port->read_timeout_ms = read_ms;
    port->write_timeout_ms = write_ms;
    return FT_OK;
}

}  // extern "C"
