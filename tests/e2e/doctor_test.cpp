// SPDX-License-Identifier: MIT
//
// zoltctl doctor on replica sysfs, /dev and /proc trees, with the board's tty
// a pseudo-terminal: bare, or with zolt-board on its far side.
#include "doctor.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "board_process.h"
#include "driver/serial/serial.h"
#include "registry/registry.h"
#include "replica_sysfs.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

// The library's objects, linked in, with the listing hook, on the replica
// sysfs tree and /dev.
constexpr ctl::ToolsInterface kLibrary =
    ctl::LinkedLibrary(&serial::AddPort, &serial::ListedPort, &serial::SetLineObserver);

class Doctor : public ::testing::Test {
  protected:
    void SetUp() override {
        serial::ClearPorts();
        ClearRegistry();
        ASSERT_TRUE(serial::SetSystemRoots(tree_.Sysfs().c_str(), tree_.Dev().c_str()));
        setup_.library = &kLibrary;
        char pattern[] = "/tmp/zolt-doctor-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setup_.sysfs = tree_.Sysfs();
        setup_.dev = tree_.Dev();
        setup_.proc = root_ / "proc";
        setup_.udev_data = root_ / "udev";
        for (const fs::path& dir : {root_ / "proc", root_ / "udev"})
            fs::create_directories(dir);
    }

    void TearDown() override {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        if (board_ != nullptr) board_->Stop(SIGTERM);
        serial::ClearPorts();
        serial::SetSystemRoots(nullptr, nullptr);
        fs::remove_all(root_);
    }

    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }

    // The board's USB device 1-1 as sysfs shows it; with ftdi_sio, its port
    // ttyUSB0 (188:0) with the latency timer at 16 ms.
    void AddBoardDevice(const std::string& driver) {
        tree_.Device("1-1", "Vorlund Cash Device Bridge", "B0001", 3);
        const fs::path interface = tree_.Interface("1-1", 0, driver);
        if (driver == "ftdi_sio") tree_.Tty("ttyUSB0", interface);
    }

    // The board's tty: /dev/ttyUSB0 of the replica, a link to line.
    void LinkTty(const std::string& line) {
        fs::create_symlink(line, fs::path(tree_.Dev()) / "ttyUSB0");
        line_ = line;
    }

    // A bare pseudo-terminal as the board's tty: nothing answers on it.
    void LinkBareTty() {
        char name[128];
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        LinkTty(name);
    }

    void LinkBoardTty(const std::vector<std::string>& options) {
        std::string error;
        board_ = tools::BoardProcess::Start(ZOLT_BOARD_PROGRAM, options, &error);
        ASSERT_NE(board_, nullptr) << error;
        LinkTty(board_->Line());
    }

    // A process in the replica /proc, holding the board's tty when asked.
    void AddProcess(int pid, const std::string& name, bool holds_tty) {
        const fs::path dir = root_ / "proc" / std::to_string(pid);
        Write(dir / "comm", name);
        fs::create_directories(dir / "fd");
        fs::create_symlink("/dev/null", dir / "fd/0");
        if (holds_tty) fs::create_symlink(line_, dir / "fd/5");
    }

    // Runs the doctor; its report, and its exit status in *status.
    std::string Run(int* status) {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        *status = ctl::RunDoctor(setup_, out);
        std::fclose(out);
        std::string report(text, size);
        std::free(text);
        return report;
    }

    ReplicaSysfs tree_;
    fs::path root_;
    ctl::DoctorSetup setup_;
    std::string line_;
    int master_ = -1;
    int slave_ = -1;
    std::unique_ptr<tools::BoardProcess> board_;
};

