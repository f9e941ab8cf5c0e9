// SPDX-License-Identifier: MIT
#include "connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "usbip_client.h"

namespace zolt::emulator {

namespace {

using usb::usbip::Session;

// Connections taken from the backlog in one round, so that a burst does not
// hold up the sessions.
constexpr int kAcceptBurst = 16;

std::string PeerName(const sockaddr_in& peer) {
    char host[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(peer.sin_port));
}

}  // namespace

Connections::Connections(usb::UsbBoard& board, const usb::usbip::ExportedDevice& device, Say say)
    : board_(board), device_(device), say_(std::move(say)) {}

Connections::~Connections() {
    CloseAll();
    if (listen_fd_ >= 0) close(listen_fd_);
}

// Each failing step leaves errno set by that call, so the message names the step's own reason. The
// socket is non-blocking, so accept4 in Accept returns EAGAIN once the backlog is empty instead of
// stalling the loop. SO_REUSEADDR lets a restarted server bind a port whose old connections
// linger.
bool Connections::Listen(const std::string& address, std::string* where, std::string* error) {
    sockaddr_in bound{};
    if (!usb::usbip::ParseAddress(address, &bound, error)) return false;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int yes = 1;
    if (listen_fd_ < 0 || setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(listen_fd_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
        listen(listen_fd_, SOMAXCONN) != 0) {
        *error = "--usbip-server " + address + ": " + std::strerror(errno);
        return false;
    }
    // The kernel's bound address is read back so *where shows the port actually in use, which
    // differs from the one asked for when the kernel picked it.
    socklen_t length = sizeof bound;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &length);
    *where = PeerName(bound);
    return true;
}

// The kernel's connection is already attached, so its session starts at the Urbs phase and skips
// listing and importing. The kernel flag keeps it out of Waiting and the import timeout, and makes
// Sweep report its loss.
void Connections::AddKernel(int fd, std::uint64_t now_us) {
    connections_.emplace_back(
        fd, std::make_unique<Session>(board_, device_, ownership_, Session::Phase::Urbs, now_us),
        "kernel", true, now_us);
}

// Counts open client connections whose session is not in the Urbs phase, which includes ended ones
// not yet closed. A connection closed but not yet swept is left out, so a pushed-out one frees its
// place at once.
std::size_t Connections::Waiting() const {
    return static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(), [](const Connection& c) {
            return !c.kernel && c.close_why.empty() && c.session->phase() != Session::Phase::Urbs;
        }));
}

// Takes at most kAcceptBurst connections per call; EINTR and ECONNABORTED use up a slot and try
// again. Running out of descriptors or memory pauses accepting: at now 5,000,000 µs, Watch leaves
// the listen socket out until 5,100,000. Any other error, EAGAIN included, ends the round.
void Connections::Accept(std::uint64_t now_us) {
    for (int n = 0; n < kAcceptBurst; ++n) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                accept_paused_until_us_ = now_us + kAcceptPauseUs;
                say_(std::string("usbip server: ") + std::strerror(errno) +
                     "; accepting again in 100 ms");
            }
            return;
        }
        const int yes = 1;
        // No Nagle delay, so the small USB/IP replies go out at once.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
        // New connections are appended, so the first match is the oldest waiting one. With 8
        // waiting, a ninth closes the first. The match always exists because the count is at least
        // kMaxWaiting, which is above zero.
        if (Waiting() >= kMaxWaiting) {
            const auto oldest =
                std::find_if(connections_.begin(), connections_.end(), [](const Connection& c) {
                    return !c.kernel && c.close_why.empty() &&
                           c.session->phase() != Session::Phase::Urbs;
                });
            Close(*oldest, "closed for a newer connection");
        }
        // A client starts in Operations, where it lists or imports; since_us starts its import
        // deadline.
        connections_.emplace_back(fd,
                                  std::make_unique<Session>(board_, device_, ownership_,
                                                            Session::Phase::Operations, now_us),
                                  PeerName(peer), false, now_us);
    }
}

