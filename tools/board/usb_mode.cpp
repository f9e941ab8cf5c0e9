// SPDX-License-Identifier: MIT
#include "usb_mode.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/trace.h"
#include "usb_board.h"
#include "usbip_client.h"
#include "usbip_session.h"
#include "vhci.h"

namespace zolt::emulator {

namespace {

using usb::usbip::Session;

constexpr std::uint32_t kBusNumber = 1;
constexpr std::uint32_t kDeviceNumber = 2;
constexpr std::uint64_t kTtyLookEveryUs = 20'000;
constexpr std::uint64_t kTtyWaitUs = 20'000'000;

std::uint64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

const char* ParityLetter(usb::Parity parity) {
    switch (parity) {
        case usb::Parity::None:
            return "N";
        case usb::Parity::Odd:
            return "O";
        case usb::Parity::Even:
            return "E";
        case usb::Parity::Mark:
            return "M";
        case usb::Parity::Space:
            return "S";
        case usb::Parity::Invalid:
            break;
    }
    return "?";
}

const char* StopBitsText(usb::StopBits stop) {
    switch (stop) {
        case usb::StopBits::One:
            return "1";
        case usb::StopBits::OneAndHalf:
            return "1.5";
        case usb::StopBits::Two:
            return "2";
        case usb::StopBits::Invalid:
            break;
    }
    return "?";
}

class UsbPlayer {
  public:
    UsbPlayer(const Options& options, std::FILE* trace_out)
        : options_(options),
          board_(options.config, usb::Identity{options.usb_serial}),
          trace_(trace_out),
          start_ns_(MonotonicNs()) {
        board_.SetObserver(&UsbPlayer::Observe, this);
        board_.chip().SetLineChanged(&UsbPlayer::LineChanged, this);
        device_ = {"/sys/devices/zolt-board/usb1/1-1",
                   "1-1",
                   kBusNumber,
                   kDeviceNumber,
                   usb::usbip::kSpeedFull,
                   usb::kVendorId,
                   usb::kProductId,
                   usb::kDeviceRelease,
                   usb::kConfigurationValue,
                   0xFF,
                   0xFF,
                   0xFF};
    }

    ~UsbPlayer() {
        for (Connection& c : connections_)
            close(c.fd);
        if (listen_fd_ >= 0) close(listen_fd_);
    }

    bool AttachLocally(std::string* error);
    bool Listen(std::string* error);
    int Run(int signal_fd, int lifeline_fd);

  private:
    struct Connection {
        Connection(int socket, std::unique_ptr<Session> its_session, std::string its_peer,
                   bool is_kernel)
            : fd(socket),
              session(std::move(its_session)),
              peer(std::move(its_peer)),
              kernel(is_kernel) {}
        int fd;
        std::unique_ptr<Session> session;
        std::string peer;
        bool kernel;  // the local kernel's end, through the attach file
    };

    static void Observe(void* context, const board::Event& event);
    static void LineChanged(void* context, const usb::LineSettings& line);

    std::uint64_t NowUs() const { return (MonotonicNs() - start_ns_) / 1000u; }
    void Say(const std::string& text);
    void Ready(const std::string& what);
    void Accept();
    // Reads what the client sent; false when the connection is over.
    bool TakeInput(Connection& c);
    // Sends what waits; false when the peer is gone.
    bool Flush(Connection& c);
    void Unplug(const char* why);
    void LookForTty(std::uint64_t now);
    // Traces a run of host bytes the board could not read, once it is over;
    // when to look again.
    std::uint64_t TraceGarbled(std::uint64_t now);

