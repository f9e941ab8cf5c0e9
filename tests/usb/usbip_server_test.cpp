// SPDX-License-Identifier: MIT
//
// zolt-board's USB/IP server, a real process on real TCP: a client lists and
// imports the board and exchanges a command with it; clients that send
// garbage or vanish mid-transfer end only their own connection; floods of
// requests and connections leave it within bounds of memory, processor time
// and descriptors, and serving the next client at once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "board_process.h"
#include "process_usage.h"
#include "usbip_client.h"
#include "usbip_test_client.h"
#include "usbip_wire.h"

namespace zolt::usb {
namespace {

using namespace std::chrono_literals;

// URBs over a blocking socket, one reply at a time.
class UrbStream {
  public:
    explicit UrbStream(int fd) : fd_(fd) {}
    ~UrbStream() { close(fd_); }

    std::uint32_t Submit(std::uint32_t direction, std::uint32_t ep, std::int32_t length,
                         const std::vector<std::uint8_t>& setup_or_data = {}) {
        usbip::UrbHeader header{};
        header.command = usbip::kCmdSubmit;
        header.seqnum = ++seqnum_;
        header.direction = direction;
        header.ep = ep;
        header.length = length;
        header.number_of_packets = -1;
        std::vector<std::uint8_t> data;
        if (ep == 0) {
            std::copy(setup_or_data.begin(), setup_or_data.begin() + 8, header.setup);
        } else {
            data = setup_or_data;
        }
        std::vector<std::uint8_t> bytes;
        usbip::PutUrbHeader(&bytes, header);
        bytes.insert(bytes.end(), data.begin(), data.end());
        directions_[header.seqnum] = direction;
        EXPECT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        return header.seqnum;
    }

    void VendorOut(std::uint8_t request, std::uint16_t value) {
        const std::uint32_t seqnum = Submit(usbip::kDirOut, 0, 0,
                                            {0x40, request, static_cast<std::uint8_t>(value & 0xFF),
                                             static_cast<std::uint8_t>(value >> 8), 0, 0, 0, 0});
        std::vector<std::uint8_t> data;
        ASSERT_EQ(Next(&data).seqnum, seqnum);
    }

    // The next reply, with its data.
    usbip::UrbHeader Next(std::vector<std::uint8_t>* data) {
        std::uint8_t head[usbip::kUrbHeaderSize];
        if (!Read(head, sizeof head)) return {};
        const usbip::UrbHeader header = usbip::ParseUrbHeader(head);
        data->assign(directions_[header.seqnum] == usbip::kDirIn ? header.length : 0, 0);
        if (!data->empty()) Read(data->data(), data->size());
        return header;
    }

  private:
    bool Read(std::uint8_t* bytes, std::size_t length) {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = read(fd_, bytes + done, length - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    int fd_;
    std::uint32_t seqnum_ = 0;
    std::map<std::uint32_t, std::uint32_t> directions_;
};

class UsbipServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        board_ = tools::BoardProcess::Start(ZOLT_BOARD_PROGRAM,
                                            {"--usbip-server", "127.0.0.1:0", "--usb-serial",
                                             "ZBTEST01", "--status", "0:get-data=22"},
                                            &error);
        ASSERT_NE(board_, nullptr) << error;
        address_ = board_->Line();
    }

    int Import(std::string* error) {
        usbip::ExportedDevice device{};
        return usbip::Import(address_, "1-1", &device, error);
    }

    // Sets the line, sends a GetData frame and returns the bytes the board
    // answered within half a second.
    static std::vector<std::uint8_t> Exchange(UrbStream& urbs) {
        urbs.VendorOut(0x03, 0x0271);
        urbs.VendorOut(0x04, 0x0208);
        urbs.VendorOut(0x09, 1);
        urbs.Submit(usbip::kDirOut, 2, 6, {0x16, 0, 1, 0x5A, 0x5A, 0x17});
        std::uint32_t read = urbs.Submit(usbip::kDirIn, 1, 64);
        std::vector<std::uint8_t> answer;
        const auto until = std::chrono::steady_clock::now() + 500ms;
        while (answer.size() < 11 && std::chrono::steady_clock::now() < until) {
            std::vector<std::uint8_t> data;
            const usbip::UrbHeader reply = urbs.Next(&data);
            if (reply.seqnum != read) continue;
            if (data.size() > 2) answer.insert(answer.end(), data.begin() + 2, data.end());
            read = urbs.Submit(usbip::kDirIn, 1, 64);
        }
        return answer;
    }

