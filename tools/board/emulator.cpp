// SPDX-License-Identifier: MIT
#include "emulator.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <vector>

#include "board/monotonic_clock.h"
#include "wait_span.h"

namespace zolt::emulator {

// Times are measured from construction, and Init registers Sink with this object as its context.
Emulator::Emulator(const board::Config& config, int line_fd, std::FILE* trace_out)
    : line_fd_(line_fd), trace_(trace_out), start_us_(board::MonotonicUs()) {
    board::Init(model_, config, &Emulator::Sink, this);
    model_.observer = &Emulator::Observe;
    model_.observer_context = this;
}

// Microseconds since construction, so the board's clock starts at 0.
std::uint64_t Emulator::NowUs() const {
    return board::MonotonicUs() - start_us_;
}

// Queues the board's answer on the paced line; SendDue writes it once at_us comes.
void Emulator::Sink(void* context, std::uint64_t at_us, const std::uint8_t* bytes,
                    std::size_t length) {
    static_cast<Emulator*>(context)->line_.ToHost(at_us, bytes, length);
}

// An unplug keeps the earliest time if more than one arrives. Each event is scheduled for trace at
// the line's time, so it prints in step with the bytes.
void Emulator::Observe(void* context, const board::Event& event) {
    auto* self = static_cast<Emulator*>(context);
    if (event.kind == board::EventKind::Unplugged) {
        self->unplug_at_us_ = std::min(self->unplug_at_us_, event.at_us);
    }
    const std::uint64_t at_us = self->line_.TraceTime(event);
    self->trace_.Schedule(at_us, FormatEvent(event, at_us, self->model_.parser.checksum));
}

// Reads what the host wrote. On a pseudo-terminal the bytes arrive at once;
// the board takes each one when it would have crossed the line.
bool Emulator::TakeInput() {
    // Every byte read in one chunk is handed over with the same now, and line_.ToBoard gives each
    // its own crossing time. A read of 0 (line gone) or any error but EAGAIN returns false.
    std::uint8_t chunk[512];
    for (;;) {
        const ssize_t n = read(line_fd_, chunk, sizeof chunk);
        if (n > 0) {
            const std::uint64_t now = NowUs();
            for (ssize_t i = 0; i < n; ++i)
                board::Feed(model_, chunk[i], line_.ToBoard(now));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

// Writes every byte whose time has come. A host that does not read loses
// what its queue cannot take, as on a real line.
void Emulator::SendDue(std::uint64_t now_us) {
    // Due bytes leave the queue before the write, so bytes the descriptor refuses are dropped, not
    // retried.
    std::vector<std::uint8_t> due(line_.ArrivedBy(now_us));
    line_.Take(due.data(), due.size());
    std::size_t done = 0;
    while (done < due.size()) {
        const ssize_t n = write(line_fd_, due.data() + done, due.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
}

int Emulator::Run(int signal_fd, int lifeline_fd) {
    for (;;) {
        const std::uint64_t now = NowUs();
        // The trace line first: whoever reads the trace once the bytes have
        // come must find it there.
        trace_.PrintDue(now);
        SendDue(now);
        // All pending trace lines are printed, even future ones, before reporting the unplug.
        if (now >= unplug_at_us_) {
            trace_.PrintDue(UINT64_MAX);
            std::fprintf(stdout,
                         "zolt-board: unplugged (scripted, after the frame that unplugs it)\n");
            std::fflush(stdout);
            return 0;
        }

        // The wait ends at the earliest of unplug, the first queued byte and the next trace line.
        // With none of them, ppoll waits with no timeout.
        std::uint64_t next = unplug_at_us_;
        if (line_.Queued() > 0) next = std::min(next, line_.QueuedAt(0).at_us);
        std::uint64_t trace_due = 0;
        if (trace_.NextDue(&trace_due)) next = std::min(next, trace_due);
        timespec wait{};
        if (next != UINT64_MAX) wait = SpanUntil(next, NowUs());
        pollfd watch[3] = {{line_fd_, POLLIN, 0}, {signal_fd, POLLIN, 0}, {lifeline_fd, POLLIN, 0}};
        const nfds_t watched = lifeline_fd >= 0 ? 3 : 2;
        const int ready = ppoll(watch, watched, next != UINT64_MAX ? &wait : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "zolt-board: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if ((watch[1].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            const ssize_t n = read(signal_fd, &info, sizeof info);
            // A short read leaves the signal at 0, which prints as SIGTERM.
            const int signal = n == sizeof info ? static_cast<int>(info.ssi_signo) : 0;
            std::fprintf(stdout, "zolt-board: stopped by %s\n",
                         signal == SIGINT ? "SIGINT" : "SIGTERM");
            std::fflush(stdout);
            return 0;
        }
        // Nothing is ever written to the lifeline: any event is its end.
        if (watched == 3 && watch[2].revents != 0) {
            std::fprintf(stdout, "zolt-board: the program that started it has gone\n");
            std::fflush(stdout);
            return 0;
        }
        if ((watch[0].revents & POLLIN) != 0 && !TakeInput()) {
            std::fprintf(stdout, "zolt-board: the line failed: %s\n", std::strerror(errno));
            return 1;
        }
        // A hang-up counts only when no input is pending, so bytes still readable are taken first.
        if ((watch[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
            (watch[0].revents & POLLIN) == 0) {
            std::fprintf(stdout, "zolt-board: the line hung up\n");
            return 1;
        }
    }
}

}  // namespace zolt::emulator
