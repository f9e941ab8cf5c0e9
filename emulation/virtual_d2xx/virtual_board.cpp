// SPDX-License-Identifier: MIT
#include "virtual_board.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "board/monotonic_clock.h"

namespace zolt::virtual_d2xx {

namespace {

// A status call this soon after the previous one, finding the same count,
// comes from a polling loop; the first call of a series never rests.
constexpr std::uint64_t kPollingGapUs = 2000;
// The longest rest a polling status call takes, unless a byte arrives first.
constexpr std::uint64_t kStatusRestUs = 1000;

// Sleeps on changed until at_us (UINT64_MAX: until woken).
void WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
               std::uint64_t at_us) {
    // A deadline already past returns at once. A wait can also end early on a notify or a spurious
    // wake, so every caller loops and checks again.
    const std::uint64_t now = NowUs();
    if (at_us == UINT64_MAX) {
        changed.wait(lock);
    } else if (at_us > now) {
        changed.wait_for(lock, std::chrono::microseconds(at_us - now));
    }
}

}  // namespace

std::uint64_t NowUs() {
    return board::MonotonicUs();
}

VirtualBoard::VirtualBoard(const board::Config& config, std::uint64_t replug_after_us,
                           std::FILE* trace)
    : config_(config), replug_after_us_(replug_after_us), trace_out_(trace), trace_(trace) {
    // The model's output goes through Sink into line_. The observer is attached after each Init,
    // here and in Replug, so Observe sees each event.
    board::Init(model_, config_, &VirtualBoard::Sink, this);
    model_.observer = &VirtualBoard::Observe;
    model_.observer_context = this;
}

void VirtualBoard::Replug(std::uint64_t now_us) {
    // Nothing happens until the board has been unplugged and its replug time has passed. A board
    // unplugged at 5,000,000 µs with replug_after_us 2,000,000 comes back at the first call from
    // 7,000,000 µs on. Its trace line is stamped 7000 ms, not the time of that call.
    if (unplug_at_us_ == UINT64_MAX || replug_after_us_ == UINT64_MAX ||
        now_us < unplug_at_us_ + replug_after_us_) {
        return;
    }
    const std::uint64_t at_us = unplug_at_us_ + replug_after_us_;
    // The old opening moves to stale_, so later calls on it give FT_IO_ERROR until FT_Close ends
    // it.
    if (handle_ != 0) stale_.push_back(handle_);
    handle_ = 0;
    unplug_at_us_ = UINT64_MAX;
    // The line, the status series and the model all start again, as on a board just plugged in.
    line_ = board::PacedLine{};
    last_status_us_ = 0;
    board::Init(model_, config_, &VirtualBoard::Sink, this);
    model_.observer = &VirtualBoard::Observe;
    model_.observer_context = this;
    // The first replug gives life 1, the second life 2.
    model_.life = ++lives_;
    if (trace_out_ != nullptr) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%10.3f ms", static_cast<double>(at_us) / 1000.0);
        trace_.Schedule(at_us, std::string(stamp) + "  plugged in again: a fresh line");
    }
}

bool VirtualBoard::Stale(std::uintptr_t handle) const {
    // 0 is never stale.
    return handle != 0 && std::find(stale_.begin(), stale_.end(), handle) != stale_.end();
}

void VirtualBoard::Sink(void* context, std::uint64_t at_us, const std::uint8_t* bytes,
                        std::size_t length) {
    static_cast<VirtualBoard*>(context)->line_.ToHost(at_us, bytes, length);
}

void VirtualBoard::Observe(void* context, const board::Event& event) {
    auto* self = static_cast<VirtualBoard*>(context);
    if (event.kind == board::EventKind::Unplugged) {
        // The minimum keeps the earliest time if an unplug is reported more than once.
        self->unplug_at_us_ = std::min(self->unplug_at_us_, event.at_us);
    }
    if (self->trace_out_ == nullptr) return;
    const std::uint64_t at_us = self->line_.TraceTime(event);
    self->trace_.Schedule(at_us, emulator::FormatEvent(event, at_us, self->model_.parser.checksum));
}

