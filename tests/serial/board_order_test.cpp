// SPDX-License-Identifier: MIT
// Which board stands at which position while boards come and go: the serial
// back-end on a replica sysfs tree whose ttys are real pseudo-terminals, and
// the library's scan, open and close on top.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "driver/ft_driver.h"
#include "driver/serial/serial.h"
#include "open_fds.h"
#include "registry/registry.h"
#include "replica_sysfs.h"
#include "zolt.h"

namespace zolt::testing {
namespace {

class BoardOrder : public ::testing::Test {
  protected:
    void SetUp() override {
        serial::ClearPorts();
        ClearRegistry();
        ASSERT_TRUE(serial::SetSystemRoots(tree_.Sysfs().c_str(), tree_.Dev().c_str()));
        fds_before_ = OpenFileDescriptors();
    }

    void TearDown() override {
        for (InterfaceHandle& slot : InterfaceTable) {
            if (slot != nullptr) ZOLT_CloseInterface(slot);
        }
        for (auto& [place, line] : lines_) {
            close(line.master);
            close(line.slave);
        }
        lines_.clear();
        serial::SetSystemRoots(nullptr, nullptr);
        EXPECT_EQ(OpenFileDescriptors(), fds_before_) << "a descriptor was left open";
    }

    // A board plugged in at the USB place, its tty a pseudo-terminal.
    void Plug(const std::string& place, const std::string& tty, const char* product = kBoard) {
        Line line;
        char name[128];
        ASSERT_EQ(openpty(&line.master, &line.slave, name, nullptr, nullptr), 0);
        // The test's own end of the slave stays open only to keep the pty
        // alive; the kernel's hang-up comes with the master's close.
        tree_.Device(place, product, "S" + place, ++device_numbers_);
        tree_.Tty(tty, tree_.Interface(place, 0, "ftdi_sio"), name);
        lines_[place] = line;
    }

    // The board leaves: its line hangs up and sysfs forgets it.
    void Unplug(const std::string& place) {
        tree_.Unplug(place);
        close(lines_[place].master);
        close(lines_[place].slave);
        lines_.erase(place);
    }

    std::uint32_t Scan() {
        std::uint32_t boards = 0;
        EXPECT_EQ(ZOLT_ScanInterface(&boards), ZOLT_OK);
        return boards;
    }

    InterfaceHandle Open(std::uint32_t position) {
        InterfaceHandle handle = nullptr;
        EXPECT_EQ(ZOLT_OpenInterface(position, &handle), ZOLT_OK) << "position " << position;
        return handle;
    }

    // The place of the board a handle reaches: a byte written through it
    // arrives at that board's line. Empty when it reaches none.
    std::string Reaches(InterfaceHandle handle) {
        std::uint8_t byte = 0x5A;
        FT_DWORD written = 0;
        if (FT_Write(handle, &byte, 1, &written) != FT_OK || written != 1) return "";
        std::vector<pollfd> watch;
        std::vector<std::string> places;
        for (auto& [place, line] : lines_) {
            watch.push_back({line.master, POLLIN, 0});
            places.push_back(place);
        }
        if (poll(watch.data(), watch.size(), 100) < 1) return "";
        for (std::size_t i = 0; i < watch.size(); ++i) {
            std::uint8_t got[16];
            if ((watch[i].revents & POLLIN) != 0 && read(watch[i].fd, got, sizeof got) > 0) {
                return places[i];
            }
        }
        return "";
    }

    // The places at the driver's indexes after a scan; "-" for a placeholder.
    std::vector<std::string> Indexes() {
        std::vector<std::string> places;
        for (std::uint32_t i = 0; const serial::PortInfo* port = serial::ListedPort(i); ++i)
            places.push_back(port->path[0] == '\0' ? "-" : port->usb_path);
        return places;
    }

    int OpenSlots() const {
        int open = 0;
        for (InterfaceHandle slot : InterfaceTable)
            open += slot != nullptr ? 1 : 0;
        return open;
    }

