// SPDX-License-Identifier: MIT
//
// zolt-board's USB/IP server, a real process on real TCP: a client lists and
// imports the board and exchanges a command with it; clients that send
// garbage or vanish mid-transfer end only their own connection.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "board_process.h"
#include "usbip_client.h"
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

}  // namespace
}  // namespace zolt::usb
