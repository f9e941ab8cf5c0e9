// SPDX-License-Identifier: MIT
// zoltctl against zolt-board: what it prints and how it exits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board_fixture.h"

namespace zolt::testing {
namespace {

// Outcome of one zoltctl run: exit_code is -1 when popen failed or the program did not exit
// normally (for instance, killed by a signal), and output holds stdout and stderr merged.
struct CtlRun {
    int exit_code;
    std::string output;
};

// Builds the command through the shell with args appended unquoted, so each space-separated word
// becomes its own argument; 2>&1 puts error messages into output, which is read in 256-byte chunks
// until end of file before pclose waits for the exit status.
CtlRun Zoltctl(const std::string& args) {
    const std::string command = std::string(ZOLTCTL_PROGRAM) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // The text here matches no expected message, so a failed start fails a test's output check as
    // well as its exit-code check.
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string output;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        output += chunk;
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The cases run in order against one emulator and share its state: put-data 0 1 AA BB stores the
// bytes that get-data 0 1 then reads back as 11 AA BB, so reordering or removing cases changes
// later replies.
TEST_F(BoardTest, ZoltctlPrintsResultsAndRepliesAndExitsByThem) {
    StartBoard({"--status", "0:get-data=44", "--data", "0:get-data=0102"});
    // The trailing space lets each case's arguments be appended directly after the port.
    const std::string port = "--port " + board_->Line() + " ";
    struct Case {
        std::string args;
        int exit_code;
        std::string shown;
    };
    // Each expected text is a substring, not the whole output; the scan --json case stops before
    // the holder's name, which is not fixed. Exit 0 is success, 1 a board call that failed, and 2
    // a usage mistake.
    const Case cases[] = {
        {"scan", 0, "\"Vorlund Cash Device Bridge\"\nboards: 1\nresult: ZOLT_OK (0)\n"},
        {"scan --json", 0,
         "{\"index\": 0, \"position\": 0, \"path\": \"" + board_->Line() +
             "\", \"product\": \"Vorlund Cash Device Bridge\", \"usb_path\": null, "
             "\"serial_number\": null, \"driver\": null, \"location\": null, "
             // zolt-board keeps its end of the line open.
             "\"open_elsewhere\": true, \"holders\": [{\"pid\": " +
             std::to_string(board_->Pid()) + ", \"name\": "},
        {"reset 0", 0, "result: ZOLT_OK (0)"},
        {"get-data 0 0", 0, "result: ZOLT_STATUS_44 (9)\nreply: 44 01 02\n"},
        {"put-data 0 1 AA BB", 0, "record: 02 AA BB 13\nresult: ZOLT_STATUS_11 (6)"},
        {"get-data 0 1", 0, "reply: 11 AA BB\n"},
        {"--trace standby 0 0", 0, "[16 00 01 58 58 17]"},
        {"standby 0 2", 1, "result: ZOLT_INVALID_PARAMETER (3)"},
        {"get-all-data 1 0", 1, "ZOLT_INVALID_PARAMETER"},  // there is no board 1
        {"standby 0", 2, "usage: zoltctl standby BOARD UNIT"},
        {"frobnicate", 2, "unknown command"},
        {"get-data --help", 0, "usage: zoltctl [GLOBAL OPTION]... get-data BOARD UNIT"},
        {"--version", 0, "zoltctl " ZOLT_VERSION "\n"},
    };
    // Each case starts a separate zoltctl process, which opens the board and closes it when it
    // exits.
    for (const Case& c : cases) {
        const CtlRun run = Zoltctl(port + c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.shown), std::string::npos) << c.args << "\n" << run.output;
    }
}

// While this test holds board 0 through OpenBoard, zoltctl's open fails with ZOLT_DEVICE_ERROR and
// exit code 1; once the handle is closed, the same command succeeds.
TEST_F(BoardTest, ZoltctlCannotTakeABoardThatAnotherProcessHolds) {
    StartBoard({});
    OpenBoard();
    const std::string args = "--port " + board_->Line() + " get-data 0 0";
    CtlRun run = Zoltctl(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.output.find("ZOLT_DEVICE_ERROR"), std::string::npos) << run.output;
    // It names the holder: this test's process.
    const std::string holder = board_->Line() +
                               ": another program holds it: " + ZOLT_E2E_PROCESS_NAME + " (pid " +
                               std::to_string(getpid()) + "); stop it and try again";
    EXPECT_NE(run.output.find(holder), std::string::npos) << run.output;

    // Clearing handle_ stops TearDown from closing the handle a second time.
    ASSERT_EQ(ZOLT_CloseInterface(handle_), ZOLT_OK);
    handle_ = nullptr;
    run = Zoltctl(args);
    EXPECT_EQ(run.exit_code, 0) << run.output;
}

// Each mistake gets its own message, and the exit status of its kind.
TEST_F(BoardTest, ZoltctlExplainsEachMistake) {
    StartBoard({});
    const std::string port = "--port " + board_->Line() + " ";
    // mkstemp creates an ordinary file to pass as --port; its descriptor is closed at once so the
    // descriptor count checked in TearDown still matches.
    char regular[] = "/tmp/zoltctl-e2e-XXXXXX";
    const int file = mkstemp(regular);
    ASSERT_GE(file, 0);
    close(file);
    // A path longer than a device path may be, which leads to the line.
    const std::string long_path = "/tmp/" + std::string(130, 'p');
    ASSERT_EQ(symlink(board_->Line().c_str(), long_path.c_str()), 0);
    struct Case {
        std::string args;
        int exit_code;
        std::string says;
    };
    // Exit 2 covers a malformed command line or a --port path refused before any call; exit 1
    // covers arguments that parse but fail on the board, e.g. /dev/null, or 010, which is read as
    // decimal ten and names a missing board.
    const Case cases[] = {
        {"--port /nonexistent/tty scan", 2, "--port /nonexistent/tty: no such file or device"},
        {"--port /tmp scan", 2, "--port /tmp: is a directory, not a serial device"},
        {"--port " + std::string(regular) + " scan", 2, "not a serial device (a serial line"},
        {"--port " + long_path + " scan", 2, "longer than the 127 characters"},
        {"--port /dev/null standby 0 0", 1,
         "board 0: /dev/null: not a serial device (no terminal line behind it)"},
        {port + "standby 0 1 2", 2, "standby: unexpected argument '2'"},
        {port + "standby 0", 2, "standby: missing UNIT"},
        {port + "standby x 0", 2, "BOARD must be a decimal number, not 'x'"},
        {port + "standby 0 0x1", 2, "UNIT must be a decimal number, not '0x1'"},
        {port + "standby 010 0", 1, "there is no board 10: 1 board found"},  // decimal, not octal
        {port + "standby 08 0", 1, "there is no board 8: 1 board found"},
        {port + "get-data 0 0 --size", 2, "--size needs N"},
        {port + "get-data 0 0 --size 65537", 2, "--size takes a decimal number from 0 to 65536"},
        {port + "get-data 0 0 --size 8 9", 2, "unexpected argument '9'"},
        {port + "reset", 2, "reset: missing BOARD"},
        {port + "scan 0", 2, "scan: unexpected argument '0'\nusage: zoltctl scan [--json]\n"},
    };
    for (const Case& c : cases) {
        const CtlRun run = Zoltctl(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
    }
    // The scan lists no path that --port was refused for.
    const CtlRun scan = Zoltctl("--port /nonexistent/tty scan");
    // A refused --port must leave no "= board" entry in the scan listing.
    EXPECT_EQ(scan.output.find("= board"), std::string::npos) << scan.output;
    // Removes only the link and the temporary file; the emulator's line is left for TearDown.
    unlink(long_path.c_str());
    unlink(regular);
}

TEST_F(BoardTest, ZoltctlSaysWhichGroupMayOpenAPort) {
    // Root may open the port whatever its mode, so the expected refusal could not happen.
    if (geteuid() == 0) GTEST_SKIP() << "root opens any port";
    StartBoard({});
    ASSERT_EQ(chmod(board_->Line().c_str(), 0600), 0);  // a pty is its owner's
    // The line's group becomes this process's effective group, and mode 0 then refuses every open,
    // so the message can name that group.
    ASSERT_EQ(chown(board_->Line().c_str(), -1, getegid()), 0);
    ASSERT_EQ(chmod(board_->Line().c_str(), 0), 0);
    const CtlRun run = Zoltctl("--port " + board_->Line() + " standby 0 0");
    // Restores the owner's access right after the run, before any check can end the test.
    chmod(board_->Line().c_str(), 0600);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find(": permission denied: it belongs to the group "), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("sudo usermod -aG "), std::string::npos) << run.output;
}

// The libraries a zoltctl command loads, as the dynamic loader tells.
std::string LoadedLibraries(const std::string& args) {
    // LD_DEBUG=libs makes the glibc loader write each library it loads to stderr, which 2>&1
    // merges; a "calling init: PATH" line marks a library that was initialised.
    FILE* maps = popen(
        ("LD_DEBUG=libs " + std::string(ZOLTCTL_PROGRAM) + " " + args + " 2>&1").c_str(), "r");
    if (maps == nullptr) return "";
    std::string loaded;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, maps) != nullptr)
        loaded += chunk;
    pclose(maps);
    return loaded;
}