    static constexpr const char* kBoard = "Vorlund Cash Device Bridge";
    struct Line {
        int master = -1;
        int slave = -1;
    };
    ReplicaSysfs tree_;
    std::map<std::string, Line> lines_;
    unsigned device_numbers_ = 0;
    int fds_before_ = 0;
};

// The kernel names ttys in plug order; the positions follow the sockets.
TEST_F(BoardOrder, TwoBoardsKeepTheirPositionsWhicheverIsPluggedInFirst) {
    for (const std::vector<std::string>& sockets : {std::vector<std::string>{"1-2", "1-10"},
                                                    {"1-10", "1-2"},
                                                    {"1-3.5", "1-4"},
                                                    {"1-4", "1-3.5"}}) {
        SCOPED_TRACE(sockets[0] + " plugged in before " + sockets[1]);
        Plug(sockets[0], "ttyUSB0");
        Plug(sockets[1], "ttyUSB1");
        ASSERT_EQ(Scan(), 2u);
        const std::string first = std::min(sockets[0], sockets[1], [](auto& a, auto& b) {
            return serial::CompareNatural(a.c_str(), b.c_str()) < 0;
        });
        InterfaceHandle board = Open(0);
        EXPECT_EQ(Reaches(board), first);
        EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
        Unplug(sockets[0]);
        Unplug(sockets[1]);
    }
}

// A board open while another leaves and a third arrives on a lower socket:
// the open board keeps its index, the newcomer can be opened at once, and
// every handle reaches its own board.
TEST_F(BoardOrder, AnOpenBoardKeepsItsIndexWhileOthersComeAndGo) {
    Plug("1-2", "ttyUSB0");
    Plug("1-3", "ttyUSB1");
    ASSERT_EQ(Scan(), 2u);
    InterfaceHandle kept = Open(0);
    ASSERT_EQ(Reaches(kept), "1-2");

    Unplug("1-3");
    Plug("1-1", "ttyUSB1");
    ASSERT_EQ(Scan(), 2u);
    EXPECT_EQ(Indexes(), (std::vector<std::string>{"1-2", "1-1"}));
    InterfaceHandle newcomer = nullptr;
    EXPECT_EQ(ZOLT_OpenInterface(0, &newcomer), ZOLT_INVALID_PARAMETER);  // open already
    newcomer = Open(1);
    EXPECT_EQ(Reaches(newcomer), "1-1");
    EXPECT_EQ(Reaches(kept), "1-2");

    // With nothing open the order is the sockets' again.
    EXPECT_EQ(ZOLT_CloseInterface(kept), ZOLT_OK);
    EXPECT_EQ(ZOLT_CloseInterface(newcomer), ZOLT_OK);
    ASSERT_EQ(Scan(), 2u);
    EXPECT_EQ(Indexes(), (std::vector<std::string>{"1-1", "1-2"}));
    InterfaceHandle first = Open(0);
    EXPECT_EQ(Reaches(first), "1-1");
    EXPECT_EQ(ZOLT_CloseInterface(first), ZOLT_OK);
}

// An open board whose neighbour below leaves: its index stays, the one below
// is a placeholder that is no board, and a device that is no board may take
// it without moving any position.
TEST_F(BoardOrder, AGapBelowAnOpenBoardIsNoBoard) {
    Plug("1-1", "ttyUSB0");
    Plug("1-2", "ttyUSB1");
    ASSERT_EQ(Scan(), 2u);
    InterfaceHandle kept = Open(1);
    Unplug("1-1");
    ASSERT_EQ(Scan(), 1u);
    EXPECT_EQ(Indexes(), (std::vector<std::string>{"-", "1-2"}));
    FT_HANDLE placeholder = nullptr;
    EXPECT_EQ(FT_Open(0, &placeholder), FT_DEVICE_NOT_FOUND);
    InterfaceHandle none = nullptr;
    EXPECT_EQ(ZOLT_OpenInterface(0, &none), ZOLT_INVALID_PARAMETER);

    Plug("1-1", "ttyUSB2", "USB Modem");
    ASSERT_EQ(Scan(), 1u);
    EXPECT_EQ(Indexes(), (std::vector<std::string>{"1-1", "1-2"}));
    Plug("1-3", "ttyUSB3");
    ASSERT_EQ(Scan(), 2u);
    InterfaceHandle newcomer = Open(1);
    EXPECT_EQ(Reaches(newcomer), "1-3");
    EXPECT_EQ(Reaches(kept), "1-2");
}

// The open board itself is pulled out and plugged back, on its own socket or
// another, under a new tty name: its handle fails and never reaches the board
// that came back; close, scan and open find it again, in the same slot, and
// nothing is left behind, however often.
TEST_F(BoardOrder, AReplugIsCloseScanOpen) {
    Plug("1-1", "ttyUSB0");
    Plug("1-4", "ttyUSB1");  // a neighbour that stays open throughout
    ASSERT_EQ(Scan(), 2u);
    InterfaceHandle board = Open(0);
    InterfaceHandle neighbour = Open(1);
    ASSERT_EQ(Reaches(neighbour), "1-4");
    const int fds = OpenFileDescriptors();
    struct Replug {
        const char* socket;
        const char* tty;  // the kernel gives the lowest free name: often the old one
    };
    std::string now = "1-1";
    for (const Replug replug : {Replug{"1-1", "ttyUSB0"}, Replug{"1-1", "ttyUSB2"},
                                Replug{"1-2", "ttyUSB2"}, Replug{"1-1", "ttyUSB0"}}) {
        const std::string socket = replug.socket;
        SCOPED_TRACE("back on " + socket + " as " + replug.tty);
        Unplug(now);
        std::uint8_t reply[8];
        EXPECT_EQ(ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply), ZOLT_COMM_ERROR);
        Plug(socket, replug.tty);
        now = socket;
        // Before the close the stale board still counts, and its handle
        // still fails: it reaches nothing, the new board least of all.
        EXPECT_EQ(Scan(), 3u);
        EXPECT_EQ(ZOLT_LineReset(board), ZOLT_COMM_ERROR);
        EXPECT_EQ(Reaches(board), "");
        EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_OK);
        EXPECT_EQ(ZOLT_CloseInterface(board), ZOLT_INVALID_HANDLE);

