// A fresh simulated bridge and library state for every test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/sim/sim_bridge.h"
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

}  // namespace zolt::testing
