// SPDX-License-Identifier: MIT
#include "ftdi_line.h"

namespace zolt::usb {

namespace {

// The chip divides a 3 MHz clock by an integer part and a fraction in
// eighths; the fraction's 3-bit code is not in order of its value.
constexpr std::uint32_t kBaseClock = 3000000;
constexpr std::uint8_t kEighthsOfCode[8] = {0, 4, 2, 1, 3, 5, 6, 7};

constexpr std::uint32_t kBoardBaud = 4800;
// A UART samples mid-bit: about 3 % of rate error still reads a byte right.
constexpr std::uint32_t kBaudTolerancePercent = 3;

}  // namespace

std::uint32_t BaudFromDivisor(std::uint16_t value, std::uint16_t index) {
    const std::uint32_t integer = value & 0x3FFFu;
    const std::uint32_t code = ((value >> 14) & 0x3u) | ((index & 0x1u) << 2);
    // Two special values: divisors 0 and 1 stand for 3 MHz and 2 MHz.
    if (integer == 0 && code == 0) return kBaseClock;
    if (integer == 1 && code == 0) return 2000000;
    const std::uint32_t eighths = integer * 8 + kEighthsOfCode[code];
    // Rounded to the nearest whole baud.
    return (kBaseClock * 8 + eighths / 2) / eighths;
}

DataWord DecodeDataWord(std::uint16_t value) {
    DataWord word{};
    word.data_bits = static_cast<std::uint8_t>(value & 0xFFu);
    const unsigned parity = (value >> 8) & 0x7u;
    word.parity = parity <= 4 ? static_cast<Parity>(parity) : Parity::Invalid;
    const unsigned stop = (value >> 11) & 0x7u;
    word.stop_bits = stop <= 2 ? static_cast<StopBits>(stop) : StopBits::Invalid;
    word.break_on = (value & 0x4000u) != 0;
    return word;
}

bool IsBoardLine(const LineSettings& line) {
    const std::uint32_t low = kBoardBaud * (100 - kBaudTolerancePercent) / 100;
    const std::uint32_t high = kBoardBaud * (100 + kBaudTolerancePercent) / 100;
    return line.baud >= low && line.baud <= high && line.word.data_bits == 8 &&
           line.word.parity == Parity::Even && line.word.stop_bits == StopBits::One &&
           !line.word.break_on;
}

std::uint32_t CharacterTimeUs(const LineSettings& line) {
    std::uint32_t half_bits = 2 * (1 + line.word.data_bits);
    if (line.word.parity != Parity::None) half_bits += 2;
    half_bits += line.word.stop_bits == StopBits::OneAndHalf ? 3
                 : line.word.stop_bits == StopBits::Two      ? 4
                                                             : 2;
    const std::uint32_t baud = line.baud == 0 ? 1 : line.baud;
    return static_cast<std::uint32_t>(std::uint64_t{half_bits} * 1000000u /
                                      (std::uint64_t{2} * baud));
}

std::string FormatLine(const LineSettings& line) {
    static constexpr const char* kParity[] = {"N", "O", "E", "M", "S", "?"};
    static constexpr const char* kStop[] = {"1", "1.5", "2", "?"};
    return std::to_string(line.baud) + " baud " + std::to_string(line.word.data_bits) +
           kParity[static_cast<int>(line.word.parity)] +
           kStop[static_cast<int>(line.word.stop_bits)] + (line.word.break_on ? " break" : "");
}

LineSettings PowerUpLine() {
    return {9600, {8, Parity::None, StopBits::One, false}};
}

}  // namespace zolt::usb
