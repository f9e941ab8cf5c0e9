// SPDX-License-Identifier: MIT
// A fresh simulated bridge and library state for every test.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "emulation/sim/sim_bridge.h"
#include "registry/registry.h"
#include "zolt.h"

namespace zolt::testing {

inline constexpr const char* kBoard = "Vorlund Cash Device Bridge";

class SimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::Reset();
        ClearRegistry();
    }

    // Adds boards (true) and other devices (false), in enumeration order.
    static void AddDevices(const std::vector<bool>& boards) {
        for (bool board : boards)
            sim::AddDevice(board ? kBoard : "USB Serial Converter");
    }

    static uint32_t Scan() {
        uint32_t count = 0xDEAD;
        EXPECT_EQ(ZOLT_ScanInterface(&count), ZOLT_OK);
        return count;
    }

    static InterfaceHandle Open(uint32_t position) {
        InterfaceHandle handle = nullptr;
        EXPECT_EQ(ZOLT_OpenInterface(position, &handle), ZOLT_OK);
        return handle;
    }
};

// One board, scanned and opened, on an unpaced line: bytes from the board arrive
// exactly when a test says. The log starts empty.
class OpenBoardTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        device = sim::AddDevice(kBoard);
        sim::SetPaced(device, false);
        Scan();
        handle = Open(0);
        sim::ClearLog();
    }

    // Plays the board with this script from now on.
    board::Config& Script() {
        if (!scripted_) {
            config_ = board::DefaultConfig();
            scripted_ = true;
        }
        return config_;
    }
    void StartBoard() { sim::AttachBoard(device, Script()); }

    static std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
        std::vector<uint8_t> bytes;
        for (int v : values)
            bytes.push_back(static_cast<uint8_t>(v));
        return bytes;
    }
    static std::vector<uint8_t> Repeat(int value, size_t n) {
        return std::vector<uint8_t>(n, static_cast<uint8_t>(value));
    }
    static std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    int device = -1;
    InterfaceHandle handle = nullptr;

  private:
    board::Config config_{};
    bool scripted_ = false;
};

}  // namespace zolt::testing
