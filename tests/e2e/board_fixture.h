// SPDX-License-Identifier: MIT
// A zolt-board emulator on a fresh pseudo-terminal for each test, added to
// the serial back-end's enumeration as the first board.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board_process.h"
#include "driver/serial/serial.h"
#include "open_fds.h"
#include "registry/board_description.h"
#include "registry/registry.h"
#include "zolt.h"

namespace zolt::testing {

class BoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        serial::ClearPorts();
        ClearRegistry();
        fds_before_ = OpenFileDescriptors();
    }

    void TearDown() override {
        if (handle_ != nullptr) ZOLT_CloseInterface(handle_);
        if (board_ != nullptr && board_->Running()) {
            const int status = board_->Stop(SIGTERM);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "the emulator did not stop cleanly:\n"
                << board_->Output();
        }
        board_.reset();
        serial::ClearPorts();
        EXPECT_EQ(OpenFileDescriptors(), fds_before_) << "a descriptor was left open";
    }

    // Starts the emulator with these options and makes its line board 0.
    void StartBoard(const std::vector<std::string>& options) {
        std::string error;
        board_ = tools::BoardProcess::Start(ZOLT_BOARD_PROGRAM, options, &error);
        ASSERT_NE(board_, nullptr) << error;
        ASSERT_TRUE(serial::AddPort(board_->Line().c_str(), kBoardDescription));
    }

    // Scans and opens board 0; the handle is closed after the test.
    void OpenBoard() {
        uint32_t boards = 0;
        ASSERT_EQ(ZOLT_ScanInterface(&boards), ZOLT_OK);
        ASSERT_GE(boards, 1u);
        ASSERT_EQ(ZOLT_OpenInterface(0, &handle_), ZOLT_OK);
    }

    // How many trace lines of the emulator contain text.
    int TraceCount(const std::string& text) const {
        const std::string trace = board_->Output();
        int n = 0;
        for (std::size_t at = trace.find(text); at != std::string::npos;
             at = trace.find(text, at + 1))
            ++n;
        return n;
    }

    // Waits, briefly, until the trace shows text: the trace follows the line,
    // whose last bytes may still be crossing when a call returns.
    bool AwaitTrace(const std::string& text) const {
        for (int i = 0; i < 100; ++i) {
            if (TraceCount(text) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::unique_ptr<tools::BoardProcess> board_;
    InterfaceHandle handle_ = nullptr;
    int fds_before_ = 0;
};

}  // namespace zolt::testing