    const Options& options_;
    usb::UsbBoard board_;
    Trace trace_;
    std::uint64_t start_ns_;
    usb::usbip::Ownership ownership_;
    usb::usbip::ExportedDevice device_;
    std::vector<Connection> connections_;
    int listen_fd_ = -1;
    int vhci_port_ = -1;
    std::uint64_t unplug_at_us_ = UINT64_MAX;
    std::uint64_t next_tty_look_us_ = UINT64_MAX;
    std::uint64_t tty_deadline_us_ = 0;
    bool ready_sent_ = false;
    std::uint64_t garbled_traced_ = 0;
};

void UsbPlayer::Observe(void* context, const board::Event& event) {
    auto* self = static_cast<UsbPlayer*>(context);
    const std::uint64_t at_us = self->board_.TraceTime(event);
    self->trace_.Schedule(at_us, FormatEvent(event, at_us, self->board_.model().parser.checksum));
    // The board leaves the bus as the frame that unplugs it arrives.
    if (event.kind == board::EventKind::Unplugged) {
        self->unplug_at_us_ = std::min(self->unplug_at_us_, event.at_us);
    }
}

void UsbPlayer::LineChanged(void* context, const usb::LineSettings& line) {
    auto* self = static_cast<UsbPlayer*>(context);
    char text[160];
    std::snprintf(text, sizeof text, "%10.3f ms  usb: line set to %u baud %u%s%s%s%s",
                  static_cast<double>(self->NowUs()) / 1000.0, line.baud, line.word.data_bits,
                  ParityLetter(line.word.parity), StopBitsText(line.word.stop_bits),
                  line.word.break_on ? " break" : "",
                  usb::IsBoardLine(line) ? "" : " (the board does not understand this line)");
    self->trace_.Schedule(self->NowUs(), text);
}

void UsbPlayer::Say(const std::string& text) {
    std::fprintf(stdout, "zolt-board: %s\n", text.c_str());
    std::fflush(stdout);
}

void UsbPlayer::Ready(const std::string& what) {
    if (ready_sent_ || options_.ready_fd < 0) return;
    const std::string line = what + "\n";
    if (write(options_.ready_fd, line.data(), line.size()) < 0) {
        std::perror("zolt-board: --ready-fd");
    }
    close(options_.ready_fd);
    ready_sent_ = true;
}

bool UsbPlayer::AttachLocally(std::string* error) {
    if (!usb::vhci::FindFreePort(usb::vhci::kController, usb::usbip::kSpeedFull, &vhci_port_,
                                 error)) {
        return false;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    // The kernel speaks first, as soon as it has the socket: the session
    // must exist by then, though nothing is read before the loop runs.
    connections_.emplace_back(
        pair[0],
        std::make_unique<Session>(board_, device_, ownership_, Session::Phase::Urbs, NowUs()),
        "kernel", true);
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    const bool attached =
        usb::vhci::Attach(usb::vhci::kController, vhci_port_, pair[1],
                          kBusNumber << 16 | kDeviceNumber, usb::usbip::kSpeedFull, error);
    close(pair[1]);
    if (!attached) return false;
    Say("usb device " + std::string(usb::kProduct) + " serial " + options_.usb_serial +
        " on vhci_hcd port " + std::to_string(vhci_port_));
    next_tty_look_us_ = NowUs();
    tty_deadline_us_ = NowUs() + kTtyWaitUs;
    return true;
}

bool UsbPlayer::Listen(std::string* error) {
    sockaddr_in address{};
    if (!usb::usbip::ParseAddress(options_.usbip_server, &address, error)) return false;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int yes = 1;
    if (listen_fd_ < 0 || setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 4) != 0) {
        *error = "--usbip-server " + options_.usbip_server + ": " + std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    char host[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    const std::string where = std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
    Say("usbip server " + where + " busid " + device_.busid + " (" + usb::kProduct + ", serial " +
        options_.usb_serial + ")");
    Ready(where);
    return true;
}

void UsbPlayer::Accept() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        const int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        char host[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
        connections_.emplace_back(fd,
                                  std::make_unique<Session>(board_, device_, ownership_,
                                                            Session::Phase::Operations, NowUs()),
                                  std::string(host) + ":" + std::to_string(ntohs(peer.sin_port)),
                                  false);
    }
}

bool UsbPlayer::TakeInput(Connection& c) {
    std::uint8_t chunk[16384];
    for (;;) {
        const ssize_t n = read(c.fd, chunk, sizeof chunk);
        if (n > 0) {
            const bool was_operations = c.session->phase() == Session::Phase::Operations;
            const bool going = c.session->Receive(chunk, static_cast<std::size_t>(n), NowUs());
            if (was_operations && c.session->phase() == Session::Phase::Urbs) {
                Say("usbip client " + c.peer + " imported the device");
            }
            if (!going) return false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

bool UsbPlayer::Flush(Connection& c) {
    std::vector<std::uint8_t>& out = c.session->output();
    std::size_t done = 0;
    bool failed = false;
    while (done < out.size()) {
        const ssize_t n = send(c.fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            failed = !(n < 0 && errno == EAGAIN);
            break;
        }
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(done));
    return !failed;
}

void UsbPlayer::Unplug(const char* why) {
    if (vhci_port_ >= 0) {
        std::string error;
        // The kernel may have let go already (a detach from outside).
        if (!usb::vhci::Detach(usb::vhci::kController, vhci_port_, &error)) {
            Say("detach: " + error);
        }
    }
    // Closing the connection is what a remote host sees of an unplug.
    for (Connection& c : connections_)
        close(c.fd);
    connections_.clear();
    Say(std::string("unplugged (") + why + ")");
}

std::uint64_t UsbPlayer::TraceGarbled(std::uint64_t now) {
    const std::uint64_t garbled = board_.garbled_bytes();
    if (garbled == garbled_traced_) return UINT64_MAX;
    // A run ends when the line has been quiet for two characters.
    const std::uint64_t over_at = board_.last_garbled_us() + std::uint64_t{2} * board::kByteTimeUs;
    if (now < over_at) return over_at;
    const usb::LineSettings& line = board_.chip().line();
    char text[160];
    std::snprintf(
        text, sizeof text,
        "%10.3f ms  host>board  %llu bytes the board cannot read (line at %u baud %u%s%s)",
        static_cast<double>(board_.last_garbled_us()) / 1000.0,
        static_cast<unsigned long long>(garbled - garbled_traced_), line.baud, line.word.data_bits,
        ParityLetter(line.word.parity), StopBitsText(line.word.stop_bits));
    trace_.Schedule(board_.last_garbled_us(), text);
    garbled_traced_ = garbled;
    return UINT64_MAX;
}

void UsbPlayer::LookForTty(std::uint64_t now) {
    if (now < next_tty_look_us_) return;
    const std::string tty = usb::vhci::FindTty(usb::vhci::kController, vhci_port_);
    if (!tty.empty()) {
        Say("usb tty /dev/" + tty);
        Ready("/dev/" + tty);
        next_tty_look_us_ = UINT64_MAX;
    } else if (now >= tty_deadline_us_) {
        Say("the kernel made no tty for the device (is ftdi_sio available? 'sudo modprobe "
            "ftdi_sio')");
        Ready("");
        next_tty_look_us_ = UINT64_MAX;
    } else {
        next_tty_look_us_ = now + kTtyLookEveryUs;
    }
}

int UsbPlayer::Run(int signal_fd, int lifeline_fd) {
    bool commands_open = true;  // standard input, for "unplug"
    std::string command_line;
    for (;;) {
        const std::uint64_t now = NowUs();
        trace_.PrintDue(now);
        if (now >= unplug_at_us_) {
            Unplug("scripted, after the frame that unplugs it");
            return 0;
        }
        for (std::size_t i = 0; i < connections_.size();) {
            Connection& c = connections_[i];
            c.session->Poll(now);
            const bool sent = Flush(c);
            const bool ended = c.session->phase() == Session::Phase::Ended;
            if (!sent || (ended && c.session->output().empty())) {
                const std::string why =
                    c.session->end_reason().empty() ? "gone" : c.session->end_reason();
                close(c.fd);
                const bool kernel = c.kernel;
                if (!kernel) Say("usbip client " + c.peer + ": " + why);
                connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
                if (kernel) {
                    Say("the host detached the device");
                    return 0;
                }
                continue;
            }
            ++i;
        }
        LookForTty(now);

        std::uint64_t next = std::min({unplug_at_us_, next_tty_look_us_, TraceGarbled(now)});
        for (const Connection& c : connections_)
            next = std::min(next, c.session->NextWakeUs());
        std::uint64_t trace_due = 0;
        if (trace_.NextDue(&trace_due)) next = std::min(next, trace_due);

        std::vector<pollfd> watch = {{signal_fd, POLLIN, 0},
                                     {lifeline_fd, POLLIN, 0},
                                     {commands_open ? 0 : -1, POLLIN, 0},
                                     {listen_fd_, POLLIN, 0}};
        for (const Connection& c : connections_) {
            const short events =
                static_cast<short>(POLLIN | (c.session->output().empty() ? 0 : POLLOUT));
            watch.push_back({c.fd, events, 0});
        }
        timespec wait{};
        const std::uint64_t later = NowUs();
        if (next != UINT64_MAX) {
            const std::uint64_t span_us = next > later ? next - later : 0;
            wait.tv_sec = static_cast<time_t>(span_us / 1000000u);
            wait.tv_nsec = static_cast<long>(span_us % 1000000u) * 1000;
        }
        const int ready =
            ppoll(watch.data(), watch.size(), next != UINT64_MAX ? &wait : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "zolt-board: poll: %s\n", std::strerror(errno));
            Unplug("poll failed");
            return 1;
        }
        if ((watch[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            const ssize_t n = read(signal_fd, &info, sizeof info);
            const int signal = n == sizeof info ? static_cast<int>(info.ssi_signo) : 0;
            Unplug(signal == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM");
            return 0;
        }
        if (lifeline_fd >= 0 && watch[1].revents != 0) {
            Unplug("the program that started it has gone");
            return 0;
        }
        if (commands_open && watch[2].revents != 0) {
            char chunk[256];
            const ssize_t n = read(0, chunk, sizeof chunk);
            if (n <= 0) {
                commands_open = false;
            } else {
                command_line.append(chunk, static_cast<std::size_t>(n));
                std::size_t end = 0;
                while ((end = command_line.find('\n')) != std::string::npos) {
                    const std::string command = command_line.substr(0, end);
                    command_line.erase(0, end + 1);
                    if (command == "unplug" || command == "detach") {
                        Unplug("on command");
                        return 0;
                    }
                    if (!command.empty()) Say("unknown command '" + command + "' (try unplug)");
                }
            }
        }
        // Only the connections that were polled have poll entries: one that
        // Accept adds now is looked at on the next round.
        const std::size_t polled = watch.size() - 4;
        if (listen_fd_ >= 0 && (watch[3].revents & POLLIN) != 0) Accept();
        for (std::size_t i = 0; i < polled; ++i) {
            const short revents = watch[4 + i].revents;
            if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            if (!TakeInput(connections_[i]) &&
                connections_[i].session->phase() != Session::Phase::Ended) {
                // The peer closed or failed: its session ends here, and
                // with it the claim on the device.
                close(connections_[i].fd);
                const bool kernel = connections_[i].kernel;
                if (!kernel) Say("usbip client " + connections_[i].peer + " disconnected");
                connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
                if (kernel) {
                    Say("the host detached the device");
                    return 0;
                }
                break;  // the poll entries no longer line up; look again
            }
        }
    }
}

}  // namespace

int RunUsbMode(const Options& options, int signal_fd) {
    UsbPlayer player(options, stdout);
    std::string error;
    const bool started = options.usb ? player.AttachLocally(&error) : player.Listen(&error);
    if (!started) {
        std::fprintf(stderr, "zolt-board: %s\n", error.c_str());
        return 1;
    }
    return player.Run(signal_fd, options.lifeline_fd);
}

}  // namespace zolt::emulator