// Reads no more than the session's InputRoom. When that is 0, it stops and returns true, leaving
// the rest in the socket, so TCP flow control holds the client back. It logs the import once, at
// the read that moves the session from Operations to Urbs. It returns false on end of stream (a
// read of 0) or on any error but EAGAIN.
bool Connections::TakeInput(Connection& c, std::uint64_t now_us) {
    std::uint8_t chunk[16384];
    for (;;) {
        const std::size_t room = std::min(c.session->InputRoom(), sizeof chunk);
        if (room == 0) return true;
        const ssize_t n = read(c.fd, chunk, room);
        if (n > 0) {
            const bool was_operations = c.session->phase() == Session::Phase::Operations;
            c.session->Receive(chunk, static_cast<std::size_t>(n), now_us);
            if (was_operations && c.session->phase() == Session::Phase::Urbs) {
                say_("usbip client " + c.peer + " imported the device");
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

// Only the sent prefix is erased, and the rest waits for POLLOUT. For example, with 10,000 bytes
// queued, a send of 6,000 followed by EAGAIN leaves 4,000 and returns true. A send of 0, or an
// error other than EAGAIN, is a failure. MSG_NOSIGNAL turns a closed peer into EPIPE instead of
// SIGPIPE.
bool Connections::Flush(Connection& c) {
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

// Closing twice does nothing, so the first reason is kept. fd becomes -1 so CloseAll does not
// close it again. The entry stays in connections_ until Sweep, and other code skips it by its
// close_why.
void Connections::Close(Connection& c, const std::string& why) {
    if (!c.close_why.empty()) return;
    c.close_why = why.empty() ? "gone" : why;
    close(c.fd);
    c.fd = -1;
}

// Logs every closed connection before erasing, so each reason is said once.
bool Connections::Sweep() {
    bool kernel_gone = false;
    for (const Connection& c : connections_) {
        if (c.close_why.empty()) continue;
        if (c.kernel) {
            say_("the host detached the device");
            kernel_gone = true;
        } else {
            say_("usbip client " + c.peer + ": " + c.close_why);
        }
    }
    std::erase_if(connections_, [](const Connection& c) { return !c.close_why.empty(); });
    return !kernel_gone;
}

// Each session is polled and flushed before its phase is checked, so a session that ends during
// Poll still gets its last replies sent. ended_us is stamped on the first round it is seen ended.
// For example, ended at 3,000,000 with replies unread, it closes by 4,000,000, or sooner once its
// output empties.
bool Connections::Service(std::uint64_t now_us) {
    for (Connection& c : connections_) {
        Session& session = *c.session;
        session.Poll(now_us);
        if (!Flush(c)) {
            Close(c, "gone");
            continue;
        }
        if (session.phase() == Session::Phase::Ended) {
            if (c.ended_us == UINT64_MAX) c.ended_us = now_us;
            if (session.output().empty()) {
                Close(c, session.end_reason());
            } else if (now_us >= c.ended_us + kEndedGraceUs) {
                Close(c, session.end_reason() + "; its unread replies dropped");
            }
        } else if (session.phase() == Session::Phase::Operations &&
                   now_us >= c.since_us + kImportWithinUs) {
            Close(c, "no import within 2 s");
        }
    }
    return Sweep();
}

// Returns the earliest deadline. An accept pause counts while it is set. An ended session without
// a stamp gives 0, so Service runs at once and stamps it. A session in Urbs defers to its own
// NextWakeUs.
std::uint64_t Connections::NextWakeUs() const {
    std::uint64_t next = UINT64_MAX;
    if (accept_paused_until_us_ != 0) next = accept_paused_until_us_;
    for (const Connection& c : connections_) {
        const Session& session = *c.session;
        switch (session.phase()) {
            case Session::Phase::Operations:
                next = std::min(next, c.since_us + kImportWithinUs);
                break;
            case Session::Phase::Urbs:
                next = std::min(next, session.NextWakeUs());
                break;
            case Session::Phase::Ended:
                next = std::min(next, c.ended_us == UINT64_MAX ? 0 : c.ended_us + kEndedGraceUs);
                break;
        }
    }
    return next;
}

// Watching the listen socket clears the pause. POLLRDHUP is always asked for, so a peer that
// closes is seen even while its input is not read. Each entry's index is stored for Handle.
void Connections::Watch(std::uint64_t now_us, std::vector<pollfd>* watch) {
    listen_watched_ = kNotWatched;
    if (listen_fd_ >= 0 && now_us >= accept_paused_until_us_) {
        accept_paused_until_us_ = 0;
        listen_watched_ = watch->size();
        watch->push_back({listen_fd_, POLLIN, 0});
    }
    for (Connection& c : connections_) {
        // A session that waits for transfers to complete takes no more
        // requests: the connection is not read, and its flow control holds
        // the client back. One that has ended is read no more.
        short events = POLLRDHUP;
        if (c.session->InputRoom() > 0) events |= POLLIN;
        if (!c.session->output().empty()) events |= POLLOUT;
        c.watched = watch->size();
        watch->push_back({c.fd, events, 0});
    }
}

// Accept runs first. The connections it appends have watched at kNotWatched, so this round skips
// them. POLLOUT alone is left for Service's Flush. The close reason is "disconnected" if the
// session was still running, and otherwise its end_reason, or "gone" when that is empty.
bool Connections::Handle(const std::vector<pollfd>& watch, std::uint64_t now_us) {
    if (listen_watched_ != kNotWatched && (watch[listen_watched_].revents & POLLIN) != 0) {
        Accept(now_us);
    }
    // A connection accepted just now has no entry in this round's list.
    for (Connection& c : connections_) {
        if (c.watched == kNotWatched || !c.close_why.empty()) continue;
        const short revents = watch[c.watched].revents;
        c.watched = kNotWatched;
        if ((revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) == 0) continue;
        const bool running = c.session->phase() != Session::Phase::Ended;
        const bool open = running && TakeInput(c, now_us);
        // The peer has closed its end (or the connection failed): what it
        // has not yet been sent goes if it can go now, and the connection
        // closes with the session's claim on the device.
        if (!open || (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            Flush(c);
            const std::string& why = c.session->end_reason();
            Close(c, running && c.session->phase() != Session::Phase::Ended ? "disconnected"
                     : why.empty()                                          ? "gone"
                                                                            : why);
        }
    }
    return Sweep();
}

// Drops connections without Sweep's log lines. Descriptors already closed by Close hold -1 and are
// skipped.
void Connections::CloseAll() {
    for (Connection& c : connections_) {
        if (c.fd >= 0) close(c.fd);
    }
    connections_.clear();
}

}  // namespace zolt::emulator
