// SPDX-License-Identifier: MIT
#include "kernel_attach.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "usbip_wire.h"
#include "vhci.h"

namespace zolt::emulator {

// Our end, pair[0], is made non-blocking and registered before the attach, because the kernel may
// speak at once. Our copy of pair[1] is closed whether or not the attach succeeds.
bool KernelAttachment::Attach(Connections& connections, std::uint32_t devid, std::uint64_t now_us,
                              std::string* error) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    // The kernel speaks first, as soon as it has the socket: the session
    // must exist by then, though nothing is read before the loop runs.
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    connections.AddKernel(pair[0], now_us);
    const bool attached = usb::vhci::Attach(usb::vhci::kController, pair[1], devid,
                                            usb::usbip::kSpeedFull, &port_, error);
    close(pair[1]);
    if (!attached) return false;
    devid_ = devid;
    next_look_us_ = now_us;
    deadline_us_ = now_us + kTtyWaitUs;
    return true;
}

// Looks every 5 ms until 20 s after Attach. Attached at 0 with no tty by 20,000,000, it returns
// true with an empty name. Afterwards next_look_us_ is UINT64_MAX, so later calls return false.
bool KernelAttachment::LookForTty(std::uint64_t now_us, std::string* tty) {
    if (now_us < next_look_us_) return false;
    const std::string name = usb::vhci::FindTty(usb::vhci::kController, port_);
    if (name.empty() && now_us < deadline_us_) {
        next_look_us_ = now_us + kTtyLookEveryUs;
        return false;
    }
    *tty = name.empty() ? "" : "/dev/" + name;
    next_look_us_ = UINT64_MAX;
    return true;
}

bool KernelAttachment::Detach(std::string* error) {
    // port_ below 0 means never attached or already detached, so repeat calls return true.
    if (port_ < 0) return true;
    const bool done = usb::vhci::DetachIfHeld(usb::vhci::kController, port_, devid_, error);
    port_ = -1;
    return done;
}

}  // namespace zolt::emulator