FT_STATUS VirtualBoard::Enter(std::uintptr_t handle, std::uint64_t now_us) {
    // Replug runs first, so a replug that is due turns the old handle stale before the checks. A
    // stale handle then gives FT_IO_ERROR rather than FT_INVALID_HANDLE.
    Replug(now_us);
    if (Stale(handle)) return FT_IO_ERROR;
    if (handle == 0 || handle != handle_) return FT_INVALID_HANDLE;
    if (trace_out_ != nullptr) trace_.PrintDue(now_us);
    // An unknown handle is refused before the unplug check. Only the current opening sees
    // FT_IO_ERROR once the unplug time is reached.
    return now_us >= unplug_at_us_ ? FT_IO_ERROR : FT_OK;
}

bool VirtualBoard::Present() {
    const std::lock_guard lock(mutex_);
    const std::uint64_t now = NowUs();
    Replug(now);
    return now < unplug_at_us_;
}

bool VirtualBoard::IsOpen() {
    const std::lock_guard lock(mutex_);
    Replug(NowUs());
    return handle_ != 0;
}

std::uintptr_t VirtualBoard::Open(std::uintptr_t number) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t now = NowUs();
    Replug(now);
    // Only one opening is allowed at a time, and a board that is gone cannot be opened.
    if (handle_ != 0 || now >= unplug_at_us_) return 0;
    // A handle of an earlier opening never names the board again.
    ++openings_;
    // The second opening of board 3 gets (2 << 8) | 3 = 0x203. The number must fit in the low
    // byte.
    handle_ = (openings_ << 8) | number;
    // A new opening starts with nothing queued, a fresh status series, and reads that wait with no
    // timeout.
    line_.Clear();
    last_status_us_ = 0;
    read_timeout_ms_ = 0;
    return handle_;
}

bool VirtualBoard::Holds(std::uintptr_t handle) {
    const std::lock_guard lock(mutex_);
    // Unlike the other calls, this one does not replug first.
    return handle != 0 && handle == handle_;
}

bool VirtualBoard::Close(std::uintptr_t handle) {
    const std::lock_guard lock(mutex_);
    Replug(NowUs());
    if (Stale(handle)) {
        // A stale handle is removed once it is closed, so closing it a second time returns false.
        stale_.erase(std::find(stale_.begin(), stale_.end(), handle));
        return true;
    }
    if (handle == 0 || handle != handle_) return false;
    handle_ = 0;
    line_.Clear();
    // What is still crossing the line is traced now: nobody may come back to it.
    if (trace_out_ != nullptr) trace_.PrintDue(UINT64_MAX);
    // This wakes any Read or GetStatus sleeping on this board. Its next Enter then finds the
    // handle invalid.
    changed_.notify_all();
    return true;
}

FT_STATUS VirtualBoard::Purge(std::uintptr_t handle, bool input, bool /*output*/) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t now = NowUs();
    const FT_STATUS status = Enter(handle, now);
    if (status != FT_OK) return status;
    // What has arrived is dropped; what is still crossing the line comes.
    if (input) line_.Take(nullptr, line_.ArrivedBy(now));
    return FT_OK;
}

FT_STATUS VirtualBoard::Check(std::uintptr_t handle) {
    const std::lock_guard lock(mutex_);
    return Enter(handle, NowUs());
}

FT_STATUS VirtualBoard::SetTimeouts(std::uintptr_t handle, FT_DWORD read_ms,
                                    FT_DWORD /*write_ms*/) {
    const std::lock_guard lock(mutex_);
    const FT_STATUS status = Enter(handle, NowUs());
    // The timeout is kept only when the call succeeds.
    if (status == FT_OK) read_timeout_ms_ = read_ms;
    return status;
}

// The driver takes every byte at once, as a real one buffers them; the line
// then carries them one byte time each.
FT_STATUS VirtualBoard::Write(std::uintptr_t handle, const std::uint8_t* bytes, FT_DWORD count,
                              FT_DWORD* written) {
    const std::lock_guard lock(mutex_);
    *written = 0;
    const std::uint64_t now = NowUs();
    const FT_STATUS status = Enter(handle, now);
    if (status != FT_OK) return status;
    for (FT_DWORD i = 0; i < count; ++i)
        board::Feed(model_, bytes[i], line_.ToBoard(now));
    *written = count;
    // This wakes Read or GetStatus on other threads, which may now have answers to wait for.
    changed_.notify_all();
    return FT_OK;
}