        ASSERT_EQ(Scan(), 2u);
        board = Open(0);
        EXPECT_EQ(InterfaceTable[0], board);
        EXPECT_EQ(Reaches(board), socket);
        EXPECT_EQ(Reaches(neighbour), "1-4");
        EXPECT_EQ(OpenSlots(), 2);
        EXPECT_EQ(OpenFileDescriptors(), fds);
    }
}

// An index names the device the last scan saw there: when its tty name has
// gone to another device since, the open fails rather than reach that one.
TEST_F(BoardOrder, AnIndexOpensTheDeviceTheLastScanSawOrNothing) {
    Plug("1-1", "ttyUSB0");
    ASSERT_EQ(Scan(), 1u);
    Unplug("1-1");
    Plug("1-2", "ttyUSB0");  // the new board takes the old tty name
    InterfaceHandle board = nullptr;
    EXPECT_EQ(ZOLT_OpenInterface(0, &board), ZOLT_DEVICE_ERROR);
    EXPECT_EQ(board, nullptr);
    EXPECT_EQ(OpenSlots(), 0);
    ASSERT_EQ(Scan(), 1u);
    board = Open(0);
    EXPECT_EQ(Reaches(board), "1-2");
}

// The library's table has 128 slots, and the back-end lists as many devices:
// the first 128 by place, with every open board kept at its index.
TEST_F(BoardOrder, AtMost128DevicesAreListed) {
    Plug("1-1", "ttyUSB0");
    Plug("1-2", "ttyUSB1");
    ASSERT_EQ(Scan(), 2u);
    InterfaceHandle kept = Open(1);
    for (int i = 0; i < 130; ++i) {
        // Devices that are no boards, all on places before the open board's.
        const std::string place = "1-1." + std::to_string(i + 1);
        tree_.Device(place, "Other", "", 200 + i);
        tree_.Tty("ttyUSB" + std::to_string(100 + i), tree_.Interface(place, 0, "ftdi_sio"));
    }
    FT_DWORD count = 0;
    ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(count, 128u);
    EXPECT_STREQ(serial::ListedPort(1)->usb_path, "1-2");
    EXPECT_STREQ(serial::ListedPort(0)->usb_path, "1-1");
    EXPECT_STREQ(serial::ListedPort(127)->usb_path, "1-1.126");
    EXPECT_EQ(serial::ListedPort(128), nullptr);
    EXPECT_EQ(Reaches(kept), "1-2");
}

}  // namespace
}  // namespace zolt::testing
