// SPDX-License-Identifier: MIT
//
// The emulated bridge as the kernel's driver meets it: enumeration, the
// driver's probe and open, then the board's answers through bulk IN packets.
#include <gtest/gtest.h>

#include <string>

#include "link/frame.h"
#include "usbip_test_client.h"

namespace zolt::usb {
namespace {

using testing::Completion;
using testing::SerialReader;
using testing::UrbClient;

constexpr std::uint8_t kIn = 0xC0;   // vendor request, device to host
constexpr std::uint8_t kOut = 0x40;  // vendor request, host to device
constexpr std::uint8_t kStdIn = 0x80;
constexpr std::uint8_t kGetDataUnit0 = 0x5A;
constexpr std::uint64_t kByteUs = 2291;  // 11 bits at 4800 baud

std::string Utf16(const std::vector<std::uint8_t>& descriptor) {
    std::string text;
    for (std::size_t i = 2; i + 1 < descriptor.size(); i += 2) {
        text.push_back(static_cast<char>(descriptor[i]));
    }
    return text;
}

// A one-byte payload is its own checksum.
std::vector<std::uint8_t> CommandFrame(std::uint8_t code) {
    return {SYN, 0, 1, code, code, ETB};
}

// What ftdi_sio sends to set the line: 4800 baud, 8E1 unless told otherwise.
void SetLine(UrbClient& client, std::uint16_t divisor = 0x0271, std::uint16_t data_word = 0x0208) {
    client.Control(kOut, 0x03, divisor, 0, 0);
    client.Control(kOut, 0x04, data_word, 0, 0);
}

// A board behind its chip, reached through a USB/IP session on a clock of
// the test's own: one per case where a case needs a board of its own.
struct Rig {
    Rig(const board::Config& config, const char* serial)
        : board(config, Identity{serial}),
          session(board, testing::TestDevice(), ownership, usbip::Session::Phase::Urbs, 0),
          client(session, now) {}

    std::uint64_t now = 0;
    UsbBoard board;
    usbip::Ownership ownership;
    usbip::Session session;
    UrbClient client;
};

class FtdiChipTest : public ::testing::Test {
  protected:
    FtdiChipTest()
        : board_(board::DefaultConfig(), Identity{"ZB000001"}),
          session_(board_, testing::TestDevice(), ownership_, usbip::Session::Phase::Urbs, 0),
          client_(session_, now_) {}

    // What ftdi_sio sends when it binds to the chip and when a program
    // opens the tty at 4800 8E1; latency as the port's low-latency flag
    // leaves it.
    void ProbeAndOpen(std::uint8_t latency_ms, std::uint16_t divisor = 0x0271,
                      std::uint16_t data_word = 0x0208) {
        EXPECT_EQ(client_.Control(kStdIn, 6, 0x0100, 0, 64).data.size(), 18u);
        EXPECT_EQ(client_.Control(0x00, 9, 1, 0, 0).header.flags_or_status, 0u);
        EXPECT_EQ(client_.Control(kIn, 0x0A, 0, 0, 1).data, std::vector<std::uint8_t>{16});
        client_.Control(kOut, 0x09, latency_ms, 0, 0);
        EXPECT_EQ(client_.Control(kIn, 0x90, 0, 0x0A, 2).data.size(), 2u);
        client_.Control(kOut, 0x00, 0, 0, 0);          // reset
        client_.Control(kOut, 0x03, divisor, 0, 0);    // baud
        client_.Control(kOut, 0x04, data_word, 0, 0);  // data word
        client_.Control(kOut, 0x02, 0, 0, 0);          // no flow control
        client_.Control(kOut, 0x01, 0x0303, 0, 0);     // DTR and RTS up
    }

    void Write(const std::vector<std::uint8_t>& bytes) {
        client_.Submit(usbip::kDirOut, 2, static_cast<std::int32_t>(bytes.size()), nullptr, bytes);
    }

    board::Model& model() { return board_.model(); }