// Waits for count bytes until the read timeout (0: for ever); at the timeout
// hands over what has come.
FT_STATUS VirtualBoard::Read(std::uintptr_t handle, std::uint8_t* bytes, FT_DWORD count,
                             FT_DWORD* returned) {
    std::unique_lock lock(mutex_);
    *returned = 0;
    const std::uint64_t start = NowUs();
    if (const FT_STATUS status = Enter(handle, start); status != FT_OK) return status;
    // Reading ends any polling series, so the next status call does not rest.
    last_status_us_ = 0;
    const std::uint64_t deadline =
        read_timeout_ms_ == 0 ? UINT64_MAX : start + std::uint64_t{read_timeout_ms_} * 1000u;
    for (;;) {
        const std::uint64_t now = NowUs();
        // Enter runs again on each pass, to catch a close from another thread, an unplug or a
        // replug.
        if (const FT_STATUS status = Enter(handle, now); status != FT_OK) return status;
        const std::size_t arrived = line_.ArrivedBy(now);
        // Read returns when enough bytes have arrived, or with fewer (possibly none) at the
        // deadline.
        if (arrived >= count || now >= deadline) {
            const std::size_t n = std::min<std::size_t>(arrived, count);
            line_.Take(bytes, n);
            *returned = static_cast<FT_DWORD>(n);
            return FT_OK;
        }
        std::uint64_t wake = std::min(deadline, unplug_at_us_);
        // With count 4 and at least 4 bytes queued, Read wakes at the stamp of the fourth. With
        // fewer queued, only the deadline, the unplug or a notify can wake it.
        if (line_.Queued() >= count) wake = std::min(wake, line_.QueuedAt(count - 1).at_us);
        WaitUntil(changed_, lock, wake);
    }
}

FT_STATUS VirtualBoard::GetStatus(std::uintptr_t handle, FT_DWORD* rx_queue, FT_DWORD* tx_queue,
                                  bool rest) {
    std::unique_lock lock(mutex_);
    std::uint64_t now = NowUs();
    if (const FT_STATUS status = Enter(handle, now); status != FT_OK) return status;
    std::size_t arrived = line_.ArrivedBy(now);
    // Say the last call was at 10,000 µs and found 3 bytes. A call at 11,500 µs that still finds 3
    // rests, but one at 12,500 µs does not, because the gap is 2,500 µs or more.
    const bool polling = rest && last_status_us_ != 0 && arrived == last_status_queued_ &&
                         now - last_status_us_ < kPollingGapUs;
    if (polling) {
        std::uint64_t wake = std::min(now + kStatusRestUs, unplug_at_us_);
        // The rest ends early at the stamp of the next byte still crossing the line.
        if (line_.Queued() > arrived) wake = std::min(wake, line_.QueuedAt(arrived).at_us);
        WaitUntil(changed_, lock, wake);
        now = NowUs();
        if (const FT_STATUS status = Enter(handle, now); status != FT_OK) return status;
        arrived = line_.ArrivedBy(now);
    }
    last_status_queued_ = arrived;
    // The value is kept at 1 or more because 0 is reserved to mean that the next call starts a new
    // series.
    last_status_us_ = std::max<std::uint64_t>(now, 1);
    *rx_queue = static_cast<FT_DWORD>(arrived);
    *tx_queue = static_cast<FT_DWORD>(line_.UnsentToBoard(now));
    return FT_OK;
}

void VirtualBoard::FlushTrace() {
    // At the end of a process a thread may have been stopped inside a call:
    // its board's trace is left as it is rather than waited for.
    const std::unique_lock lock(mutex_, std::try_to_lock);
    // The lock is only tried, so a board held by a stopped thread is skipped rather than waited
    // on.
    if (lock.owns_lock() && trace_out_ != nullptr) trace_.PrintDue(UINT64_MAX);
}

}  // namespace zolt::virtual_d2xx
