// SPDX-License-Identifier: MIT
// The driver's data characteristics as termios flags. A pseudo-terminal keeps
// neither parity nor the data bits, so the mapping is checked on its own.
#include <gtest/gtest.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "driver/serial/line_settings.h"

namespace zolt::testing {
namespace {

TEST(LineSettings, DataCharacteristicsAsTermiosFlags) {
    const struct {
        std::uint8_t bits, stop, parity;
        bool valid;
        tcflag_t size, set, clear;
    } cases[] = {
        {8, 0, 2, true, CS8, PARENB, CSTOPB | PARODD},  // the board's line: 8E1
        {8, 0, 0, true, CS8, 0, CSTOPB | PARENB | PARODD},
        {8, 0, 1, true, CS8, PARENB | PARODD, CSTOPB},
        {7, 2, 2, true, CS7, PARENB | CSTOPB, PARODD},
        {9, 0, 2, false, 0, 0, 0},
        {8, 1, 2, false, 0, 0, 0},  // one and a half stop bits
        {8, 0, 3, false, 0, 0, 0},  // mark parity
        {8, 0, 4, false, 0, 0, 0},  // space parity
    };
    for (const auto& c : cases) {
        termios t{};
        // Settings left from before must not survive.
        t.c_cflag = CS5 | CSTOPB | PARENB | PARODD | CREAD;
        const tcflag_t before = t.c_cflag;
        EXPECT_EQ(serial::SetDataCharacteristics(&t, c.bits, c.stop, c.parity), c.valid)
            << int(c.bits) << " " << int(c.stop) << " " << int(c.parity);
        if (!c.valid) {
            EXPECT_EQ(t.c_cflag, before);
            continue;
        }
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ(t.c_cflag & c.set, c.set);
        EXPECT_EQ(t.c_cflag & c.clear, 0u);
        EXPECT_NE(t.c_cflag & CREAD, 0u);
    }
}

// A modem-control or break request that finds no such control succeeds; one
// that finds a failed line does not. qemu-user answers the break requests
// with ENOSYS, a pseudo-terminal the modem-control ones with ENOTTY.
TEST(LineSettings, WhichControlErrorsMeanTheLineHasNoSuchControl) {
    const struct {
        int error;
        bool lacks_control;
    } cases[] = {
        {ENOTTY, true},  {EINVAL, true}, {ENOSYS, true}, {EIO, false},
        {ENODEV, false}, {ENXIO, false}, {EBADF, false}, {EPERM, false},
        {EFAULT, false}, {EINTR, false}, {0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serial::LacksControl(c.error), c.lacks_control) << std::strerror(c.error);
    }
}

}  // namespace
}  // namespace zolt::testing
