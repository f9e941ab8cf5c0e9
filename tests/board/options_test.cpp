// SPDX-License-Identifier: MIT
//
// A board's script as every player reads it, and zolt-board's own options
// around it: where the board plays is said once.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "board/script_options.h"
#include "options.h"

namespace zolt::emulator {
namespace {

// Puts the program name first, as argv holds it, and hands ParseOptions pointers into the strings
// of args, which live until the call returns.
bool Parse(std::vector<std::string> args, Options* options, std::string* error) {
    args.insert(args.begin(), "zolt-board");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    return ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// The script's options are read into the script; the player's own go to it,
// each with its value when it takes one.
TEST(BoardScript, TakesItsOwnOptionsAndHandsOnThePlayers) {
    std::vector<std::string> taken;
    board::PlayerOptions player;
    player.flags = {"--usb"};
    player.valued = {"--trace"};
    // Records each handed-on option as option=value. A flag arrives with an empty value, hence
    // "--usb=".
    player.take = [&taken](std::string_view option, std::string_view value, std::string*) {
        taken.push_back(std::string(option) + "=" + std::string(value));
        return true;
    };
    board::Script script;
    std::string error;
    // The test expects --status 0:get-data=44 to land in status byte 2 of unit 0, while
    // --usb-serial and --no-store stay in the script.
    ASSERT_TRUE(board::ParseBoardOptions({"--status", "0:get-data=44", "--usb", "--usb-serial",
                                          "ZB-7", "--trace", "-", "--no-store"},
                                         player, &script, &error))
        << error;
    // The script's own options never reach take; only the player's flag and valued option do, in
    // the order given.
    EXPECT_EQ(taken, (std::vector<std::string>{"--usb=", "--trace=-"}));
    EXPECT_EQ(script.config.units[0].status[2], 0x44);
    EXPECT_EQ(script.serial, "ZB-7");
    EXPECT_FALSE(script.config.store_put_data);

    // Each bad set must fail and name its first option in the error: a serial that is blank, empty
    // or 16 characters, a missing value, zero, a negative number, 2^64, unit 9, a player option
    // without its value, or an unknown option.
    for (const std::vector<std::string_view>& bad :
         std::vector<std::vector<std::string_view>>{{"--usb-serial", "has blank"},
                                                    {"--usb-serial", ""},
                                                    {"--usb-serial", "0123456789ABCDEF"},
                                                    {"--nak"},
                                                    {"--unplug-after", "0"},
                                                    {"--random-faults", "-1"},
                                                    {"--random-faults", "18446744073709551616"},
                                                    {"--status", "9:get-data=44"},
                                                    {"--trace"},
                                                    {"--bogus"}}) {
        // Each bad set parses into its own script, so no case starts from another's values.
        board::Script ignored;
        EXPECT_FALSE(board::ParseBoardOptions(bad, player, &ignored, &error)) << bad[0];
        EXPECT_NE(error.find(bad[0]), std::string::npos) << error;
    }
}

// Random faults take the place of the scripted ones, which are refused beside
// them; the seed is a full 64-bit number.
TEST(BoardScript, RandomFaultsStandAlone) {
    board::PlayerOptions player;
    // Accepts anything, though no player option appears in these argument lists.
    player.take = [](std::string_view, std::string_view, std::string*) { return true; };
    board::Script script;
    std::string error;
    ASSERT_TRUE(board::ParseBoardOptions(
        {"--random-faults", "18446744073709551615", "--resend-gap", "30"}, player, &script, &error))
        << error;
    EXPECT_TRUE(script.config.random_faults);
    // This is 2^64 - 1, the largest seed; one more was refused above.
    EXPECT_EQ(script.config.fault_seed, 18446744073709551615u);
    for (const char* scripted : {"--nak", "--silent", "--unplug-after"}) {
        board::Script refused;
        // The scripted fault with value 1 comes before --random-faults, and the error must name
        // --random-faults.
        EXPECT_FALSE(board::ParseBoardOptions({scripted, "1", "--random-faults", "7"}, player,
                                              &refused, &error))
            << scripted;
        EXPECT_NE(error.find("--random-faults"), std::string::npos) << error;
    }
}

TEST(ZoltBoardOptions, OnePlaceToPlayAndASerialNumber) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
    };
    // At most one of --usb, --usbip-server and --device may be given, and a 16-character serial is
    // refused as above.
    const Case cases[] = {
        {{"--usb"}, true},
        {{"--usbip-server", "3240"}, true},
        {{"--usb", "--usb-serial", "ZB1", "--unplug-after", "3"}, true},
        {{"--usb", "--device", "/dev/ttyS0"}, false},
        {{"--usb", "--usbip-server", "3240"}, false},
        {{"--usbip-server", "3240", "--device", "/dev/ttyS0"}, false},
        {{"--usb", "--usb-serial", std::string(16, 'Z')}, false},
        {{"--usbip-server"}, false},
        {{"--trace", "x"}, false},  // the virtual driver's, not zolt-board's
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        EXPECT_EQ(Parse(c.args, &options, &error), c.ok) << line << error;
        if (c.ok) {
            // Every accepted line leaves a serial in the script, even the lines that give none.
            EXPECT_FALSE(options.script.serial.empty()) << line;
        }
    }
    Options options;
    std::string error;
    // --ready-fd takes a number, and store_put_data stays on without --no-store.
    ASSERT_TRUE(Parse({"--usb", "--usb-serial", "ZB1", "--ready-fd", "3"}, &options, &error));
    EXPECT_TRUE(options.usb);
    EXPECT_EQ(options.script.serial, "ZB1");
    EXPECT_EQ(options.ready_fd, 3);
    EXPECT_TRUE(options.script.config.store_put_data);
}

}  // namespace
}  // namespace zolt::emulator
