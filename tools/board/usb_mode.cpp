// SPDX-License-Identifier: MIT
#include "usb_mode.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/monotonic_clock.h"
#include "board/trace.h"
#include "connections.h"
#include "kernel_attach.h"
#include "stdin_commands.h"
#include "usb_board.h"
#include "usb_trace.h"
#include "wait_span.h"

namespace zolt::emulator {

namespace {

// The board as USB hardware, with what reaches it: the connections, the
// kernel's attachment, the commands on standard input, and the trace.
class UsbPlayer {
  public:
    // Members are built in declaration order, so board_, trace_ and start_us_ exist before
    // connections_ takes board_. Messages from connections_ go through Say.
    UsbPlayer(const Options& options, std::FILE* trace_out)
        : options_(options),
          board_(options.script.config, usb::Identity{options.script.serial}),
          trace_(trace_out),
          start_us_(board::MonotonicUs()),
          connections_(board_, usb::usbip::BoardDevice(),
                       [this](const std::string& text) { Say(text); }) {
        // Both callbacks get this as their context, so the player must stay where it was built for
        // as long as the board can call them.
        board_.SetObserver(&UsbPlayer::Observe, this);
        board_.chip().SetLineChanged(&UsbPlayer::LineChanged, this);
    }

    // RunUsbMode calls one of these two before Run.
    bool AttachLocally(std::string* error);
    bool Listen(std::string* error);
    int Run(int signal_fd, int lifeline_fd);

  private:
    static void Observe(void* context, const board::Event& event);
    static void LineChanged(void* context, const usb::LineSettings& line);

    // Microseconds since the player was built.
    std::uint64_t NowUs() const { return board::MonotonicUs() - start_us_; }
    void Say(const std::string& text);
    void Ready(const std::string& what);
    void Unplug(const char* why);
    // Traces a run of host bytes the board could not read, once it is over;
    // when to look again.
    std::uint64_t TraceUnreadable(std::uint64_t now_us);

