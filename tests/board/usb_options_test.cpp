// SPDX-License-Identifier: MIT
//
// zolt-board's USB options: where the board plays is said once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/options.h"

namespace zolt::emulator {
namespace {

// Prepends the program name as argv[0], then points each argv entry into this function's own copy
// of args, which outlives the ParseOptions call.
bool Parse(std::vector<std::string> args, Options* options, std::string* error) {
    args.insert(args.begin(), "zolt-board");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    return ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(UsbOptions, OnePlaceToPlayAndASerialNumber) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
    };
    // One of --usb or --usbip-server alone is accepted; adding the other or --device is refused,
    // as are a 33-character serial and --usbip-server without its port.
    const Case cases[] = {
        {{"--usb"}, true},
        {{"--usbip-server", "3240"}, true},
        {{"--usb", "--usb-serial", "ZB1", "--unplug-after", "3"}, true},
        {{"--usb", "--device", "/dev/ttyS0"}, false},
        {{"--usb", "--usbip-server", "3240"}, false},
        {{"--usbip-server", "3240", "--device", "/dev/ttyS0"}, false},
        {{"--usb", "--usb-serial", std::string(33, 'Z')}, false},  // longer than USB allows here
        {{"--usbip-server"}, false},
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        EXPECT_EQ(Parse(c.args, &options, &error), c.ok) << line << error;
        // Accepted cases without --usb-serial must still leave a non-empty serial, so the parser
        // is expected to supply one.
        if (c.ok) {
            EXPECT_FALSE(options.usb_serial.empty()) << line;
        }
    }
    Options options;
    std::string error;
    ASSERT_TRUE(Parse({"--usb", "--usb-serial", "ZB1"}, &options, &error));
    EXPECT_TRUE(options.usb);
    EXPECT_EQ(options.usb_serial, "ZB1");
}

}  // namespace
}  // namespace zolt::emulator
