// SPDX-License-Identifier: MIT
// Finding USB serial ttys in a sysfs tree laid out like the kernel's, and the
// order they are listed in.
#include "driver/serial/sysfs_ttys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "replica_sysfs.h"

namespace zolt::serial {
namespace {

namespace fs = std::filesystem;
using testing::ReplicaSysfs;

class SysfsTree : public ::testing::Test {
  protected:
    std::vector<PortInfo> List(std::size_t capacity) {
        std::vector<PortInfo> ports(capacity);
        ports.resize(ListUsbTtys(tree_.Sysfs().c_str(), "/dev", ports.data(), capacity));
        return ports;
    }

    std::vector<std::string> Places(std::size_t capacity = 256) {
        std::vector<std::string> places;
        for (const PortInfo& port : List(capacity))
            places.push_back(std::string(port.usb_path) + " " + (port.path + 5));
        return places;
    }

    ReplicaSysfs tree_;
};

TEST_F(SysfsTree, DescribesEachUsbTtyAndSkipsTheOthers) {
    const std::string long_product(80, 'x');
    tree_.Device("1-2", "Vorlund Cash Device Bridge", "A1B2C3", 7);
    tree_.Tty("ttyUSB10", tree_.Interface("1-2", 0, "ftdi_sio"));
    tree_.Device("1-3", "", "", 9);  // no product string, no serial number: listed all the same
    tree_.Tty("ttyUSB2", tree_.Interface("1-3", 0, ""));
    tree_.Device("1-4", long_product, "", 12);
    // An ACM modem's tty sits on its interface, with no port between.
    const fs::path acm = tree_.Interface("1-4", 1, "cdc_acm");
    tree_.Write(acm / "tty/ttyACM0/dev", "166:0");
    fs::create_symlink("../..", fs::path(tree_.Sysfs()) / acm / "tty/ttyACM0/device");
    fs::create_symlink(fs::path(tree_.Sysfs()) / acm / "tty/ttyACM0",
                       fs::path(tree_.Sysfs()) / "class/tty/ttyACM0");
    // A platform serial port and a virtual console are not USB devices.
    tree_.Write("devices/pnp0/00:01/tty/ttyS0/dev", "4:64");
    fs::create_symlink("../..", fs::path(tree_.Sysfs()) / "devices/pnp0/00:01/tty/ttyS0/device");
    fs::create_symlink(fs::path(tree_.Sysfs()) / "devices/pnp0/00:01/tty/ttyS0",
                       fs::path(tree_.Sysfs()) / "class/tty/ttyS0");
    fs::create_directories(fs::path(tree_.Sysfs()) / "class/tty/tty0");

    const std::vector<PortInfo> ports = List(8);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_STREQ(ports[0].path, "/dev/ttyUSB10");
    EXPECT_STREQ(ports[0].description, "Vorlund Cash Device Bridge");
    EXPECT_STREQ(ports[0].usb_path, "1-2");
    EXPECT_STREQ(ports[0].serial_number, "A1B2C3");
    EXPECT_STREQ(ports[0].driver, "ftdi_sio");
    EXPECT_EQ(ports[0].interface, 0);
    EXPECT_EQ(ports[0].device_number, 7u);
    EXPECT_STREQ(ports[1].path, "/dev/ttyUSB2");
    EXPECT_STREQ(ports[1].description, "");
    EXPECT_STREQ(ports[1].serial_number, "");
    EXPECT_STREQ(ports[1].driver, "");
    EXPECT_STREQ(ports[2].path, "/dev/ttyACM0");
    EXPECT_EQ(std::string(ports[2].description), long_product.substr(0, kDescriptionSize - 1));
    EXPECT_STREQ(ports[2].driver, "cdc_acm");
    EXPECT_EQ(ports[2].interface, 1);

    // One tty by its name, as an open checks it.
    PortInfo one{};
    ASSERT_TRUE(DescribeUsbTty(tree_.Sysfs().c_str(), "/dev", "ttyUSB2", &one));
    EXPECT_STREQ(one.usb_path, "1-3");
    EXPECT_EQ(one.device_number, 9u);
    EXPECT_FALSE(DescribeUsbTty(tree_.Sysfs().c_str(), "/dev", "ttyS0", &one));
    EXPECT_FALSE(DescribeUsbTty(tree_.Sysfs().c_str(), "/dev", "ttyUSB9", &one));
    EXPECT_FALSE(DescribeUsbTty(tree_.Sysfs().c_str(), "/dev", "../ttyUSB2", &one));
}

// The place on the USB tree decides, whatever names the kernel gave the ttys
// (it gives them in plug order): bus, each hub port as a number, a hub's own
// device before those behind it, then the interface, then the tty's name.
TEST_F(SysfsTree, ListsByPlaceOnTheUsbTree) {
    tree_.Board("1-10", "ttyUSB0", 2);
    tree_.Board("2-1", "ttyUSB1", 3);
    tree_.Board("1-2", "ttyUSB2", 4);
    tree_.Board("1-4", "ttyUSB3", 5);
    tree_.Board("1-3.5", "ttyUSB4", 6);  // behind a hub on port 3
    tree_.Board("1-3", "ttyUSB5", 7);    // a device with a hub of its own
    // A chip with two interfaces, whose ttys were named the other way round,
    // and one interface with two ports.
    tree_.Device("1-3.10", "Dual", "", 8);
    tree_.Tty("ttyUSB7", tree_.Interface("1-3.10", 0, "ftdi_sio"));
    const fs::path second = tree_.Interface("1-3.10", 1, "ftdi_sio");
    tree_.Tty("ttyUSB6", second);
    tree_.Tty("ttyUSB11", second);
    tree_.Tty("ttyUSB9", second);

    EXPECT_EQ(Places(), (std::vector<std::string>{"1-2 ttyUSB2", "1-3 ttyUSB5", "1-3.5 ttyUSB4",
                                                  "1-3.10 ttyUSB7", "1-3.10 ttyUSB6",
                                                  "1-3.10 ttyUSB9", "1-3.10 ttyUSB11",
                                                  "1-4 ttyUSB3", "1-10 ttyUSB0", "2-1 ttyUSB1"}));
    // A full list keeps the first in order, whatever the directory's order.
    EXPECT_EQ(Places(2), (std::vector<std::string>{"1-2 ttyUSB2", "1-3 ttyUSB5"}));
}

TEST_F(SysfsTree, AMissingTreeListsNothing) {
    fs::remove_all(fs::path(tree_.Sysfs()) / "class");
    EXPECT_TRUE(List(4).empty());
}

TEST(NaturalOrder, ComparesDigitRunsAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"ttyUSB2", "ttyUSB10", -1}, {"ttyUSB10", "ttyUSB2", 1},  {"ttyUSB3", "ttyUSB3", 0},
        {"ttyACM9", "ttyUSB0", -1},  {"ttyUSB1", "ttyUSB1a", -1}, {"ttyUSB007", "ttyUSB7", 0},
        {"ttyUSB", "ttyUSB0", -1},   {"1-2", "1-10", -1},         {"1-3.5", "1-4", -1},
        {"1-3", "1-3.5", -1},        {"1-3.5", "1-3.10", -1},     {"2-1", "10-1", -1},
    };
    for (const Case& c : cases) {
        const int order = CompareNatural(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    }
}

}  // namespace
}  // namespace zolt::serial