    std::uint64_t now_ = 0;
    UsbBoard board_;
    usbip::Ownership ownership_;
    usbip::Session session_;
    UrbClient client_;
};

TEST_F(FtdiChipTest, DescribesItselfAsTheBoardsBridge) {
    const Completion device = client_.Control(kStdIn, 6, 0x0100, 0, 64);
    ASSERT_EQ(device.data.size(), 18u);
    EXPECT_EQ(device.data[8] | device.data[9] << 8, 0x0403);
    EXPECT_EQ(device.data[10] | device.data[11] << 8, 0x6001);
    EXPECT_EQ(device.data[12] | device.data[13] << 8, 0x0600);  // an FT232R

    // The configuration's first 9 bytes tell its full length.
    const Completion head = client_.Control(kStdIn, 6, 0x0200, 0, 9);
    ASSERT_EQ(head.data.size(), 9u);
    const int total = head.data[2] | head.data[3] << 8;
    const Completion config =
        client_.Control(kStdIn, 6, 0x0200, 0, static_cast<std::uint16_t>(total));
    ASSERT_EQ(config.data.size(), static_cast<std::size_t>(total));
    EXPECT_EQ(config.data[9 + 5], 0xFF);  // vendor-specific interface
    EXPECT_EQ(config.data[18 + 2], kBulkInEndpoint);
    EXPECT_EQ(config.data[25 + 2], kBulkOutEndpoint);

    EXPECT_EQ(Utf16(client_.Control(kStdIn, 6, 0x0302, 0x0409, 255).data),
              "Vorlund Cash Device Bridge");
    EXPECT_EQ(Utf16(client_.Control(kStdIn, 6, 0x0303, 0x0409, 255).data), "ZB000001");

    // A full-speed device: no qualifier, no BOS; unknown requests stall.
    EXPECT_EQ(client_.Control(kStdIn, 6, 0x0600, 0, 10).header.flags_or_status,
              static_cast<std::uint32_t>(usbip::kEpipe));
    EXPECT_EQ(client_.Control(kStdIn, 6, 0x0F00, 0, 5).header.flags_or_status,
              static_cast<std::uint32_t>(usbip::kEpipe));
    EXPECT_EQ(client_.Control(kIn, 0x77, 0, 0, 2).header.flags_or_status,
              static_cast<std::uint32_t>(usbip::kEpipe));
}

TEST_F(FtdiChipTest, KeepsWhatTheDriverSets) {
    ProbeAndOpen(1);
    const FtdiChip& chip = board_.chip();
    EXPECT_EQ(chip.line().baud, 4800u);
    EXPECT_TRUE(IsBoardLine(chip.line()));
    EXPECT_EQ(chip.latency_ms(), 1);
    EXPECT_TRUE(chip.dtr());
    EXPECT_TRUE(chip.rts());
    EXPECT_EQ(client_.Control(kIn, 0x0A, 0, 0, 1).data, std::vector<std::uint8_t>{1});
    client_.Control(kOut, 0x01, 0x0100, 0, 0);  // DTR down, RTS untouched
    EXPECT_FALSE(chip.dtr());
    EXPECT_TRUE(chip.rts());

    // The modem status says when the transmitter has sent everything.
    Write(CommandFrame(kGetDataUnit0));
    EXPECT_EQ(client_.Control(kIn, 0x05, 0, 0, 2).data[1] & kStatusTxEmpty, 0);
    client_.RunUntil(now_ + 6 * kByteUs + 10);
    EXPECT_NE(client_.Control(kIn, 0x05, 0, 0, 2).data[1] & kStatusTxEmpty, 0);
}

TEST_F(FtdiChipTest, SendsStatusBytesEachLatencyPeriodWhenIdle) {
    ProbeAndOpen(16);
    SerialReader reader(client_);
    reader.RunUntil(now_ + 160'000);
    EXPECT_GE(reader.packets(), 9);
    EXPECT_LE(reader.packets(), 11);
    EXPECT_TRUE(reader.bytes().empty());
    ASSERT_EQ(reader.last_packet().size(), 2u);
    EXPECT_EQ(reader.last_packet()[0] & 0x01, 0x01);
}

// The acknowledgement block's last byte lands on the chip five byte times
// after the command frame has gone; the latency timer decides how long it
// then waits in the chip.
TEST_F(FtdiChipTest, TheLatencyTimerHoldsShortInput) {
    for (const std::uint8_t latency : {std::uint8_t{1}, std::uint8_t{16}}) {
        SCOPED_TRACE(int{latency});
        Rig rig(board::DefaultConfig(), "ZB000002");
        std::uint64_t& now = rig.now;
        UrbClient& client = rig.client;
        SetLine(client);
        client.Control(kOut, 0x09, latency, 0, 0);
        SerialReader reader(client);
        reader.RunUntil(5'000);
        const std::uint64_t sent = now;
        const std::vector<std::uint8_t> frame = CommandFrame(kGetDataUnit0);
        client.Submit(usbip::kDirOut, 2, 6, nullptr, frame);
        reader.RunUntil(sent + 200'000);

        ASSERT_GE(reader.bytes().size(), 5u);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(reader.bytes()[i], ACK);
        const std::uint64_t landed = sent + 11 * kByteUs;
        const std::uint64_t waited = reader.times()[4] - landed;
        EXPECT_LE(waited, latency * 1000u + 100);
        if (latency == 16) {
            EXPECT_GT(waited, 1'000u);
        }
        // The reply frame follows: status 0x11, no data.
        ASSERT_GE(reader.bytes().size(), 5u + 6u);
        EXPECT_EQ(reader.bytes()[5], SYN);
        EXPECT_EQ(reader.bytes()[8], 0x11);
    }
}

TEST_F(FtdiChipTest, TheBoardHearsNothingOnAnyOtherLine) {
    struct Case {
        const char* name;
        std::uint16_t divisor;
        std::uint16_t data_word;
    };
    const Case cases[] = {
        {"9600 8E1", 0x4138, 0x0208},       {"4800 8N1", 0x0271, 0x0008},
        {"4800 8O1", 0x0271, 0x0108},       {"4800 8E2", 0x0271, 0x1208},
        {"4800 8E1 break", 0x0271, 0x4208},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(board::DefaultConfig(), "ZB000003");
        UsbBoard& board = rig.board;
        UrbClient& client = rig.client;
        SetLine(client, c.divisor, c.data_word);
        SerialReader reader(client);
        client.Submit(usbip::kDirOut, 2, 6, nullptr, CommandFrame(kGetDataUnit0));
        reader.RunUntil(200'000);
        EXPECT_TRUE(reader.bytes().empty());
        EXPECT_EQ(board.model().frames_answered, 0u);
    }
}

// Bytes wait in the chip's transmit buffer; a new data word the host sets
// meanwhile applies to those that have not started, as a close that puts
// back a port's old settings does to the last bytes written.
TEST_F(FtdiChipTest, BytesStillInTheChipLeaveWithTheNewSettings) {
    for (const bool drained : {false, true}) {
        SCOPED_TRACE(drained ? "settings changed after the frame left"
                             : "settings changed while the frame waits in the chip");
        Rig rig(board::DefaultConfig(), "ZB000005");
        UsbBoard& board = rig.board;
        UrbClient& client = rig.client;
        SetLine(client);
        client.Submit(usbip::kDirOut, 2, 6, nullptr, CommandFrame(kGetDataUnit0));
        if (drained) client.RunUntil(6 * kByteUs);
        client.Control(kOut, 0x04, 0x0008, 0, 0);  // back to 8N1
        client.RunUntil(100'000);
        EXPECT_EQ(board.model().frames_answered, drained ? 1u : 0u);
        // The first byte had started; the other five go as garbage.
        EXPECT_EQ(board.garbled_bytes(), drained ? 0u : 5u);
    }
}

TEST_F(FtdiChipTest, AFullPacketGoesWithoutWaitingForTheTimer) {
    // A GetData reply of 100 bytes with a long latency timer: 62 bytes fill
    // a packet, which leaves the moment its last byte has landed.
    board::Config config = board::DefaultConfig();
    std::uint8_t data[100];
    for (std::uint8_t i = 0; i < 100; ++i)
        data[i] = i;
    board::SetData(config.units[0], board::Request::GetData, data, sizeof data);
    Rig rig(config, "ZB000004");
    UrbClient& client = rig.client;
    SetLine(client);
    client.Control(kOut, 0x09, 200, 0, 0);
    SerialReader reader(client);
    client.Submit(usbip::kDirOut, 2, 6, nullptr, CommandFrame(kGetDataUnit0));
    reader.RunUntil(800'000);
    ASSERT_GE(reader.bytes().size(), 5u + 6u + 100u);
    // The ACK block and the reply's start fill the first packet, long
    // before the timer's 200 ms.
    const std::uint64_t frame_end = 6 * kByteUs;
    const std::uint64_t landed_62 = frame_end + 62 * kByteUs;
    EXPECT_LE(reader.times()[61] - landed_62, 100u);
}

// A write longer than the chip's transmit buffer completes when the chip
// has taken its last byte, as bytes leave at the line's pace; until then the
// chip holds the rest back.
TEST_F(FtdiChipTest, AWriteCompletesWhenTheChipHasTakenItsLastByte) {
    SetLine(client_);
    const std::vector<std::uint8_t> bytes(1000, 0x55);
    const std::uint32_t write = client_.Submit(usbip::kDirOut, 2, 1000, nullptr, bytes);
    // The last 128 bytes fit the buffer once the first 872 have started:
    // byte 871 starts 871 byte times after the first.
    const std::uint64_t taken_us = (1000 - kTxBufferSize - 1) * kByteUs;
    client_.RunUntil(taken_us - 10);
    EXPECT_FALSE(client_.Done(write));
    client_.RunUntil(taken_us + 10);
    ASSERT_TRUE(client_.Done(write));
    EXPECT_EQ(client_.Take(write).header.length, 1000);
}

// The requests a driver sends that the chip must refuse or act on: a write
// whose data is shorter than its setup says, and a reset that drops what
// the chip received.
TEST_F(FtdiChipTest, StallsAShortControlWriteAndPurgesOnReset) {
    const std::uint8_t setup[8] = {kOut, 0x09, 1, 0, 0, 0, 2, 0};  // announces 2 bytes
    const std::uint32_t short_write = client_.Submit(usbip::kDirOut, 0, 0, setup);
    ASSERT_TRUE(client_.Done(short_write));
    EXPECT_EQ(client_.Take(short_write).header.flags_or_status,
              static_cast<std::uint32_t>(usbip::kEpipe));
    EXPECT_EQ(board_.chip().latency_ms(), kDefaultLatencyMs);

    // The board's answer lands in the chip while nobody reads; a reset
    // (value 0) and a purge of RX (value 1) both drop it.
    for (const std::uint16_t value : {std::uint16_t{0}, std::uint16_t{1}}) {
        SCOPED_TRACE(value);
        Rig rig(board::DefaultConfig(), "ZB000006");
        SetLine(rig.client);
        rig.client.Control(kOut, 0x09, 1, 0, 0);
        rig.client.Submit(usbip::kDirOut, 2, 6, nullptr, CommandFrame(kGetDataUnit0));
        rig.client.RunUntil(40'000);  // the ACK block has landed
        rig.client.Control(kOut, 0x00, value, 0, 0);
        SerialReader reader(rig.client);
        reader.RunUntil(40'000 + 2 * 1000);
        EXPECT_TRUE(reader.bytes().empty()) << reader.bytes().size() << " bytes kept";
    }
}

// Bytes that find the receive buffer full are lost, and the next packet's
// second status byte says so.
TEST_F(FtdiChipTest, ReportsAnOverrunWhenNobodyReads) {
    board::Config config = board::DefaultConfig();
    std::uint8_t data[board::kMaxData] = {};
    board::SetData(config.units[0], board::Request::GetData, data, sizeof data);
    Rig rig(config, "ZB000007");
    SetLine(rig.client);
    rig.client.Submit(usbip::kDirOut, 2, 6, nullptr, CommandFrame(kGetDataUnit0));
    rig.client.RunUntil(2'000'000);  // 5 + 517 bytes have landed on a 256-byte buffer
    SerialReader reader(rig.client);
    reader.RunUntil(rig.now + 20'000);
    // The chip's 256 bytes come in packets; the first carries the flag, the
    // later ones no longer do.
    ASSERT_EQ(reader.bytes().size(), kRxBufferSize);
    ASSERT_GE(reader.line_statuses().size(), 2u);
    EXPECT_NE(reader.line_statuses().front() & kStatusOverrun, 0);
    EXPECT_EQ(reader.line_statuses().back() & kStatusOverrun, 0);
}

// A host that keeps writing commands and never reads: the board's answers
// fill the chip's receive buffer and are lost past it; the chip holds no more
// than a line can have on its way.
TEST_F(FtdiChipTest, HoldsABoundedAmountForAHostThatNeverReads) {
    board::Config config = board::DefaultConfig();
    std::uint8_t data[board::kMaxData] = {};
    board::SetData(config.units[0], board::Request::GetData, data, sizeof data);
    Rig rig(config, "ZB000008");
    SetLine(rig.client);
    std::vector<std::uint8_t> frames;
    for (int i = 0; i < 2000; ++i) {
        const std::vector<std::uint8_t> frame = CommandFrame(kGetDataUnit0);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    std::size_t most = 0;
    for (std::size_t at = 0; at < frames.size(); at += 600) {
        const std::size_t n = std::min<std::size_t>(600, frames.size() - at);
        rig.client.Submit(
            usbip::kDirOut, 2, static_cast<std::int32_t>(n), nullptr,
            std::vector<std::uint8_t>(frames.begin() + static_cast<std::ptrdiff_t>(at),
                                      frames.begin() + static_cast<std::ptrdiff_t>(at + n)));
        rig.client.RunUntil(rig.now + 2'000'000);
        most = std::max(most, rig.board.chip().BufferedBytes());
    }
    EXPECT_GT(rig.board.model().frames_answered, 100u);
    EXPECT_LE(most, 4096u + kRxBufferSize + kTxBufferSize);
}

}  // namespace
}  // namespace zolt::usb
