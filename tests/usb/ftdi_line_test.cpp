// SPDX-License-Identifier: MIT
//
// Decoding what a driver writes to the chip: divisors and data words.
#include <gtest/gtest.h>

#include "ftdi_line.h"

namespace zolt::usb {
namespace {

TEST(FtdiLine, DecodesBaudDivisors) {
    struct Case {
        std::uint16_t value;
        std::uint16_t index;
        std::uint32_t baud;
    };
    // Divisors as the kernel's driver computes them for common rates,
    // including fractions in each of the three bits and the two special
    // values.
    const Case cases[] = {
        {0x0271, 0, 4800},     // 625
        {0x4138, 0, 9600},     // 312.5
        {0x809C, 0, 19200},    // 156.25
        {0xC04E, 0, 38400},    // 78.125
        {0x001A, 0, 115385},   // 26: 115200 within the chip's error
        {0x41A0, 1, 7201},     // 416.625: the third fraction bit is in the index
        {0x426F, 1, 4811},     // 623.625
        {0x0000, 0, 3000000},  // special: 3 MHz
        {0x0001, 0, 2000000},  // special: 2 MHz
        {0x2710, 0, 300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BaudFromDivisor(c.value, c.index), c.baud)
            << std::hex << c.value << "/" << c.index;
    }
}

TEST(FtdiLine, DecodesDataWords) {
    struct Case {
        std::uint16_t value;
        DataWord word;
    };
    const Case cases[] = {
        {0x0208, {8, Parity::Even, StopBits::One, false}},
        {0x0008, {8, Parity::None, StopBits::One, false}},
        {0x0107, {7, Parity::Odd, StopBits::One, false}},
        {0x1008, {8, Parity::None, StopBits::Two, false}},
        {0x0B08, {8, Parity::Mark, StopBits::OneAndHalf, false}},
        {0x4208, {8, Parity::Even, StopBits::One, true}},
        {0x0508, {8, Parity::Invalid, StopBits::One, false}},
        {0x1808, {8, Parity::None, StopBits::Invalid, false}},
    };
    for (const Case& c : cases) {
        const DataWord word = DecodeDataWord(c.value);
        EXPECT_EQ(word.data_bits, c.word.data_bits) << std::hex << c.value;
        EXPECT_EQ(word.parity, c.word.parity) << std::hex << c.value;
        EXPECT_EQ(word.stop_bits, c.word.stop_bits) << std::hex << c.value;
        EXPECT_EQ(word.break_on, c.word.break_on) << std::hex << c.value;
    }
}

TEST(FtdiLine, OnlyTheBoardsLineReachesIt) {
    const DataWord good{8, Parity::Even, StopBits::One, false};
    EXPECT_TRUE(IsBoardLine({4800, good}));
    EXPECT_TRUE(IsBoardLine({4900, good}));  // within a UART's tolerance
    EXPECT_FALSE(IsBoardLine({5000, good}));
    EXPECT_FALSE(IsBoardLine({9600, good}));
    EXPECT_FALSE(IsBoardLine({4800, {8, Parity::None, StopBits::One, false}}));
    EXPECT_FALSE(IsBoardLine({4800, {8, Parity::Odd, StopBits::One, false}}));
    EXPECT_FALSE(IsBoardLine({4800, {7, Parity::Even, StopBits::One, false}}));
    EXPECT_FALSE(IsBoardLine({4800, {8, Parity::Even, StopBits::Two, false}}));
    EXPECT_FALSE(IsBoardLine({4800, {8, Parity::Even, StopBits::One, true}}));
    EXPECT_EQ(FormatLine({4800, good}), "4800 baud 8E1");
    EXPECT_EQ(FormatLine({9600, {7, Parity::Invalid, StopBits::OneAndHalf, true}}),
              "9600 baud 7?1.5 break");
    // 11 bits of 4800 baud.
    EXPECT_EQ(CharacterTimeUs({4800, good}), 2291u);
}

}  // namespace
}  // namespace zolt::usb