    std::unique_ptr<tools::BoardProcess> board_;
    std::string address_;
};

TEST_F(UsbipServerTest, ListsImportsAndAnswers) {
    std::string busid;
    std::string error;
    ASSERT_TRUE(usbip::FirstDevice(address_, &busid, &error)) << error;
    EXPECT_EQ(busid, "1-1");

    const int fd = Import(&error);
    ASSERT_GE(fd, 0) << error;
    // One importer at a time.
    EXPECT_LT(Import(&error), 0);

    UrbStream urbs(fd);
    const std::vector<std::uint8_t> answer = Exchange(urbs);
    ASSERT_GE(answer.size(), 11u);
    EXPECT_EQ(answer[0], 0x06);
    EXPECT_EQ(answer[5], 0x16);
    EXPECT_EQ(answer[8], 0x22);  // the scripted status
    EXPECT_NE(board_->Output().find("imported the device"), std::string::npos);
}

TEST_F(UsbipServerTest, GarbageOrAVanishedClientEndsOnlyItsConnection) {
    std::string error;
    {
        // Text where a request belongs: the server closes the connection.
        const int fd = Import(&error);  // hold the device meanwhile
        ASSERT_GE(fd, 0) << error;
        UrbStream urbs(fd);
        urbs.Submit(usbip::kDirIn, 1, 64);
        const char junk[] = "GET / HTTP/1.0\r\n\r\n and some more bytes to make a header";
        ASSERT_EQ(send(fd, junk, sizeof junk, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof junk));
        std::vector<std::uint8_t> data;
        for (int i = 0; i < 200 && urbs.Next(&data).command != 0; ++i) {
        }
    }
    {
        // A client that leaves half a header behind and goes.
        const int fd = Import(&error);
        ASSERT_GE(fd, 0) << error;
        const std::uint8_t half[] = {0, 0, 0, 1, 0, 0, 0};
        ASSERT_EQ(send(fd, half, sizeof half, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof half));
        close(fd);
    }
    // The board is still there, and free once the server has seen the close.
    int fd = -1;
    for (int attempt = 0; attempt < 50 && fd < 0; ++attempt) {
        fd = Import(&error);
        if (fd < 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(fd, 0) << error;
    UrbStream urbs(fd);
    const std::vector<std::uint8_t> answer = Exchange(urbs);
    ASSERT_GE(answer.size(), 11u);
    EXPECT_EQ(answer[8], 0x22);
    EXPECT_TRUE(board_->Running());
}

// A raw connection to the server, for the floods: receive_buffer, when
// given, is set before connecting, so that the client's window stays small
// as a slow network's would.
int Dial(const std::string& address, int receive_buffer = 0) {
    sockaddr_in to{};
    std::string error;
    if (!usbip::ParseAddress(address, &to, &error)) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ImportOn(int fd) {
    std::vector<std::uint8_t> request;
    usbip::PutOpHeader(&request, usbip::kOpReqImport, 0);
    usbip::PutString(&request, "1-1", usbip::kBusIdSize);
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return false;
    }
    std::vector<std::uint8_t> reply(usbip::kOpHeaderSize + usbip::kDeviceRecordSize);
    std::size_t done = 0;
    while (done < reply.size()) {
        const ssize_t n = read(fd, reply.data() + done, reply.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return usbip::ParseOpHeader(reply.data()).status == 0;
}

// Sends stream for a while, as fast as the server takes it, reading the
// replies or not; how much went.
std::size_t Pour(int fd, const std::vector<std::uint8_t>& stream, std::chrono::milliseconds span,
                 bool read_replies) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::size_t sent = 0;
    const auto until = std::chrono::steady_clock::now() + span;
    std::vector<std::uint8_t> sink(65536);
    while (std::chrono::steady_clock::now() < until && sent < stream.size()) {
        pollfd watch{fd, static_cast<short>(POLLOUT | (read_replies ? POLLIN : 0)), 0};
        poll(&watch, 1, 10);
        if (read_replies) {
            while (read(fd, sink.data(), sink.size()) > 0) {
            }
        }
        const ssize_t n = send(fd, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN) break;
    }
    return sent;
}

tools::ProcessUsage Usage(const tools::BoardProcess& board) {
    tools::ProcessUsage usage;
    EXPECT_TRUE(tools::ReadProcessUsage(board.Pid(), &usage));
    return usage;
}

// Processor time the server takes over span while nothing is asked of it.
double IdleCpu(const tools::BoardProcess& board, std::chrono::milliseconds span) {
    const double before = Usage(board).cpu_seconds;
    std::this_thread::sleep_for(span);
    return Usage(board).cpu_seconds - before;
}

// Writes back to back (as many as TCP lets through) and control requests
// whose replies are never read (on a small receive window, as on a slow
// network): the server holds a bounded amount for each, holds the writer
// back and lists the device for others meanwhile, cuts the client that
// stops reading and lets go of it when it half-closes, and the next client
// imports and is answered at once. (A writer held back that closes its end
// gracefully is seen only once its kernel gives up sending into the
// server's closed window: this one goes as a crashed host's connection
// does, with a reset.)
TEST_F(UsbipServerTest, FloodsOfRequestsStayBounded) {
    const std::vector<std::uint8_t> get_device = {0x80, 6, 0, 1, 0, 0, 18, 0};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
        bool read_replies;
        // Cut: how long the server may take to close the connection, which
        // half-closes its end after the flood when it has sent all of it.
        std::chrono::milliseconds closed_within;
        bool half_close;
    };
    const Case cases[] = {
        {"64 KiB writes back to back", testing::Submits(200, usbip::kDirOut, 2, 64 * 1024), true,
         0ms, false},
        {"control requests, replies never read",
         testing::Submits(20'000, usbip::kDirIn, 0, 18, get_device), false, 1500ms, false},
        {"control requests, replies never read, then a half-close",
         testing::Submits(5'000, usbip::kDirIn, 0, 18, get_device), false, 500ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tools::ProcessUsage before = Usage(*board_);
        const int fd = Dial(address_, c.read_replies ? 0 : 4096);
        ASSERT_TRUE(ImportOn(fd));
        const std::size_t sent = Pour(fd, c.stream, 800ms, c.read_replies);
        const tools::ProcessUsage after = Usage(*board_);
        EXPECT_LT(after.resident_kib, before.resident_kib + 16 * 1024)
            << "from " << before.resident_kib << " KiB";
        if (c.closed_within == 0ms) {
            EXPECT_LT(sent, c.stream.size()) << "the server took everything at once";
            // Held back, it holds the device; others still get the list.
            std::string busid;
            std::string error;
            EXPECT_TRUE(usbip::FirstDevice(address_, &busid, &error)) << error;
            const linger reset{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        } else {
            // Cut, it is read no more, and closed with its replies unread
            // (at once when it half-closes), costing no processor time.
            if (c.half_close) {
                EXPECT_EQ(sent, c.stream.size());
                shutdown(fd, SHUT_WR);
            }
            const auto until = std::chrono::steady_clock::now() + c.closed_within;
            while (Usage(*board_).open_fds > before.open_fds &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(10ms);
            }
            EXPECT_LE(Usage(*board_).open_fds, before.open_fds);
            EXPECT_LT(IdleCpu(*board_, 300ms), 0.1);
        }
        close(fd);
        // The next client, at once.
        std::string error;
        int next = -1;
        for (int attempt = 0; attempt < 20 && next < 0; ++attempt) {
            next = Import(&error);
            if (next < 0) std::this_thread::sleep_for(10ms);
        }
        ASSERT_GE(next, 0) << error;
        UrbStream urbs(next);
        const std::vector<std::uint8_t> answer = Exchange(urbs);
        ASSERT_GE(answer.size(), 11u);
        EXPECT_EQ(answer[8], 0x22);
    }
    EXPECT_TRUE(board_->Running());
}

// A burst of connections that say nothing: the server keeps a few, pushes
// out the oldest for a newer one, closes each that has not imported within
// 2 s, and lists the device for a well-behaved client at once meanwhile.
TEST_F(UsbipServerTest, ConnectionsAreBoundedInNumberAndTime) {
    const tools::ProcessUsage before = Usage(*board_);
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) {
        const int fd = Dial(address_);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(Usage(*board_).open_fds, before.open_fds + 8 + 1);
    EXPECT_LT(IdleCpu(*board_, 300ms), 0.1);
    const auto start = std::chrono::steady_clock::now();
    std::string busid;
    std::string error;
    ASSERT_TRUE(usbip::FirstDevice(address_, &busid, &error)) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    std::this_thread::sleep_for(2200ms);
    EXPECT_LE(Usage(*board_).open_fds, before.open_fds);
    for (const int fd : idle)
        close(fd);
    EXPECT_TRUE(board_->Running());
}

// Out of file descriptors, the server waits rather than spins, and serves
// again once connections have gone.
TEST(UsbipServerLimits, OutOfDescriptorsPausesAccepting) {
    const std::string program = ZOLT_BOARD_PROGRAM;
    if (program.find(' ') != std::string::npos) {
        GTEST_SKIP() << "under an emulator, which needs descriptors of its own";
    }
    std::string error;
    auto board = tools::BoardProcess::Start("/usr/bin/prlimit --nofile=12:12 " + program,
                                            {"--usbip-server", "127.0.0.1:0"}, &error);
    ASSERT_NE(board, nullptr) << error;
    std::vector<int> idle;
    for (int i = 0; i < 30; ++i)
        idle.push_back(Dial(board->Line()));
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(IdleCpu(*board, 500ms), 0.15);
    for (const int fd : idle)
        close(fd);
    const auto start = std::chrono::steady_clock::now();
    std::string busid;
    ASSERT_TRUE(usbip::FirstDevice(board->Line(), &busid, &error)) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
    EXPECT_NE(board->Output().find("accepting again"), std::string::npos) << board->Output();
}

}  // namespace
}  // namespace zolt::usb
