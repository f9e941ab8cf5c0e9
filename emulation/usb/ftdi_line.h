// SPDX-License-Identifier: MIT
//
// The serial line settings an FT232R-type chip is given through its vendor
// requests: the baud rate divisor and the data word, decoded into what the
// line then carries.
#pragma once

#include <cstdint>
#include <string>

namespace zolt::usb {

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space, Invalid };
enum class StopBits : std::uint8_t { One, OneAndHalf, Two, Invalid };

struct DataWord {
    std::uint8_t data_bits;
    Parity parity;
    StopBits stop_bits;
    bool break_on;
};

struct LineSettings {
    std::uint32_t baud;
    DataWord word;
};

// The baud rate of a divisor the host wrote with SET_BAUD_RATE: the low 16
// bits come in the request's value, the 17th in bit 0 of its index.
std::uint32_t BaudFromDivisor(std::uint16_t value, std::uint16_t index);

// The data word of a SET_DATA request's value.
DataWord DecodeDataWord(std::uint16_t value);

// Whether the board on the far side of the line understands it: 4800 baud
// within what a UART tolerates, 8 data bits, even parity, 1 stop bit, no
// break. Anything else reaches it as garbage.
bool IsBoardLine(const LineSettings& line);

// Microseconds one character takes on the line (start, data, parity, stop).
std::uint32_t CharacterTimeUs(const LineSettings& line);

// The settings as people write them: "4800 baud 8E1", "9600 baud 7O1.5 break".
std::string FormatLine(const LineSettings& line);

// What the chip starts with after power-up: 9600 baud, 8N1.
LineSettings PowerUpLine();

}  // namespace zolt::usb