// Without --port nor --trace, zoltctl runs on the shared library. Its scan
// lists the devices in the library's order: through the private build, the
// same back-end with the listing hook, or in a D2XX build through the driver.
TEST(Zoltctl, RunsOnTheSharedLibraryUnlessItNeedsAHook) {
    // A plain command must load the shared library and never libzolt-tools.
    const std::string standby = LoadedLibraries("standby 0 0");
    EXPECT_NE(standby.find("calling init: " ZOLT_SHARED_LIBRARY), std::string::npos) << standby;
    EXPECT_EQ(standby.find("libzolt-tools"), std::string::npos) << standby;

    const std::string scan = LoadedLibraries("scan");
    EXPECT_NE(scan.find("calling init: " ZOLT_SHARED_LIBRARY), std::string::npos) << scan;
    const bool d2xx = std::string(ZOLT_SHARED_LIBRARY_DRIVER) == "d2xx";
    // For scan, libzolt-tools must be absent exactly when the shared library's driver is d2xx, and
    // present otherwise.
    EXPECT_EQ(scan.find("libzolt-tools") == std::string::npos, d2xx) << scan;
    const CtlRun run = Zoltctl("scan");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // Only the D2XX build's listing has a fixed row to match.
    if (d2xx) {
        // The virtual driver's one board, as the driver lists it.
        EXPECT_NE(
            run.output.find("VIRT0001  D2XX    no              \"Vorlund Cash Device Bridge\""),
            std::string::npos)
            << run.output;
    }
}

}  // namespace
}  // namespace zolt::testing
