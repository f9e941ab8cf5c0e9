// SPDX-License-Identifier: MIT
// Finding USB serial ttys in a sysfs tree laid out like the kernel's.
#include "driver/serial/sysfs_ttys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zolt::serial {
namespace {

namespace fs = std::filesystem;

class SysfsTree : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zolt-sysfs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "class/tty");
    }
    void TearDown() override { fs::remove_all(root_); }

    void File(const fs::path& path, const std::string& text) {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text;
    }

    // A USB device directory under the root hub; product empty: none.
    fs::path UsbDevice(const std::string& name, const std::string& product) {
        const fs::path device = "devices/pci0000:00/0000:00:14.0/usb1/" + name;
        File("devices/pci0000:00/0000:00:14.0/usb1/idVendor", "1d6b\n");
        File(device / "idVendor", "0403\n");
        if (!product.empty()) File(device / "product", product + "\n");
        return device;
    }

    // The kernel's shape: class/tty/NAME links to the tty's own directory,
    // whose device link leads to the port device.
    void Tty(const std::string& name, const fs::path& port_device) {
        const fs::path tty_dir = root_ / port_device / "tty" / name;
        fs::create_directories(tty_dir);
        fs::create_symlink(fs::path("../../../") / port_device.filename(), tty_dir / "device");
        fs::create_symlink(tty_dir, root_ / "class/tty" / name);
    }

    std::vector<PortInfo> List(std::size_t capacity) {
        std::vector<PortInfo> ports(capacity);
        ports.resize(ListUsbTtys(root_.c_str(), "/dev", ports.data(), capacity));
        return ports;
    }

    fs::path root_;
};

TEST_F(SysfsTree, ListsUsbTtysInNumericOrderWithTheirProducts) {
    const std::string long_product(80, 'x');
    Tty("ttyUSB10", UsbDevice("1-2", "Vorlund Cash Device Bridge") / "1-2:1.0/ttyUSB10");
    Tty("ttyUSB2", UsbDevice("1-3", "") / "1-3:1.0/ttyUSB2");
    Tty("ttyACM0", UsbDevice("1-4", long_product) / "1-4:1.0");
    // A platform serial port and a virtual console are not USB devices.
    Tty("ttyS0", "devices/pnp0/00:01");
    fs::create_directories(root_ / "class/tty/tty0");

    const std::vector<PortInfo> ports = List(8);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_STREQ(ports[0].path, "/dev/ttyACM0");
    EXPECT_EQ(std::string(ports[0].description), long_product.substr(0, kDescriptionSize - 1));
    EXPECT_STREQ(ports[1].path, "/dev/ttyUSB2");
    EXPECT_STREQ(ports[1].description, "");  // no product string: listed all the same
    EXPECT_STREQ(ports[2].path, "/dev/ttyUSB10");
    EXPECT_STREQ(ports[2].description, "Vorlund Cash Device Bridge");

    // A full list keeps the first in order, whatever the directory's order.
    const std::vector<PortInfo> first = List(2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_STREQ(first[0].path, "/dev/ttyACM0");
    EXPECT_STREQ(first[1].path, "/dev/ttyUSB2");
}

TEST_F(SysfsTree, AMissingTreeListsNothing) {
    fs::remove_all(root_ / "class");
    EXPECT_TRUE(List(4).empty());
}

TEST(TtyNames, CompareDigitRunsAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"ttyUSB2", "ttyUSB10", -1}, {"ttyUSB10", "ttyUSB2", 1},  {"ttyUSB3", "ttyUSB3", 0},
        {"ttyACM9", "ttyUSB0", -1},  {"ttyUSB1", "ttyUSB1a", -1}, {"ttyUSB007", "ttyUSB7", 0},
        {"ttyUSB", "ttyUSB0", -1},
    };
    for (const Case& c : cases) {
        const int order = CompareTtyNames(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    }
}

}  // namespace
}  // namespace zolt::serial
