// SPDX-License-Identifier: MIT
//
// What a call on a board with random faults must give, and how long it takes
// at the line's pace: the soak's account of every call, made from the board's
// draws (board/random_faults.h) and the exchange as zolt.h describes it, never
// from the library's code.
//
// The exchange, as the host sees it: a settle of 20 ms; the command frame
// sent until the board accepts it, three times at most (a NAK or a silence of
// one 500 ms read sends it again); then, except for the line reset, the
// board's reply frames read until one is good, three at most: one with a bad
// checksum is refused and the board sends it again, one with a bad end byte
// is left unanswered and the board repeats it after its resend gap, a
// withheld one leaves every read that remains to its 500 ms deadline. The
// board sends a reply three times at most, so each read meets one of its
// frames. A board unplugged by a frame fails the call at once, and every
// later call on that handle.
#pragma once

#include <cstdint>
#include <vector>

#include "board/board_model.h"
#include "zolt.h"

namespace zolt::soak {

enum class Command : std::uint8_t { LineReset, Standby, GetAllData, GetData, PutData };

struct Call {
    Command command = Command::LineReset;
    int unit = 0;                      // 0 or 1
    std::vector<std::uint8_t> record;  // PutData: the count, the data and the check byte
};

// How often each fault was met.
struct FaultCounts {
    std::uint64_t naks = 0;
    std::uint64_t silences = 0;
    std::uint64_t unplugs = 0;
    std::uint64_t bad_checksums = 0;
    std::uint64_t bad_ends = 0;
    std::uint64_t withheld = 0;
    std::uint64_t noise = 0;

    FaultCounts& operator+=(const FaultCounts& other);
    std::uint64_t Total() const;
};

struct Expected {
    ResultCode result = ZOLT_COMM_ERROR;
    // For a result that carries the board's reply (a status, or
    // ZOLT_DEVICE_ERROR for a status byte the library does not know): the
    // payload, status byte first. Standby and PutData hand none back.
    std::vector<std::uint8_t> reply;
    bool unplugged = false;   // the board left during this call
    double nominal_ms = 0.0;  // the settle, the bytes at the line's pace, the deadlines
    FaultCounts faults;
};

// A board with random faults through one life (from being plugged in until
// it leaves), as a host that drives it sees it. The board's script gives its
// answers: statuses, data, whether it keeps PutData records, reply delay and
// resend gap.
class BoardLife {
  public:
    BoardLife(const board::Config& config, std::uint32_t life);

    // The expectation of the next call; the board's frame and reply counts
    // move on as the call moves them.
    Expected Next(const Call& call);

    bool Gone() const { return gone_; }
    std::uint32_t Frames() const { return frames_; }

  private:
    Expected Exchange(const Call& call);

    board::Config config_;
    std::uint32_t life_;
    std::uint32_t frames_ = 0;   // frames from the host this life
    std::uint32_t replies_ = 0;  // reply frames the board started
    bool gone_ = false;
};

// A status byte as a command's result.
ResultCode ResultOfStatus(std::uint8_t status);

// A record of the given data bytes with its check byte.
std::vector<std::uint8_t> MakeRecord(const std::vector<std::uint8_t>& data);

}  // namespace zolt::soak
