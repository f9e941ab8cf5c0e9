// SPDX-License-Identifier: MIT
//
// Reading the virtual host controller's sysfs files, on replica trees.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

const std::string kHeader = "hub port sta spd dev      sockfd local_busid\n";

// Attaches on the first free port of the hub for the speed, as the fake
// kernel lets it: refused ports (EBUSY: another attach took it meanwhile)
// are passed over for the next free one.
TEST_F(ReplicaTree, AttachesOnAFreePortOfTheHubForTheSpeed) {
    struct Case {
        const char* name;
        std::string status;
        std::vector<int> busy;  // ports another program takes first
        bool attached;
        int port;
    };
    const Case cases[] = {
        {"all free",
         kHeader + "hs  0000 004 000 00000000 000000 0-0\n"
                   "hs  0001 004 000 00000000 000000 0-0\n"
                   "ss  0008 004 000 00000000 000000 0-0\n",
         {},
         true,
         0},
        {"first in use",
         kHeader + "hs  0000 006 002 00010002 000003 1-1\n"
                   "hs  0001 004 000 00000000 000000 0-0\n",
         {},
         true,
         1},
        {"first taken meanwhile",
         kHeader + "hs  0000 004 000 00000000 000000 0-0\n"
                   "hs  0001 004 000 00000000 000000 0-0\n",
         {0},
         true,
         1},
        {"every free one taken meanwhile",
         kHeader + "hs  0000 004 000 00000000 000000 0-0\n"
                   "hs  0001 004 000 00000000 000000 0-0\n",
         {0, 1},
         false,
         -1},
        {"only super-speed free",
         kHeader + "hs  0000 006 002 00010002 000003 1-1\n"
                   "ss  0008 004 000 00000000 000000 0-0\n",
         {},
         false,
         -1},
        {"no ports", kHeader, {}, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("vhci_hcd.0/status", c.status);
        std::vector<int> tried;
        const auto try_port = [&](int port) {
            tried.push_back(port);
            return std::find(c.busy.begin(), c.busy.end(), port) != c.busy.end() ? EBUSY : 0;
        };
        int port = -1;
        std::string error;
        EXPECT_EQ(vhci::AttachToFreePort(root_ + "/vhci_hcd.0", 2, try_port, &port, &error),
                  c.attached);
        EXPECT_EQ(port, c.port);
        if (!c.attached) {
            EXPECT_NE(error.find("detach"), std::string::npos) << error;
        }
    }
}

TEST_F(ReplicaTree, AMissingControllerSaysToLoadTheModule) {
    int port = -1;
    std::string error;
    EXPECT_FALSE(vhci::Attach(root_ + "/vhci_hcd.0", 3, 0x10002, 2, &port, &error));
    EXPECT_NE(error.find("modprobe vhci-hcd"), std::string::npos) << error;
    EXPECT_FALSE(vhci::Detach(root_ + "/vhci_hcd.0", 0, &error));
    EXPECT_NE(error.find("modprobe vhci-hcd"), std::string::npos) << error;
}

// An unplug detaches the port only while it still holds this program's
// device: once the kernel has let it go, another emulator may have it.
TEST_F(ReplicaTree, DetachesOnlyItsOwnDevice) {
    const std::string controller = root_ + "/vhci_hcd.0";
    Write("vhci_hcd.0/status", kHeader +
                                   "hs  0000 006 002 00011234 000003 1-1\n"
                                   "hs  0001 004 000 00000000 000000 0-0\n");
    for (const std::uint32_t devid : {0x10002u, 0x11234u}) {
        Write("vhci_hcd.0/detach", "");
        std::string error;
        EXPECT_TRUE(vhci::DetachIfHeld(controller, 0, devid, &error)) << error;
        std::ifstream written(controller + "/detach");
        std::string text;
        std::getline(written, text);
        EXPECT_EQ(text, devid == 0x11234u ? "0" : "") << std::hex << devid;
    }
}

// ftdi_sio's port directory comes before the tty is registered, and the
// node in /dev after that: the tty is named once both are there.
TEST_F(ReplicaTree, FindsTheTtyOnceItIsRegisteredAndHasItsNode) {
    // Root hubs usb3 (USB 2) and usb4 (USB 3); port 0 on the first has a
    // board whose driver made ttyUSB2, port 1 a device without a tty yet.
    const std::string controller = root_ + "/vhci_hcd.0";
    const std::string dev = root_ + "/dev";
    Write("vhci_hcd.0/usb3/3-1/3-1:1.0/ttyUSB2/uevent", "");
    Write("vhci_hcd.0/usb3/3-2/3-2:1.0/uevent", "");
    Write("vhci_hcd.0/usb4/uevent", "");
    fs::create_directories(dev);
    EXPECT_EQ(vhci::FindTty(controller, 0, dev), "");  // the port only
    Write("vhci_hcd.0/usb3/3-1/3-1:1.0/ttyUSB2/tty/ttyUSB2/uevent", "");
    EXPECT_EQ(vhci::FindTty(controller, 0, dev), "");  // registered, no node yet
    Write("dev/ttyUSB2", "");
    EXPECT_EQ(vhci::FindTty(controller, 0, dev), "ttyUSB2");
    EXPECT_EQ(vhci::FindTty(controller, 1, dev), "");
    EXPECT_EQ(vhci::FindTty(controller, 7, dev), "");
}

}  // namespace
}  // namespace zolt::usb
