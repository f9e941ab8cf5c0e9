// SPDX-License-Identifier: MIT
// zolt-board --usb: the board's USB side handed to this machine's kernel
// through the USB/IP virtual host controller, and the tty ftdi_sio makes
// for it.
#pragma once

#include <cstdint>
#include <string>

#include "connections.h"

namespace zolt::emulator {

class KernelAttachment {
  public:
    // How often and how long to look for the tty.
    static constexpr std::uint64_t kTtyLookEveryUs = 5'000;
    static constexpr std::uint64_t kTtyWaitUs = 20'000'000;

    // Attaches the device devid, whose session the kernel's end of the
    // connection reaches through connections.
    bool Attach(Connections& connections, std::uint32_t devid, std::uint64_t now_us,
                std::string* error);
    int port() const { return port_; }

    // Looks for the tty when it is time to; true once there is an answer:
    // *tty is "/dev/ttyUSBn", or empty when none came in time.
    bool LookForTty(std::uint64_t now_us, std::string* tty);
    // When LookForTty wants to look again; UINT64_MAX once it has answered.
    std::uint64_t next_look_us() const { return next_look_us_; }

    // Unplugs the device, unless the kernel has let it go already.
    bool Detach(std::string* error);

  private:
    int port_ = -1;
    std::uint32_t devid_ = 0;
    std::uint64_t next_look_us_ = UINT64_MAX;
    std::uint64_t deadline_us_ = 0;
};

}  // namespace zolt::emulator
