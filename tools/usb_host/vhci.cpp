// SPDX-License-Identifier: MIT
#include "vhci.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace zolt::usb::vhci {

namespace {

constexpr std::uint32_t kSpeedSuper = 5;
constexpr int kPortFree = 4;  // a port's state in the status file when nothing is on it
// Ports taken by others while this one tries: past this many, it gives up.
constexpr int kAttachTries = 8;

struct PortStatus {
    std::string hub;  // "hs" or "ss"
    int port;
    int state;
    std::uint32_t devid;
};

// The status file's ports; false when there is no controller.
bool ReadStatus(const std::string& controller, std::vector<PortStatus>* ports) {
    std::ifstream status(controller + "/status");
    if (!status) return false;
    std::string line;
    std::getline(status, line);  // the column names
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        PortStatus port{};
        std::string speed;
        std::string devid;
        if (!(fields >> port.hub >> port.port >> port.state >> speed >> devid)) continue;
        port.devid = static_cast<std::uint32_t>(std::strtoul(devid.c_str(), nullptr, 16));
        ports->push_back(port);
    }
    return true;
}

// The names in a directory that start with prefix.
std::vector<std::string> Entries(const std::string& path, const std::string& prefix) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Writes text to a sysfs file; 0 or the errno of the failure, with a message.
int WriteFile(const std::string& path, const std::string& text, std::string* error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        const int cause = errno;
        if (cause == EACCES || cause == EPERM) {
            *error =
                "attaching a USB device to the kernel needs root (or CAP_SYS_ADMIN): run it "
                "with sudo";
        } else if (cause == ENOENT) {
            *error = path +
                     " is missing: load the USB/IP virtual host controller with "
                     "'sudo modprobe vhci-hcd'";
        } else {
            *error = path + ": " + std::strerror(cause);
        }
        return cause;
    }
    const ssize_t n = write(fd, text.data(), text.size());
    const int cause = n < 0 ? errno : EIO;
    close(fd);
    if (n != static_cast<ssize_t>(text.size())) {
        *error = path + ": the kernel refused '" + text +
                 "': " + (n < 0 ? std::strerror(cause) : "short write");
        return cause;
    }
    return 0;
}

}  // namespace

bool AttachToFreePort(const std::string& controller, std::uint32_t speed,
                      const std::function<int(int port)>& try_port, int* port, std::string* error) {
    const std::string wanted_hub = speed == kSpeedSuper ? "ss" : "hs";
    std::set<int> taken;  // by others since this one looked
    for (int tries = 0; tries < kAttachTries; ++tries) {
        std::vector<PortStatus> ports;
        if (!ReadStatus(controller, &ports)) {
            *error = "no USB/IP virtual host controller (" + controller +
                     "): load it with 'sudo modprobe vhci-hcd' (Debian's kernel has the module)";
            return false;
        }
        int free_port = -1;
        for (const PortStatus& p : ports) {
            if (p.hub == wanted_hub && p.state == kPortFree && taken.count(p.port) == 0) {
                free_port = p.port;
                break;
            }
        }
        if (free_port < 0) break;
        const int refused = try_port(free_port);
        if (refused == 0) {
            *port = free_port;
            return true;
        }
        if (refused != EBUSY) return false;
        taken.insert(free_port);
    }
    *error =
        "every port of the USB/IP virtual host controller is in use: detach a device "
        "(echo PORT > " +
        controller + "/detach) and try again";
    return false;
}

bool Attach(const std::string& controller, int socket_fd, std::uint32_t devid, std::uint32_t speed,
            int* port, std::string* error) {
    return AttachToFreePort(
        controller, speed,
        [&](int free_port) {
            char text[64];
            std::snprintf(text, sizeof text, "%d %d %u %u", free_port, socket_fd, devid, speed);
            return WriteFile(controller + "/attach", text, error);
        },
        port, error);
}

bool Detach(const std::string& controller, int port, std::string* error) {
    return WriteFile(controller + "/detach", std::to_string(port), error) == 0;
}

bool DetachIfHeld(const std::string& controller, int port, std::uint32_t held_devid,
                  std::string* error) {
    std::vector<PortStatus> ports;
    ReadStatus(controller, &ports);
    for (const PortStatus& p : ports) {
        if (p.port == port && p.state != kPortFree && p.devid == held_devid) {
            return Detach(controller, port, error);
        }
    }
    return true;  // the kernel has let it go already
}

std::string FindTty(const std::string& controller, int port, const std::string& dev_dir) {
    // The controller's root hubs are usbN; a device on port p of either is
    // N-(p+1), its first interface N-(p+1):1.0, and ftdi_sio's port under it
    // ttyUSBn, whose tty, once registered, is ttyUSBn/tty/ttyUSBn. Only one
    // of the two hubs has a device there.
    const std::vector<std::string> hubs = Entries(controller, "usb");
    for (const std::string& hub : hubs) {
        const std::string device = hub.substr(3) + "-" + std::to_string(port + 1);
        std::string interface = controller;
        interface.append("/").append(hub).append("/").append(device).append("/").append(device);
        interface.append(":1.0");
        for (const std::string& tty : Entries(interface, "ttyUSB")) {
            std::string registered = interface;
            registered.append("/").append(tty).append("/tty/").append(tty);
            std::string node = dev_dir;
            node.append("/").append(tty);
            if (Exists(registered) && Exists(node)) return tty;
        }
    }
    return "";
}

}  // namespace zolt::usb::vhci
