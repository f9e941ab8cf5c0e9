// SPDX-License-Identifier: MIT
//
// Reading the virtual host controller's sysfs files, on replica trees.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vhci.h"

namespace zolt::usb {
namespace {

namespace fs = std::filesystem;

class ReplicaTree : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zolt-vhci-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    void Write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(root_ + "/" + path).parent_path());
        std::ofstream(root_ + "/" + path) << text;
    }

    std::string root_;
};

TEST_F(ReplicaTree, FindsAFreePortOnTheHubForTheSpeed) {
    const std::string header = "hub port sta spd dev      sockfd local_busid\n";
    struct Case {
        const char* name;
        std::string status;
        bool found;
        int port;
    };
    const Case cases[] = {
        {"all free",
         header + "hs  0000 004 000 00000000 000000 0-0\n"
                  "hs  0001 004 000 00000000 000000 0-0\n"
                  "ss  0008 004 000 00000000 000000 0-0\n",
         true, 0},
        {"first in use",
         header + "hs  0000 006 002 00010002 000003 1-1\n"
                  "hs  0001 004 000 00000000 000000 0-0\n",
         true, 1},
        {"only super-speed free",
         header + "hs  0000 006 002 00010002 000003 1-1\n"
                  "ss  0008 004 000 00000000 000000 0-0\n",
         false, -1},
        {"no ports", header, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("vhci_hcd.0/status", c.status);
        int port = -1;
        std::string error;
        EXPECT_EQ(vhci::FindFreePort(root_ + "/vhci_hcd.0", 2, &port, &error), c.found);
        EXPECT_EQ(port, c.port);
        if (!c.found) {
            EXPECT_NE(error.find("detach"), std::string::npos) << error;
        }
    }
}

TEST_F(ReplicaTree, AMissingControllerSaysToLoadTheModule) {
    int port = -1;
    std::string error;
    EXPECT_FALSE(vhci::FindFreePort(root_ + "/vhci_hcd.0", 2, &port, &error));
    EXPECT_NE(error.find("modprobe vhci-hcd"), std::string::npos) << error;
    EXPECT_FALSE(vhci::Attach(root_ + "/vhci_hcd.0", 0, 3, 0x10002, 2, &error));
    EXPECT_NE(error.find("modprobe vhci-hcd"), std::string::npos) << error;
}

TEST_F(ReplicaTree, FindsTheTtyOfTheDeviceOnAPort) {
    // Root hubs usb3 (USB 2) and usb4 (USB 3); port 0 on the first has
    // a board whose driver made ttyUSB2, port 1 a device without a tty yet.
    Write("vhci_hcd.0/usb3/3-1/3-1:1.0/ttyUSB2/uevent", "");
    Write("vhci_hcd.0/usb3/3-2/3-2:1.0/uevent", "");
    Write("vhci_hcd.0/usb4/uevent", "");
    const std::string controller = root_ + "/vhci_hcd.0";
    EXPECT_EQ(vhci::FindTty(controller, 0), "ttyUSB2");
    EXPECT_EQ(vhci::FindTty(controller, 1), "");
    EXPECT_EQ(vhci::FindTty(controller, 7), "");
}

}  // namespace
}  // namespace zolt::usb
