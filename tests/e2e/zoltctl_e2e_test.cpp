// SPDX-License-Identifier: MIT
// zoltctl against zolt-board: what it prints and how it exits.
#include <cstdio>
#include <string>

#include "board_fixture.h"

namespace zolt::testing {
namespace {

struct CtlRun {
    int exit_code;
    std::string output;
};

CtlRun Zoltctl(const std::string& args) {
    const std::string command = std::string(ZOLTCTL_PROGRAM) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string output;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        output += chunk;
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST_F(BoardTest, ZoltctlPrintsResultsAndRepliesAndExitsByThem) {
    StartBoard({"--status", "0:get-data=44", "--data", "0:get-data=0102"});
    const std::string port = "--port " + board_->Line() + " ";
    struct Case {
        std::string args;
        int exit_code;
        std::string shown;
    };
    const Case cases[] = {
        {"scan", 0, board_->Line() + " \"Vorlund Cash Device Bridge\" = board 0"},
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
    for (const Case& c : cases) {
        const CtlRun run = Zoltctl(port + c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.shown), std::string::npos) << c.args << "\n" << run.output;
    }
}

TEST_F(BoardTest, ZoltctlCannotTakeABoardThatAnotherProcessHolds) {
    StartBoard({});
    OpenBoard();
    const std::string args = "--port " + board_->Line() + " get-data 0 0";
    CtlRun run = Zoltctl(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.output.find("ZOLT_DEVICE_ERROR"), std::string::npos) << run.output;

    ASSERT_EQ(ZOLT_CloseInterface(handle_), ZOLT_OK);
    handle_ = nullptr;
    run = Zoltctl(args);
    EXPECT_EQ(run.exit_code, 0) << run.output;
}

}  // namespace
}  // namespace zolt::testing