    const Options& options_;
    usb::UsbBoard board_;
    Trace trace_;
    std::uint64_t start_us_;
    Connections connections_;
    bool attached_ = false;
    KernelAttachment kernel_;
    StdinCommands commands_;
    // UINT64_MAX means no unplug is scheduled; Observe lowers it.
    std::uint64_t unplug_at_us_ = UINT64_MAX;
    // Ready closes the descriptor, so it may write only once.
    bool ready_sent_ = false;
    // Garbled bytes already traced. The gap between this and board_.garbled_bytes() is the run
    // that still waits for its trace line.
    std::uint64_t unreadable_traced_ = 0;
};

void UsbPlayer::Observe(void* context, const board::Event& event) {
    auto* self = static_cast<UsbPlayer*>(context);
    const std::uint64_t at_us = self->board_.TraceTime(event);
    // The line is queued at the event's own trace time; Run prints it through PrintDue once that
    // time has come.
    self->trace_.Schedule(at_us, FormatEvent(event, at_us, self->board_.model().parser.checksum));
    // The board leaves the bus as the frame that unplugs it arrives.
    if (event.kind == board::EventKind::Unplugged) {
        // min keeps the earliest time when more than one unplug event arrives.
        self->unplug_at_us_ = std::min(self->unplug_at_us_, event.at_us);
    }
}

void UsbPlayer::LineChanged(void* context, const usb::LineSettings& line) {
    auto* self = static_cast<UsbPlayer*>(context);
    const std::uint64_t now = self->NowUs();
    self->trace_.Schedule(now, LineSetText(now, line));
}

void UsbPlayer::Say(const std::string& text) {
    std::fprintf(stdout, "zolt-board: %s\n", text.c_str());
    std::fflush(stdout);
}

void UsbPlayer::Ready(const std::string& what) {
    // Does nothing without --ready-fd and nothing after the first call.
    if (ready_sent_ || options_.ready_fd < 0) return;
    const std::string line = what + "\n";
    if (write(options_.ready_fd, line.data(), line.size()) < 0) {
        std::perror("zolt-board: --ready-fd");
    }
    // Closed even when the write fails, so the reader sees end of file either way.
    close(options_.ready_fd);
    ready_sent_ = true;
}

bool UsbPlayer::AttachLocally(std::string* error) {
    // The device id tells this process's device from another emulator's
    // on the controller's status, for the unplug.
    const std::uint32_t devid =
        usb::usbip::BoardDevice().busnum << 16 | (static_cast<std::uint32_t>(getpid()) & 0xFFFFu);
    // On failure attached_ stays false, so Unplug will not try a detach.
    if (!kernel_.Attach(connections_, devid, NowUs(), error)) return false;
    attached_ = true;
    Say("usb device " + std::string(usb::kProduct) + " serial " + options_.script.serial +
        " on vhci_hcd port " + std::to_string(kernel_.port()));
    return true;
}

bool UsbPlayer::Listen(std::string* error) {
    std::string where;
    if (!connections_.Listen(options_.usbip_server, &where, error)) return false;
    Say("usbip server " + where + " busid " + usb::usbip::BoardDevice().busid + " (" +
        usb::kProduct + ", serial " + options_.script.serial + ")");
    // In server mode the ready line is the listening address. In local mode Run sends Ready once
    // the tty is known.
    Ready(where);
    return true;
}

void UsbPlayer::Unplug(const char* why) {
    // Detaches only after AttachLocally succeeded. A failed detach is reported, but the unplug
    // goes on.
    if (attached_) {
        std::string error;
        if (!kernel_.Detach(&error)) Say("detach: " + error);
    }
    // Closing the connections is what a remote host sees of an unplug.
    connections_.CloseAll();
    Say(std::string("unplugged (") + why + ")");
}

std::uint64_t UsbPlayer::TraceUnreadable(std::uint64_t now_us) {
    const std::uint64_t garbled = board_.garbled_bytes();
    // Nothing new since the last trace line, so no wake-up is needed.
    if (garbled == unreadable_traced_) return UINT64_MAX;
    // A run ends when the line has been quiet for two characters.
    const std::uint64_t over_at = board_.last_garbled_us() + std::uint64_t{2} * board::kByteTimeUs;
    if (now_us < over_at) return over_at;
    const std::uint64_t at = board_.last_garbled_us();
    // One line per run, stamped at its last byte. It counts only the bytes since the previous
    // line.
    trace_.Schedule(at, UnreadableText(at, garbled - unreadable_traced_, board_.chip().line()));
    unreadable_traced_ = garbled;
    return UINT64_MAX;
}

int UsbPlayer::Run(int signal_fd, int lifeline_fd) {
    std::vector<pollfd> watch;
    for (;;) {
        const std::uint64_t now = NowUs();
        // Trace lines that are due are printed first on each turn.
        trace_.PrintDue(now);
        // Checked before any host traffic is served, so nothing is served after the scripted
        // unplug is due.
        if (now >= unplug_at_us_) {
            Unplug("scripted, after the frame that unplugs it");
            return 0;
        }
        if (!connections_.Service(now)) return 0;
        // A true result is an outcome: an empty tty means none was made. Ready is sent in both
        // cases, so whoever reads --ready-fd does not wait forever.
        if (std::string tty; attached_ && kernel_.LookForTty(now, &tty)) {
            if (tty.empty()) {
                Say("the kernel made no tty for the device (is ftdi_sio available? 'sudo "
                    "modprobe ftdi_sio')");
            } else {
                Say("usb tty " + tty);
            }
            Ready(tty);
        }

        // The earliest of every pending deadline. If all are UINT64_MAX, ppoll waits with no
        // timeout until a descriptor is ready.
        std::uint64_t next = std::min({unplug_at_us_, kernel_.next_look_us(), TraceUnreadable(now),
                                       connections_.NextWakeUs()});
        std::uint64_t trace_due = 0;
        if (trace_.NextDue(&trace_due)) next = std::min(next, trace_due);

        // Slots 0 to 2 are read back by index below, and connections_.Watch adds its own after
        // them. ppoll ignores a -1 descriptor (no lifeline, or standard input ended) and leaves
        // its revents at 0.
        watch.assign(
            {{signal_fd, POLLIN, 0}, {lifeline_fd, POLLIN, 0}, {commands_.fd(), POLLIN, 0}});
        connections_.Watch(now, &watch);
        timespec wait{};
        // The clock is read once here for both parts of the span; SpanUntil gives zero once next
        // has passed.
        if (next != UINT64_MAX) wait = SpanUntil(next, NowUs());
        const int ready =
            ppoll(watch.data(), watch.size(), next != UINT64_MAX ? &wait : nullptr, nullptr);
        if (ready < 0) {
            // An interrupted wait goes round the loop again.
            if (errno == EINTR) continue;
            std::fprintf(stderr, "zolt-board: poll: %s\n", std::strerror(errno));
            Unplug("poll failed");
            return 1;
        }
        if ((watch[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            const ssize_t n = read(signal_fd, &info, sizeof info);
            // A short read leaves the signal at 0, which is reported as SIGTERM.
            const int signal = n == sizeof info ? static_cast<int>(info.ssi_signo) : 0;
            Unplug(signal == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM");
            return 0;
        }
        // Any event counts, POLLHUP included, which is what the pipe shows once its write end is
        // closed.
        if (lifeline_fd >= 0 && watch[1].revents != 0) {
            Unplug("the program that started it has gone");
            return 0;
        }
        if (commands_.fd() >= 0 && watch[2].revents != 0) {
            // Lines are handled in order. The first "unplug" or "detach" ends the run, and the
            // lines after it are dropped.
            for (const std::string& command : commands_.Read()) {
                if (command == "unplug" || command == "detach") {
                    Unplug("on command");
                    return 0;
                }
                if (!command.empty()) Say("unknown command '" + command + "' (try unplug)");
            }
        }
        // Given a fresh time, because ppoll may have slept.
        if (!connections_.Handle(watch, NowUs())) return 0;
    }
}

}  // namespace

int RunUsbMode(const Options& options, int signal_fd) {
    UsbPlayer player(options, stdout);
    std::string error;
    // --usb attaches to the local kernel; otherwise the board is served on options.usbip_server.
    const bool started = options.usb ? player.AttachLocally(&error) : player.Listen(&error);
    if (!started) {
        std::fprintf(stderr, "zolt-board: %s\n", error.c_str());
        return 1;
    }
    return player.Run(signal_fd, options.lifeline_fd);
}

}  // namespace zolt::emulator
