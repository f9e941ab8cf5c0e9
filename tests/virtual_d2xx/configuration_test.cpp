// SPDX-License-Identifier: MIT
//
// The virtual driver's configuration text: how it divides into boards, and
// which texts it refuses.
#include "configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zolt::virtual_d2xx::BoardSetup;
using zolt::virtual_d2xx::ParseConfiguration;

namespace {

std::vector<BoardSetup> Parse(const std::string& text) {
    std::vector<BoardSetup> boards;
    std::string error;
    EXPECT_TRUE(ParseConfiguration(text, &boards, &error)) << text << ": " << error;
    return boards;
}

}  // namespace

TEST(VirtualD2xxConfiguration, DividesIntoBoards) {
    struct Case {
        const char* text;
        std::size_t boards;
    };
    for (const Case& c : {
             Case{"", 1},                        // nothing: one well-behaved board
             Case{"  \n# only a comment\n", 1},  // likewise
             Case{";", 2},                       // two empty texts, two boards
             Case{"--nak 1 ; ; --silent 1", 3},
             Case{"--nak 1\n\n--silent 1 # the second\n", 2},  // lines, blank ones skipped
             Case{"--nak 1 ; --nak 2\r\n--nak 3\r\n", 3},      // both separators, CRLF
         }) {
        EXPECT_EQ(Parse(c.text).size(), c.boards) << '"' << c.text << '"';
    }
}

TEST(VirtualD2xxConfiguration, EachBoardAsZoltBoardReadsIt) {
    const std::vector<BoardSetup> boards = Parse(
        "--status 0:get-data=44 --data \"0:get-data=01 02\" --trace out.txt ; --no-store "
        "--unplug-after 3 --trace -; ");
    ASSERT_EQ(boards.size(), 3u);
    EXPECT_EQ(boards[0].config.units[0].status[2], 0x44);
    EXPECT_EQ(boards[0].config.units[0].data_length, 2);
    EXPECT_EQ(boards[0].trace, "out.txt");
    EXPECT_TRUE(boards[0].config.store_put_data);
    EXPECT_FALSE(boards[1].config.store_put_data);
    EXPECT_EQ(boards[1].config.unplug_after_frames, 3u);
    EXPECT_EQ(boards[1].trace, "-");
    // An empty text gets zolt-board's defaults.
    EXPECT_TRUE(boards[2].config.store_put_data);
    EXPECT_EQ(boards[2].config.units[1].status[0], 0x11);
    EXPECT_TRUE(boards[2].trace.empty());
}

TEST(VirtualD2xxConfiguration, EachBoardHasItsOwnSerialNumber) {
    const std::vector<BoardSetup> boards = Parse(
        "; --usb-serial ZB-77 ; --unplug-after 2 --replug-after 250 ; --random-faults 9 "
        "--replug-after 100");
    ASSERT_EQ(boards.size(), 4u);
    EXPECT_EQ(boards[0].serial, "VIRT0001");  // by its place
    EXPECT_EQ(boards[1].serial, "ZB-77");
    EXPECT_EQ(boards[2].serial, "VIRT0003");
    EXPECT_EQ(boards[0].replug_after_us, UINT64_MAX);
    EXPECT_EQ(boards[2].replug_after_us, 250'000u);
    // A board whose random faults unplug it comes back too.
    EXPECT_TRUE(boards[3].config.random_faults);
    EXPECT_EQ(boards[3].replug_after_us, 100'000u);
}

TEST(VirtualD2xxConfiguration, RefusesWhatItCannotPlay) {
    for (const std::string& text : std::vector<std::string>{
             "--status 9:get-data=44",
             "; --bogus",
             "--trace",
             "--data \"0:get-data=01",  // quote not closed
             "--device /dev/ttyS0",     // zolt-board's own line options
             "--ready-fd 3",
             "--unplug-after 0",
             std::string(65, ';'),       // 66 boards
             "--usb-serial VIRT0002 ;",  // two boards, one serial number
             "--replug-after 100",       // a board that never leaves
             "--replug-after x --unplug-after 1",
         }) {
        std::vector<BoardSetup> boards;
        std::string error;
        EXPECT_FALSE(ParseConfiguration(text, &boards, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    std::vector<BoardSetup> boards;
    std::string error;
    ParseConfiguration("--nak 1 ; --status 0:standby=1234", &boards, &error);
    EXPECT_NE(error.find("board 1"), std::string::npos) << error;
    // zolt-board's own options, which mean nothing here, each with why.
    for (const char* option : {"--usb", "--usbip-server 3240", "--lifeline-fd 4"}) {
        EXPECT_FALSE(ParseConfiguration(option, &boards, &error)) << option;
        EXPECT_NE(error.find("zolt-board's own option"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}
