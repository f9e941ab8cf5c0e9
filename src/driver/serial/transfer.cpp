// SPDX-License-Identifier: MIT
// Moving bytes: writes and reads on a deadline, and the receive-queue status.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "monotonic.h"
#include "open_ports.h"
#include "serial.h"

namespace zolt::serial {

namespace {

// A status call that finds nothing new rests this long at most, so that a
// caller polling the queue in a loop does not keep a processor busy.
constexpr std::uint64_t kStatusWaitNs = 1 * kNsPerMs;
// A status call this soon after the previous one, finding the same count,
// comes from a polling loop; the first call of a series never waits.
constexpr std::uint64_t kPollingGapNs = 2 * kNsPerMs;

LineObserver line_observer;
void* line_observer_context;

void Observe(bool to_board, const std::uint8_t* bytes, std::size_t length) {
    if (line_observer != nullptr && length > 0) {
        line_observer(line_observer_context, to_board, bytes, length);
    }
}

enum class Wait { Ready, TimedOut, LineGone };

// Waits until the port is ready for events or the deadline passes. A hung-up
// line (an unplugged device, a closed pseudo-terminal master) reports itself
// at once, ready or not.
Wait WaitFor(int fd, short events, std::uint64_t deadline_ns) {
    for (;;) {
        const std::uint64_t now = NowNs();
        if (now >= deadline_ns) return Wait::TimedOut;
        pollfd watch{fd, events, 0};
        const timespec span = Duration(deadline_ns - now);
        const int ready = ppoll(&watch, 1, &span, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Wait::LineGone;
        }
        if ((watch.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Wait::LineGone;
        if ((watch.revents & events) != 0) return Wait::Ready;
    }
}

// Moves count bytes with io (a read or a write from an offset) until all have
// gone, the line fails or the deadline passes; *done says how many did. With
// VMIN and VTIME at 0 a read returns 0 when nothing is queued, and the
// descriptor is non-blocking: both mean wait for the line.
template <typename Io>
FT_STATUS Transfer(int fd, short events, std::uint64_t deadline_ns, FT_DWORD count, FT_DWORD* done,
                   Io io) {
    while (*done < count) {
        const ssize_t n = io(*done);
        if (n > 0) {
            *done += static_cast<FT_DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return FT_IO_ERROR;
        const Wait wait = WaitFor(fd, events, deadline_ns);
        if (wait == Wait::LineGone) return FT_IO_ERROR;
        if (wait == Wait::TimedOut) break;
    }
    return FT_OK;
}

bool QueuedBytes(int fd, FT_DWORD* queued) {
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) != 0 || count < 0) return false;
    *queued = static_cast<FT_DWORD>(count);
    return true;
}

// Rests until input arrives, for kStatusWaitNs at most. A tty reports input as
// soon as one byte is queued, so with bytes already waiting poll cannot wait
// for more: then the call rests for the whole while.
void RestForInput(int fd, FT_DWORD queued) {
    const timespec span = Duration(kStatusWaitNs);
    if (queued == 0) {
        pollfd watch{fd, POLLIN, 0};
        ppoll(&watch, 1, &span, nullptr);
    } else {
        clock_nanosleep(CLOCK_MONOTONIC, 0, &span, nullptr);
    }
}

}  // namespace

void SetLineObserver(LineObserver observer, void* context) {
    line_observer = observer;
    line_observer_context = context;
}

}  // namespace zolt::serial

using namespace zolt::serial;

extern "C" {

FT_STATUS FT_CALL FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* written) {
    OpenPort* port = Lookup(handle);
    if (port == nullptr) return FT_INVALID_HANDLE;
    if (written == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const std::uint64_t deadline = NowNs() + port->write_timeout_ms * kNsPerMs;
    FT_DWORD done = 0;
    // At the timeout the count written tells the caller what went out.
    const FT_STATUS status =
        Transfer(port->fd, POLLOUT, deadline, count, &done,
                 [&](FT_DWORD offset) { return write(port->fd, bytes + offset, count - offset); });
    *written = done;
    Observe(true, bytes, done);
    return status;
}

FT_STATUS FT_CALL FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* returned) {
    OpenPort* port = Lookup(handle);
    if (port == nullptr) return FT_INVALID_HANDLE;
    if (returned == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // The queue changes here: the next status call starts a new series.
    port->last_status_ns = 0;
    const std::uint64_t deadline = NowNs() + port->read_timeout_ms * kNsPerMs;
    FT_DWORD done = 0;
    // At the timeout the count returned tells the caller what arrived.
    const FT_STATUS status =
        Transfer(port->fd, POLLIN, deadline, count, &done,
                 [&](FT_DWORD offset) { return read(port->fd, bytes + offset, count - offset); });
    *returned = done;
    Observe(false, bytes, done);
    return status;
}

FT_STATUS FT_CALL FT_GetStatus(FT_HANDLE handle, FT_DWORD* rx_queue, FT_DWORD* tx_queue,
                               FT_DWORD* event_status) {
    OpenPort* port = Lookup(handle);
    if (port == nullptr) return FT_INVALID_HANDLE;
    if (rx_queue == nullptr || tx_queue == nullptr || event_status == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    FT_DWORD queued = 0;
    if (!QueuedBytes(port->fd, &queued)) return FT_IO_ERROR;
    const bool polling =
        queued == port->last_queued && NowNs() - port->last_status_ns < kPollingGapNs;
    if (polling) {
        RestForInput(port->fd, queued);
        if (!QueuedBytes(port->fd, &queued)) return FT_IO_ERROR;
    }
    int unsent = 0;
    if (ioctl(port->fd, TIOCOUTQ, &unsent) != 0) return FT_IO_ERROR;
    port->last_queued = queued;
    port->last_status_ns = NowNs();
    *rx_queue = queued;
    *tx_queue = unsent > 0 ? static_cast<FT_DWORD>(unsent) : 0;
    *event_status = 0;
    return FT_OK;
}

}  // extern "C"
