// SPDX-License-Identifier: MIT
// A sysfs tree and a /dev directory laid out like the kernel's, made in a
// temporary directory, for the code that walks them: USB devices on a bus and
// behind hubs, their interfaces and drivers, and the ttys on them. A tty's
// node in the replica /dev may be a link to a real line (a pseudo-terminal),
// so that the serial back-end opens it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zolt::testing {

class ReplicaSysfs {
  public:
    ReplicaSysfs() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zolt-sysfs-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary directory";
        root_ = pattern;
        std::filesystem::create_directories(root_ / "sys/class/tty");
        std::filesystem::create_directories(root_ / "sys/bus/usb/devices");
        std::filesystem::create_directories(root_ / "dev");
        Write(kController / "usb1/idVendor", "1d6b");
        Write(kController / "usb2/idVendor", "1d6b");
    }
    ~ReplicaSysfs() { std::filesystem::remove_all(root_); }
    ReplicaSysfs(const ReplicaSysfs&) = delete;
    ReplicaSysfs& operator=(const ReplicaSysfs&) = delete;

    std::string Sysfs() const { return (root_ / "sys").string(); }
    std::string Dev() const { return (root_ / "dev").string(); }

    // Writes a sysfs attribute, a path below the tree's sys directory.
    void Write(const std::filesystem::path& path, const std::string& text) const {
        const std::filesystem::path file = root_ / "sys" / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }

    // The directory of a USB device by its sysfs name ("1-3.5": behind the hub
    // 1-3), below the tree's sys directory.
    static std::filesystem::path DeviceDir(const std::string& usb_path) {
        const std::string bus = usb_path.substr(0, usb_path.find('-'));
        std::filesystem::path dir = kController / ("usb" + bus);
        for (std::size_t dot = usb_path.find('.'); dot != std::string::npos;
             dot = usb_path.find('.', dot + 1)) {
            dir /= usb_path.substr(0, dot);
        }
        return dir / usb_path;
    }

    // A USB device plugged in at usb_path; empty product or serial: none.
    void Device(const std::string& usb_path, const std::string& product, const std::string& serial,
                unsigned device_number) const {
        const std::filesystem::path dir = DeviceDir(usb_path);
        Write(dir / "idVendor", "0403");
        Write(dir / "devnum", std::to_string(device_number));
        if (!product.empty()) Write(dir / "product", product);
        if (!serial.empty()) Write(dir / "serial", serial);
        std::filesystem::create_symlink(std::filesystem::path("../../..") / dir,
                                        root_ / "sys/bus/usb/devices" / usb_path);
    }

    // An interface of the device, bound to driver (empty: none).
    std::filesystem::path Interface(const std::string& usb_path, int number,
                                    const std::string& driver) const {
        const std::filesystem::path dir =
            DeviceDir(usb_path) / (usb_path + ":1." + std::to_string(number));
        std::filesystem::create_directories(root_ / "sys" / dir);
        if (!driver.empty()) {
            std::filesystem::create_symlink("/sys/bus/usb/drivers/" + driver,
                                            root_ / "sys" / dir / "driver");
        }
        return dir;
    }

    // A usb-serial port of the interface, as ftdi_sio makes it, with its tty
    // and the tty's device numbers; the replica /dev/NAME links to line when
    // one is given.
    void Tty(const std::string& name, const std::filesystem::path& interface,
             const std::string& line = "") const {
        const std::filesystem::path port = interface / name;
        Write(port / "latency_timer", "16");
        const std::filesystem::path tty = root_ / "sys" / port / "tty" / name;
        Write(port / "tty" / name / "dev", "188:" + name.substr(name.find_first_of("0123456789")));
        std::filesystem::create_symlink("../../../" + name, tty / "device");
        std::filesystem::create_symlink(tty, root_ / "sys/class/tty" / name);
        if (!line.empty()) std::filesystem::create_symlink(line, root_ / "dev" / name);
    }

    // A board in one step: the device, its interface 0 on ftdi_sio and its tty.
    void Board(const std::string& usb_path, const std::string& tty, unsigned device_number,
               const std::string& line = "", const std::string& serial = "") const {
        Device(usb_path, "Vorlund Cash Device Bridge", serial, device_number);
        Tty(tty, Interface(usb_path, 0, "ftdi_sio"), line);
    }

    // The device leaves: its directory, the links of its ttys and its node.
    void Unplug(const std::string& usb_path) const {
        namespace fs = std::filesystem;
        const fs::path dir = root_ / "sys" / DeviceDir(usb_path);
        for (const auto& entry : fs::directory_iterator(root_ / "sys/class/tty")) {
            const fs::path target = fs::read_symlink(entry.path());
            if (target.string().rfind(dir.string() + "/", 0) == 0) {
                fs::remove(entry.path());
                fs::remove(root_ / "dev" / entry.path().filename());
            }
        }
        fs::remove_all(dir);
        fs::remove(root_ / "sys/bus/usb/devices" / usb_path);
    }

  private:
    static inline const std::filesystem::path kController = "devices/pci0000:00/0000:00:14.0";
    std::filesystem::path root_;
};

}  // namespace zolt::testing