TEST_F(Doctor, NoBoard) {
    int status = -1;
    const std::string report = Run(&status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(report.find("no board found"), std::string::npos) << report;
    EXPECT_NE(report.find("0 boards found, 0 answering"), std::string::npos) << report;
}

TEST_F(Doctor, BoardWithoutTheKernelsFtdiDriver) {
    struct Case {
        const char* driver;
        const char* says;
        const char* fix;
    };
    for (const Case& c : {
             Case{"", "no kernel driver is bound to it: only zolt's D2XX build",
                  "modprobe ftdi_sio"},
             Case{"usbfs", "bound to the driver usbfs, not ftdi_sio (a program has claimed it",
                  "stop the program that uses it"},
         }) {
        tree_.Unplug("1-1");
        AddBoardDevice(c.driver);
        int status = -1;
        const std::string report = Run(&status);
        EXPECT_EQ(status, 1) << c.driver;
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
        EXPECT_NE(report.find(c.fix), std::string::npos) << report;
    }
}

TEST_F(Doctor, BoardTheUserMayNotOpen) {
    AddBoardDevice("ftdi_sio");
    LinkBareTty();
    // A pty's slave is the creator's, mode 0620, group tty: no one else's.
    setup_.identity = ctl::Identity{4242, {4242}};
    int status = -1;
    const std::string report = Run(&status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(report.find("the user 4242 (who ran sudo) may not open " + setup_.dev + "/ttyUSB0"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("usermod -aG dialout"), std::string::npos) << report;
    // Nothing is tried on a line that cannot be opened.
    EXPECT_EQ(report.find("accepted a line reset"), std::string::npos) << report;
    EXPECT_EQ(report.find("did not answer a line reset"), std::string::npos) << report;
}

TEST_F(Doctor, BoardHeldByAnotherProcess) {
    AddBoardDevice("ftdi_sio");
    LinkBareTty();
    AddProcess(4321, "kiosk", true);
    AddProcess(4322, "bystander", false);
    int status = -1;
    const std::string report = Run(&status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(report.find("is held by process 4321 (kiosk)"), std::string::npos) << report;
    EXPECT_NE(report.find("kill 4321"), std::string::npos) << report;
    EXPECT_EQ(report.find("4322"), std::string::npos) << report;
    EXPECT_EQ(report.find("accepted a line reset"), std::string::npos) << report;
    EXPECT_EQ(report.find("did not answer a line reset"), std::string::npos) << report;
}

TEST_F(Doctor, ProcessesWhoseDescriptorsCannotBeReadAreNamedAsUnseen) {
    AddBoardDevice("ftdi_sio");
    LinkBoardTty({});
    // Another user's process: its fd directory cannot be listed (here: it
    // is no directory, which fails as root too).
    Write(root_ / "proc/555/comm", "other");
    Write(root_ / "proc/555/fd", "");
    int status = -1;
    const std::string report = Run(&status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("1 of other users could not be (run zoltctl doctor with sudo"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("no other process holds"), std::string::npos) << report;
}

// A process whose descriptors cannot be read is still named when it holds a
// flock on the tty, as the locks file shows every user's; one only waiting for
// the lock does not hold it.
TEST_F(Doctor, AnotherUsersFlockHolderIsNamed) {
    AddBoardDevice("ftdi_sio");
    LinkBareTty();
    for (const char* pid : {"555", "556"}) {
        Write(root_ / "proc" / pid / "comm", std::string("kiosk") + pid);
        Write(root_ / "proc" / pid / "fd", "");
    }
    struct stat tty {};
    ASSERT_EQ(stat(line_.c_str(), &tty), 0);
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(tty.st_dev), minor(tty.st_dev),
                  static_cast<unsigned long long>(tty.st_ino));
    Write(root_ / "proc/locks", std::string("1: FLOCK  ADVISORY  WRITE 555 ") + file +
                                    " 0 EOF\n1: -> FLOCK  ADVISORY  WRITE 556 " + file + " 0 EOF");
    int status = -1;
    const std::string report = Run(&status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(report.find("is held by process 555 (kiosk555)"), std::string::npos) << report;
    EXPECT_EQ(report.find("kiosk556"), std::string::npos) << report;
}

TEST_F(Doctor, BoardThatDoesNotAnswer) {
    AddBoardDevice("ftdi_sio");
    LinkBoardTty({"--silent", "3"});
    int status = -1;
    const std::string report = Run(&status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(report.find("the board did not answer a line reset (ZOLT_COMM_ERROR)"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("0 answering"), std::string::npos) << report;
}

TEST_F(Doctor, HealthyBoard) {
    AddBoardDevice("ftdi_sio");
    LinkBoardTty({});
    int status = -1;
    const std::string report = Run(&status);
    EXPECT_EQ(status, 0) << report;
    for (const std::string& expected :
         {"Board 0 on USB socket 1-1 (serial number B0001), " + setup_.dev + "/ttyUSB0:",
          std::string("driver: ftdi_sio"), std::string("latency timer: 16 ms"),
          std::string("access: you may open"), std::string("no other process holds"),
          std::string("it accepted a line reset"),
          std::string("ModemManager:\n  ok       not running"),
          std::string("1 board found, 1 answering")}) {
        EXPECT_NE(report.find(expected), std::string::npos) << expected << " in:\n" << report;
    }
    EXPECT_EQ(report.find("PROBLEM"), std::string::npos) << report;
}

TEST_F(Doctor, ModemManagerIsAProblemUnlessUdevKeepsItAway) {
    AddBoardDevice("ftdi_sio");
    LinkBoardTty({});
    AddProcess(77, "ModemManager", false);
    int status = -1;
    std::string report = Run(&status);
    EXPECT_EQ(status, 0) << report;  // the board still answers
    EXPECT_NE(report.find("running as process 77"), std::string::npos) << report;
    EXPECT_NE(report.find("it may probe the board's port"), std::string::npos) << report;

    Write(root_ / "udev/c188:0", "I:123\nE:ID_MM_DEVICE_IGNORE=1\nG:uaccess");
    report = Run(&status);
    EXPECT_NE(report.find("ttyUSB0: udev tells it to leave the board alone"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("PROBLEM"), std::string::npos) << report;
}

// The doctor reports on the boards of the library's listing, in its order:
// by USB socket, whatever their tty names.
TEST_F(Doctor, BoardsAreReportedAtTheirPositions) {
    std::string error;
    std::unique_ptr<tools::BoardProcess> second =
        tools::BoardProcess::Start(ZOLT_BOARD_PROGRAM, {}, &error);
    ASSERT_NE(second, nullptr) << error;
    board_ = tools::BoardProcess::Start(ZOLT_BOARD_PROGRAM, {}, &error);
    ASSERT_NE(board_, nullptr) << error;
    tree_.Board("1-10", "ttyUSB0", 4, board_->Line(), "LATER");
    tree_.Board("1-2", "ttyUSB1", 5, second->Line(), "EARLIER");
    int status = -1;
    const std::string report = Run(&status);
    second->Stop(SIGTERM);
    EXPECT_EQ(status, 0) << report;
    const std::size_t first = report.find("Board 0 on USB socket 1-2 (serial number EARLIER)");
    const std::size_t next = report.find("Board 1 on USB socket 1-10 (serial number LATER)");
    EXPECT_NE(first, std::string::npos) << report;
    EXPECT_NE(next, std::string::npos) << report;
    EXPECT_LT(first, next) << report;
    EXPECT_NE(report.find("2 boards found, 2 answering"), std::string::npos) << report;
}

// Under sudo the doctor judges the user who ran it: that user's groups, as
// the system gives them.
TEST(DoctorUnderSudo, JudgesTheInvokingUser) {
    EXPECT_FALSE(ctl::SudoUser(nullptr, "0"));
    EXPECT_FALSE(ctl::SudoUser("1000", nullptr));
    EXPECT_FALSE(ctl::SudoUser("10x", "0"));
    EXPECT_FALSE(ctl::SudoUser("", "0"));
    const std::optional<ctl::Identity> unknown = ctl::SudoUser("4242", "4343");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->uid, 4242u);
    EXPECT_EQ(unknown->groups, std::vector<gid_t>{4343});
    // The caller's own account, with the groups the system gives it.
    const std::optional<ctl::Identity> self =
        ctl::SudoUser(std::to_string(getuid()).c_str(), std::to_string(getgid()).c_str());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->uid, getuid());
    ASSERT_FALSE(self->groups.empty());
    EXPECT_EQ(self->groups[0], getgid());
}

}  // namespace
}  // namespace zolt::testing
