// SPDX-License-Identifier: MIT
#include "vhci.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace zolt::usb::vhci {

namespace {

// Only this speed selects the USB 3 hub ("ss") in FindFreePort; every other speed goes to "hs".
constexpr std::uint32_t kSpeedSuper = 5;
constexpr int kPortFree = 4;  // a port's state in the status file when nothing is on it

// The names in a directory that start with prefix.
std::vector<std::string> Entries(const std::string& path, const std::string& prefix) {
    // A missing or unreadable directory gives an empty list, which FindTty takes to mean there is
    // no tty yet. Names come in readdir's order, unsorted.
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool WriteFile(const std::string& path, const std::string& text, std::string* error) {
    // Opened without O_CREAT, so a missing sysfs file fails with ENOENT, which leads to the
    // modprobe hint below.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved before any string is built, because building the message could change it.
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
        return false;
    }
    // The whole text goes in one write; a count other than its length is reported as a refusal.
    const ssize_t n = write(fd, text.data(), text.size());
    // errno is captured before close, which could overwrite it.
    const int cause = errno;
    close(fd);
    if (n != static_cast<ssize_t>(text.size())) {
        *error = path + ": the kernel refused '" + text +
                 "': " + (n < 0 ? std::strerror(cause) : "short write");
        return false;
    }
    return true;
}

}  // namespace

bool FindFreePort(const std::string& controller, std::uint32_t speed, int* port,
                  std::string* error) {
    // The first line holds column names and is skipped. Each later line is read as hub, port
    // number and state. The first line that matches both the wanted hub and kPortFree gives the
    // port; for example, a line starting "hs 3 4" gives port 3 for a full-speed device.
    std::ifstream status(controller + "/status");
    if (!status) {
        *error = "no USB/IP virtual host controller (" + controller +
                 "): load it with 'sudo modprobe vhci-hcd' (Debian's kernel has the module)";
        return false;
    }
    const std::string wanted_hub = speed == kSpeedSuper ? "ss" : "hs";
    std::string line;
    std::getline(status, line);  // the column names
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string hub;
        int number = -1;
        int state = -1;
        // Lines that do not start with a word and two numbers are skipped rather than treated as
        // errors.
        if (!(fields >> hub >> number >> state)) continue;
        if (hub == wanted_hub && state == kPortFree) {
            *port = number;
            return true;
        }
    }
    *error =
        "every port of the USB/IP virtual host controller is in use: detach a device "
        "(echo PORT > " +
        controller + "/detach) and try again";
    return false;
}

bool Attach(const std::string& controller, int port, int socket_fd, std::uint32_t devid,
            std::uint32_t speed, std::string* error) {
    char text[64];
    // Four decimal numbers separated by spaces; for example, port 0, socket 7, device id 5 and
    // speed 2 give "0 7 5 2", well within 64 bytes.
    std::snprintf(text, sizeof text, "%d %d %u %u", port, socket_fd, devid, speed);
    return WriteFile(controller + "/attach", text, error);
}

bool Detach(const std::string& controller, int port, std::string* error) {
    return WriteFile(controller + "/detach", std::to_string(port), error);
}

std::string FindTty(const std::string& controller, int port) {
    // The controller's root hubs are usbN; a device on port p of either is
    // N-(p+1), its first interface N-(p+1):1.0, and ftdi_sio's port under it
    // ttyUSBn. Only one of the two hubs has a device there.
    const std::vector<std::string> hubs = Entries(controller, "usb");
    for (const std::string& hub : hubs) {
        // substr(3) removes "usb" from the hub name: hub usb3 and port 0 give device 3-1, so the
        // path searched is controller/usb3/3-1/3-1:1.0.
        const std::string device = hub.substr(3) + "-" + std::to_string(port + 1);
        std::string interface = controller;
        interface.append("/").append(hub).append("/").append(device).append("/").append(device);
        interface.append(":1.0");
        const std::vector<std::string> ttys = Entries(interface, "ttyUSB");
        // The first ttyUSB name found is returned; the hub that does not have the device gives an
        // empty list and the loop moves on.
        if (!ttys.empty()) return ttys.front();
    }
    return "";
}

}  // namespace zolt::usb::vhci
