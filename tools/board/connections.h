// SPDX-License-Identifier: MIT
//
// The USB/IP connections to the board: the local kernel's, handed over
// already attached, and clients' over TCP through a listening socket. Each
// has its session on the one board; this keeps their number, what they hold
// and how long they stay within bounds, and closes each when it is over.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "usb_board.h"
#include "usbip_session.h"

namespace zolt::emulator {

class Connections {
  public:
    // Connections that have not imported the device (they list it, or are
    // about to import it): a few at a time; a new one pushes out the oldest.
    // Only one connection holds the device at a time.
    static constexpr std::size_t kMaxWaiting = 8;
    // A connection that has not imported the device within this time after
    // it was accepted is closed: listing and importing take a round trip.
    static constexpr std::uint64_t kImportWithinUs = 2'000'000;
    // A session that has ended is closed as its peer closes its end, once
    // its replies have gone, or after this time, whatever is still unsent.
    static constexpr std::uint64_t kEndedGraceUs = 1'000'000;
    // Out of file descriptors, the server accepts nothing for this long
    // (the connections wait in the listen backlog) rather than spin.
    static constexpr std::uint64_t kAcceptPauseUs = 100'000;
    // The kernel's buffers of each client's socket, both ways.
    static constexpr int kSocketBufferBytes = 64 * 1024;

    using Say = std::function<void(const std::string&)>;

    Connections(usb::UsbBoard& board, const usb::usbip::ExportedDevice& device, Say say);
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // Listens on [ADDR:]PORT; *where is the address and port it got.
    bool Listen(const std::string& address, std::string* where, std::string* error);
    // The local kernel's end of a connection it holds already attached.
    void AddKernel(int fd, std::uint64_t now_us);

    // Runs the sessions to now_us, sends what waits and closes what is
    // over. False once the kernel's connection has ended: the host let the
    // device go.
    bool Service(std::uint64_t now_us);
    // When Service has something to do next; UINT64_MAX for nothing.
    std::uint64_t NextWakeUs() const;

    // Appends the descriptors to watch, and remembers where each went.
    void Watch(std::uint64_t now_us, std::vector<pollfd>* watch);
    // Takes the events ppoll left in the entries Watch appended. False as
    // Service.
    bool Handle(const std::vector<pollfd>& watch, std::uint64_t now_us);

    // Closes every connection: what a remote host sees of an unplug.
    void CloseAll();

    std::size_t size() const { return connections_.size(); }

  private:
    static constexpr std::size_t kNotWatched = static_cast<std::size_t>(-1);

    struct Connection {
        Connection(int socket, std::unique_ptr<usb::usbip::Session> its_session,
                   std::string its_peer, bool is_kernel, std::uint64_t accepted_us)
            : fd(socket),
              session(std::move(its_session)),
              peer(std::move(its_peer)),
              kernel(is_kernel),
              since_us(accepted_us) {}

        int fd;
        std::unique_ptr<usb::usbip::Session> session;
        std::string peer;
        bool kernel;                          // the local kernel's end, through the attach file
        std::uint64_t since_us;               // when it was accepted
        std::uint64_t ended_us = UINT64_MAX;  // when its session ended
        std::size_t watched = kNotWatched;    // its entry in this round's watch list
        std::string close_why;                // set once it is to be closed
    };

    void Accept(std::uint64_t now_us);
    // Reads what the client sent, as far as its session has room; false at
    // the end of the stream or on an error.
    bool TakeInput(Connection& c, std::uint64_t now_us);
    // Sends what waits; false when the peer is gone.
    bool Flush(Connection& c);
    void Close(Connection& c, const std::string& why);
    // Forgets the closed connections; false if the kernel's was one.
    bool Sweep();
    std::size_t Waiting() const;

    usb::UsbBoard& board_;
    usb::usbip::ExportedDevice device_;
    usb::usbip::Ownership ownership_;
    Say say_;
    std::vector<Connection> connections_;
    int listen_fd_ = -1;
    std::size_t listen_watched_ = kNotWatched;
    std::uint64_t accept_paused_until_us_ = 0;
};

}  // namespace zolt::emulator
