// SPDX-License-Identifier: MIT
//
// zolt-usbip-attach: attaches a USB/IP server's device to this machine's
// kernel, as the kernel's own client path does (import over TCP, then the
// connection handed to the virtual host controller), or detaches a port.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "usbip_client.h"
#include "vhci.h"

namespace {

constexpr const char* kUsage = R"(usage: zolt-usbip-attach [ADDR:]PORT [--busid BUSID]
       zolt-usbip-attach --detach VHCI_PORT

Imports the device BUSID (default: the first one the server lists) from the
USB/IP server at ADDR:PORT (loopback unless ADDR is given) and attaches it to
this machine's kernel through the vhci_hcd virtual host controller; prints
the controller's port. --detach unplugs the device on that port.
Needs root and the vhci-hcd module ('sudo modprobe vhci-hcd').
)";

int Fail(const std::string& message) {
    std::fprintf(stderr, "zolt-usbip-attach: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zolt::usb;
    std::string address;
    std::string busid;
    std::string detach;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if ((arg == "--busid" || arg == "--detach") && i + 1 < argc) {
            (arg == "--busid" ? busid : detach) = argv[++i];
        } else if (address.empty() && !arg.starts_with("-")) {
            address = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    std::string error;
    if (!detach.empty()) {
        if (!vhci::Detach(vhci::kController, std::atoi(detach.c_str()), &error)) return Fail(error);
        std::printf("zolt-usbip-attach: detached port %s\n", detach.c_str());
        return 0;
    }
    if (address.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (busid.empty() && !usbip::FirstDevice(address, &busid, &error)) return Fail(error);
    usbip::ExportedDevice device{};
    int port = -1;
    // Look for a port first: a refused import costs the server nothing.
    if (!vhci::FindFreePort(vhci::kController, usbip::kSpeedFull, &port, &error)) {
        return Fail(error);
    }
    const int fd = usbip::Import(address, busid, &device, &error);
    if (fd < 0) return Fail(error);
    if (!vhci::FindFreePort(vhci::kController, device.speed, &port, &error) ||
        !vhci::Attach(vhci::kController, port, fd, device.busnum << 16 | device.devnum,
                      device.speed, &error)) {
        close(fd);
        return Fail(error);
    }
    close(fd);  // the kernel holds the connection now
    std::printf("zolt-usbip-attach: %s busid %s (%04x:%04x) on vhci_hcd port %d\n", address.c_str(),
                busid.c_str(), device.vendor, device.product, port);
    return 0;
}
