// SPDX-License-Identifier: MIT
// What the fuzz targets share: reading the input, the checks every target
// makes, and the longest a command may take on the virtual clock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "link/link.h"
#include "zolt.h"

namespace zolt::fuzz {

// Reads the fuzzer's input front to back; past the end every value is 0, so a
// short input is still a complete case.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Empty() const { return pos_ >= size_; }
    std::size_t Left() const { return Empty() ? 0 : size_ - pos_; }

    std::uint8_t U8() { return Empty() ? 0 : data_[pos_++]; }
    std::uint16_t U16() {
        const std::uint16_t high = U8();
        return static_cast<std::uint16_t>(high << 8 | U8());
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A broken promise of the library: report it and stop, which the fuzzer records
// as a crash together with the input that caused it.
[[noreturn]] inline void Fail(const char* what, unsigned long long value) {
    std::fprintf(stderr, "zolt fuzz check failed: %s (%llu)\n", what, value);
    std::abort();
}

inline void Check(bool holds, const char* what, unsigned long long value = 0) {
    if (!holds) Fail(what, value);
}

inline bool OneOf(ResultCode result, std::initializer_list<ResultCode> allowed) {
    for (ResultCode r : allowed) {
        if (r == result) return true;
    }
    return false;
}

inline bool IsStatusResult(ResultCode result) {
    return result >= ZOLT_STATUS_11 && result <= ZOLT_STATUS_FF;
}

// What each function may return at all.
inline bool ScanMayReturn(ResultCode r) {
    return OneOf(r, {ZOLT_OK, ZOLT_INVALID_PARAMETER, ZOLT_DEVICE_ERROR});
}
inline bool OpenMayReturn(ResultCode r) {
    return OneOf(r, {ZOLT_OK, ZOLT_INVALID_PARAMETER, ZOLT_DEVICE_ERROR});
}
inline bool CloseMayReturn(ResultCode r) {
    return OneOf(r, {ZOLT_OK, ZOLT_INVALID_HANDLE, ZOLT_DEVICE_ERROR});
}
inline bool LineResetMayReturn(ResultCode r) {
    return OneOf(r, {ZOLT_OK, ZOLT_INVALID_HANDLE, ZOLT_COMM_ERROR});
}
// Standby, GetAllData, GetData and PutData: never ZOLT_OK.
inline bool ReplyCommandMayReturn(ResultCode r) {
    return OneOf(r, {ZOLT_INVALID_HANDLE, ZOLT_COMM_ERROR, ZOLT_INVALID_PARAMETER,
                     ZOLT_DEVICE_ERROR}) ||
           IsStatusResult(r);
}

// The longest one command may take on the simulated bridge's virtual clock,
// where every tick reading moves the clock on by 1 ms and a blocking read by at
// most the 500 ms read timeout:
// - the purge: the settle delay, one reading more, and reads of queued bytes only;
// - each send attempt: writes take no time, the acknowledgement read blocks at
//   most the read timeout;
// - each receive attempt: the hunt drops bytes for at most its deadline, on
//   the same clock, and its last read may take one read's bound more; then two
//   length reads, the payload read and two trailer reads; each read polls until
//   its 500 ms deadline, and may start up to a tick late.
inline constexpr std::uint64_t kMsUs = 1000;
inline constexpr std::uint64_t kPurgeBoundUs = (kPurgeSettleMs + 2) * kMsUs;
inline constexpr std::uint64_t kSendBoundUs = kAttempts * kReadDeadlineMs * kMsUs;
inline constexpr std::uint64_t kReadExactBoundUs = (kReadDeadlineMs + 2) * kMsUs;
inline constexpr std::uint64_t kHuntBoundUs = (kHuntDeadlineMs + 2) * kMsUs + kReadExactBoundUs;
inline constexpr std::uint64_t kReceiveBoundUs = kAttempts * (kHuntBoundUs + 5 * kReadExactBoundUs);
inline constexpr std::uint64_t kLineResetBoundUs = kPurgeBoundUs + kSendBoundUs;
inline constexpr std::uint64_t kReplyCommandBoundUs =
    kPurgeBoundUs + kSendBoundUs + kReceiveBoundUs;

// The result a board status byte must give, from the public header's table.
inline ResultCode ResultOfStatus(std::uint8_t status) {
    switch (status) {
        case 0x11:
            return ZOLT_STATUS_11;
        case 0x22:
            return ZOLT_STATUS_22;
        case 0x33:
            return ZOLT_STATUS_33;
        case 0x44:
            return ZOLT_STATUS_44;
        case 0xEE:
            return ZOLT_STATUS_EE;
        case 0xFF:
            return ZOLT_STATUS_FF;
        default:
            return ZOLT_DEVICE_ERROR;
    }
}

}  // namespace zolt::fuzz
