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

// Runtime failures print the message under the program's name and exit with 1; usage errors exit
// with 2 instead.
int Fail(const std::string& message) {
    std::fprintf(stderr, "zolt-usbip-attach: %s\n", message.c_str());
    return 1;
}

// A port number as the controller numbers them: decimal digits only.
bool ParsePort(const std::string& text, int* port) {
    // Four digits at most, so atoi cannot overflow. For example "12" gives port 12, while "-1",
    // "12a" and "" are rejected.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *port = std::atoi(text.c_str());
    return true;
}

}  // namespace

// Arguments may come in any order, and the only non-option is the address. Any of these prints
// usage and exits with 2: a second non-option, an unknown option, or --busid or --detach with no
// value after it.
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
    // --detach takes precedence over an address: given both, only the port is detached. Detach
    // writes the port without checking which device is on it.
    if (!detach.empty()) {
        int port = -1;
        if (!ParsePort(detach, &port)) {
            std::fprintf(stderr, "zolt-usbip-attach: --detach %s: not a port number\n",
                         detach.c_str());
            return 2;
        }
        if (!vhci::Detach(vhci::kController, port, &error)) return Fail(error);
        std::printf("zolt-usbip-attach: detached port %d\n", port);
        return 0;
    }
    if (address.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Without --busid the server is first asked for its list, on one connection, and Import then
    // opens a second connection for the first listed device.
    if (busid.empty() && !usbip::FirstDevice(address, &busid, &error)) return Fail(error);
    usbip::ExportedDevice device{};
    int port = -1;
    const int fd = usbip::Import(address, busid, &device, &error);
    if (fd < 0) return Fail(error);
    // The device id puts the bus number in the high 16 bits and the device number in the low 16:
    // bus 1, device 3 gives 0x10003.
    if (!vhci::Attach(vhci::kController, fd, device.busnum << 16 | device.devnum, device.speed,
                      &port, &error)) {
        close(fd);
        return Fail(error);
    }
    close(fd);  // the kernel holds the connection now
    std::printf("zolt-usbip-attach: %s busid %s (%04x:%04x) on vhci_hcd port %d\n", address.c_str(),
                busid.c_str(), device.vendor, device.product, port);
    return 0;
}
