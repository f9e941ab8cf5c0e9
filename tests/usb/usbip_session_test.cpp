// SPDX-License-Identifier: MIT
//
// The USB/IP protocol around the chip: listing and importing the device,
// unlinking transfers, and clients that break the protocol or go away, which
// end only their own session.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "usbip_test_client.h"

namespace zolt::usb {
namespace {

using testing::UrbClient;
using usbip::Session;

std::vector<std::uint8_t> OpRequest(std::uint16_t code, const std::string& busid = "",
                                    std::uint16_t version = usbip::kVersion) {
    std::vector<std::uint8_t> bytes;
    usbip::Put16(&bytes, version);
    usbip::Put16(&bytes, code);
    usbip::Put32(&bytes, 0);
    if (code == usbip::kOpReqImport) usbip::PutString(&bytes, busid, usbip::kBusIdSize);
    return bytes;
}

class UsbipSessionTest : public ::testing::Test {
  protected:
    UsbipSessionTest() : board_(board::DefaultConfig(), Identity{"ZB000010"}) {}

    std::unique_ptr<Session> Connect() {
        return std::make_unique<Session>(board_, testing::TestDevice(), ownership_,
                                         Session::Phase::Operations, now_);
    }

    // Sends bytes; true while the session goes on.
    static bool Send(Session& session, const std::vector<std::uint8_t>& bytes) {
        return session.Receive(bytes.data(), bytes.size(), 0);
    }

    // Imports the device on a new session; the status of the reply.
    std::uint32_t Import(Session& session, const std::string& busid = "1-1") {
        Send(session, OpRequest(usbip::kOpReqImport, busid));
        const std::vector<std::uint8_t>& out = session.output();
        EXPECT_GE(out.size(), usbip::kOpHeaderSize);
        const usbip::OpHeader reply = usbip::ParseOpHeader(out.data());
        EXPECT_EQ(reply.code, usbip::kOpRepImport);
        const std::uint32_t status = reply.status;
        EXPECT_EQ(out.size(), usbip::kOpHeaderSize + (status == 0 ? usbip::kDeviceRecordSize : 0));
        session.output().clear();
        return status;
    }

    std::uint64_t now_ = 0;
    UsbBoard board_;
    usbip::Ownership ownership_;
};

TEST_F(UsbipSessionTest, ListsTheOneDevice) {
    auto session = Connect();
    EXPECT_FALSE(Send(*session, OpRequest(usbip::kOpReqDevlist)));  // answered, then closed
    const std::vector<std::uint8_t>& out = session->output();
    ASSERT_EQ(out.size(), 12u + usbip::kDeviceRecordSize + 4u);
    EXPECT_EQ(usbip::ParseOpHeader(out.data()).code, usbip::kOpRepDevlist);
    EXPECT_EQ(usbip::Get32(out.data() + 8), 1u);
    std::string busid;
    ASSERT_TRUE(usbip::GetString(out.data() + 12 + 256, 32, &busid));
    EXPECT_EQ(busid, "1-1");
    EXPECT_EQ(usbip::Get32(out.data() + 12 + 0x128), usbip::kSpeedFull);
    EXPECT_EQ(usbip::Get16(out.data() + 12 + 0x12C), 0x0403);
    EXPECT_EQ(usbip::Get16(out.data() + 12 + 0x12E), 0x6001);
    EXPECT_EQ(out[12 + 0x137], 1);                        // one interface
    EXPECT_EQ(out[12 + usbip::kDeviceRecordSize], 0xFF);  // vendor specific
}

TEST_F(UsbipSessionTest, OneImporterAtATime) {
    auto first = Connect();
    EXPECT_EQ(Import(*first), 0u);
    EXPECT_EQ(first->phase(), Session::Phase::Urbs);

    auto second = Connect();
    EXPECT_EQ(Import(*second), 1u);
    EXPECT_EQ(second->phase(), Session::Phase::Ended);

    auto stranger = Connect();
    EXPECT_EQ(Import(*stranger, "3-2"), 1u);

    // The importer goes away; the device can be imported again.
    first.reset();
    auto third = Connect();
    EXPECT_EQ(Import(*third), 0u);
}

TEST_F(UsbipSessionTest, ImportedDeviceAnswersUrbsEvenInPieces) {
    auto session = Connect();
    // The import request and the first URB in one write, then a URB split
    // into single bytes: a stream has no message boundaries.
    std::vector<std::uint8_t> bytes = OpRequest(usbip::kOpReqImport, "1-1");
    usbip::UrbHeader get{};
    get.command = usbip::kCmdSubmit;
    get.seqnum = 7;
    get.direction = usbip::kDirIn;
    get.length = 18;
    const std::uint8_t setup[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
    std::copy(setup, setup + 8, get.setup);
    usbip::PutUrbHeader(&bytes, get);
    ASSERT_TRUE(Send(*session, bytes));
    const std::size_t reply = usbip::kOpHeaderSize + usbip::kDeviceRecordSize;
    ASSERT_EQ(session->output().size(), reply + usbip::kUrbHeaderSize + 18);
    session->output().clear();

    std::vector<std::uint8_t> again;
    get.seqnum = 8;
    usbip::PutUrbHeader(&again, get);
    for (const std::uint8_t byte : again)
        ASSERT_TRUE(session->Receive(&byte, 1, 0));
    ASSERT_EQ(session->output().size(), usbip::kUrbHeaderSize + 18u);
    const usbip::UrbHeader ret = usbip::ParseUrbHeader(session->output().data());
    EXPECT_EQ(ret.command, usbip::kRetSubmit);
    EXPECT_EQ(ret.seqnum, 8u);
    EXPECT_EQ(ret.length, 18);
    EXPECT_EQ(ret.devid, 0u);
}

TEST_F(UsbipSessionTest, UnlinksAWaitingTransferButNotADoneOne) {
    Session session(board_, testing::TestDevice(), ownership_, Session::Phase::Urbs, 0);
    UrbClient client(session, now_);
    const std::uint32_t read = client.Submit(usbip::kDirIn, 1, 64);
    const std::uint32_t unlink = client.Unlink(read);
    ASSERT_EQ(client.unlinks().size(), 1u);
    EXPECT_EQ(client.unlinks()[0].header.seqnum, unlink);
    EXPECT_EQ(static_cast<std::int32_t>(client.unlinks()[0].header.flags_or_status),
              usbip::kEconnreset);
    // The unlinked read is never answered, even when the chip has a packet.
    client.RunUntil(100'000);
    EXPECT_FALSE(client.Done(read));

    const std::uint32_t write = client.Submit(usbip::kDirOut, 2, 1, nullptr, {0x42});
    client.RunUntil(client.now() + 10);
    ASSERT_TRUE(client.Done(write));
    client.Unlink(write);
    ASSERT_EQ(client.unlinks().size(), 2u);
    EXPECT_EQ(client.unlinks()[1].header.flags_or_status, 0u);
}

// Each of these ends its session; the board and other clients carry on.
TEST_F(UsbipSessionTest, ABrokenClientEndsOnlyItsOwnSession) {
    auto urb = [](std::uint32_t command, std::uint32_t direction, std::uint32_t ep,
                  std::int32_t length, std::int32_t packets) {
        usbip::UrbHeader header{};
        header.command = command;
        header.direction = direction;
        header.ep = ep;
        header.length = length;
        header.number_of_packets = packets;
        std::vector<std::uint8_t> bytes;
        usbip::PutUrbHeader(&bytes, header);
        return bytes;
    };
    struct Case {
        const char* name;
        bool imported;  // sent after an import
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"another protocol version", false, OpRequest(usbip::kOpReqDevlist, "", 0x0100)},
        {"an unknown operation", false, OpRequest(0x8001)},
        {"text instead of a request", false,
         std::vector<std::uint8_t>{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'}},
        {"an unknown command", true, urb(9, 0, 0, 0, 0)},
        {"a reply sent to the server", true, urb(usbip::kRetSubmit, 0, 0, 0, 0)},
        {"a bad direction", true, urb(usbip::kCmdSubmit, 2, 1, 0, 0)},
        {"a bad endpoint", true, urb(usbip::kCmdSubmit, 1, 16, 0, 0)},
        {"a negative length", true, urb(usbip::kCmdSubmit, 1, 1, -1, 0)},
        {"a huge length", true, urb(usbip::kCmdSubmit, 0, 2, 0x7FFFFFFF, 0)},
        {"an isochronous transfer", true, urb(usbip::kCmdSubmit, 1, 1, 64, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = Connect();
        if (c.imported) {
            ASSERT_EQ(Import(*session), 0u);
        }
        EXPECT_FALSE(Send(*session, c.bytes));
        EXPECT_EQ(session->phase(), Session::Phase::Ended);
        EXPECT_FALSE(session->end_reason().empty());
        // Ending gave the device back: the next client imports it.
        auto next = Connect();
        EXPECT_EQ(Import(*next), 0u);
    }
}

TEST_F(UsbipSessionTest, AClientGoneMidTransferLeavesTheBoardWorking) {
    {
        Session session(board_, testing::TestDevice(), ownership_, Session::Phase::Urbs, 0);
        UrbClient client(session, now_);
        client.Control(0x40, 0x03, 0x0271, 0, 0);
        client.Control(0x40, 0x04, 0x0208, 0, 0);
        client.Submit(usbip::kDirIn, 1, 64);
        // Half a frame, and half of a URB header: then the client vanishes.
        client.Submit(usbip::kDirOut, 2, 3, nullptr, {0x16, 0x00, 0x01});
        client.Send({0, 0, 0, 1, 0, 0});
        client.RunUntil(5'000);
    }
    EXPECT_FALSE(ownership_.imported);
    // A new client starts from a chip just plugged in and gets answers.
    Session session(board_, testing::TestDevice(), ownership_, Session::Phase::Urbs, now_);
    UrbClient client(session, now_);
    client.Control(0x40, 0x03, 0x0271, 0, 0);
    client.Control(0x40, 0x04, 0x0208, 0, 0);
    client.Control(0x40, 0x09, 1, 0, 0);
    testing::SerialReader reader(client);
    // The board is the same board: it still holds the half frame, and the
    // rest of it makes a command it answers.
    client.Submit(usbip::kDirOut, 2, 3, nullptr, {0x5A, 0x5A, 0x17});
    reader.RunUntil(now_ + 200'000);
    ASSERT_GE(reader.bytes().size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reader.bytes()[i], 0x06);
    EXPECT_EQ(reader.bytes()[5], 0x16);
}

// A stream of requests, offered as the server reads a connection: never
// more than the session has room for, and while it has none the clock runs
// on in 1 ms steps. Records the most the session held meanwhile.
struct Flood {
    std::size_t offered = 0;
    std::size_t most_held = 0;
    std::size_t most_pending = 0;
};

Flood Offer(Session& session, const std::vector<std::uint8_t>& stream, std::uint64_t& now,
            std::uint64_t for_us, bool read_replies) {
    Flood flood;
    const std::uint64_t until = now + for_us;
    while (session.phase() != Session::Phase::Ended && now < until) {
        const std::size_t room = session.InputRoom();
        if (room > 0 && flood.offered < stream.size()) {
            const std::size_t n =
                std::min({room, stream.size() - flood.offered, std::size_t{16384}});
            session.Receive(stream.data() + flood.offered, n, now);
            flood.offered += n;
        } else {
            now += 1000;
            session.Poll(now);
            // Nothing is due again at once: a server never spins on it.
            EXPECT_GT(session.NextWakeUs(), now);
        }
        if (read_replies) session.output().clear();
        flood.most_held = std::max(flood.most_held, session.BufferedBytes());
        flood.most_pending = std::max(flood.most_pending, session.PendingTransfers());
    }
    return flood;
}

// Clients that submit without end, read or not: the session holds a bounded
// amount for each, holds back a client that keeps reading, cuts one that
// stops, and the next client is served at once.
TEST_F(UsbipSessionTest, AFloodingClientGetsBoundedRoom) {
    const std::vector<std::uint8_t> get_device = {0x80, 6, 0, 1, 0, 0, 18, 0};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
        bool read_replies;
        bool cut;  // the session ends
    };
    const Case cases[] = {
        {"64 KiB writes back to back",
         testing::Submits(40, usbip::kDirOut, 2, Session::kMaxTransfer), true, false},
        {"reads without end", testing::Submits(100'000, usbip::kDirIn, 1, 64), true, false},
        {"reads without end, replies never read", testing::Submits(100'000, usbip::kDirIn, 1, 64),
         false, true},
        {"control requests, replies never read",
         testing::Submits(10'000, usbip::kDirIn, 0, 18, get_device), false, true},
    };
    const std::size_t bound =
        Session::kMaxInput + Session::kMaxHeldOut + Session::kMaxOutput + Session::kMaxInput;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Session session(board_, testing::TestDevice(), ownership_, Session::Phase::Urbs, now_);
            UrbClient setup(session, now_);
            setup.Control(0x40, 0x03, 0x0271, 0, 0);
            setup.Control(0x40, 0x09, 1, 0, 0);
            const Flood flood = Offer(session, c.stream, now_, 10'000'000, c.read_replies);
            EXPECT_LT(flood.offered, c.stream.size()) << "the client was never held back";
            EXPECT_LE(flood.most_held, bound);
            EXPECT_LE(flood.most_pending, Session::kMaxPending);
            EXPECT_EQ(session.phase() == Session::Phase::Ended, c.cut) << session.end_reason();
        }
        // The flooder has gone; a well-behaved client imports and is answered
        // in the same call.
        auto next = Connect();
        ASSERT_EQ(Import(*next), 0u);
        std::vector<std::uint8_t> get;
        usbip::UrbHeader header{};
        header.command = usbip::kCmdSubmit;
        header.seqnum = 1;
        header.direction = usbip::kDirIn;
        header.length = 18;
        std::copy(get_device.begin(), get_device.end(), header.setup);
        usbip::PutUrbHeader(&get, header);
        ASSERT_TRUE(next->Receive(get.data(), get.size(), now_));
        EXPECT_EQ(next->output().size(), usbip::kUrbHeaderSize + 18);
    }
}

// An unlinked write that the chip is still holding back never completes,
// and its held bytes never reach the board.
TEST_F(UsbipSessionTest, UnlinksAWriteTheChipHoldsBack) {
    Session session(board_, testing::TestDevice(), ownership_, Session::Phase::Urbs, 0);
    UrbClient client(session, now_);
    client.Control(0x40, 0x03, 0x0271, 0, 0);
    client.Control(0x40, 0x04, 0x0208, 0, 0);
    const std::uint32_t write =
        client.Submit(usbip::kDirOut, 2, 1000, nullptr, std::vector<std::uint8_t>(1000, 0x00));
    client.RunUntil(10'000);
    client.Unlink(write);
    ASSERT_EQ(client.unlinks().size(), 1u);
    EXPECT_EQ(static_cast<std::int32_t>(client.unlinks()[0].header.flags_or_status),
              usbip::kEconnreset);
    EXPECT_EQ(session.BufferedBytes(), 0u);
    client.RunUntil(3'000'000);
    EXPECT_FALSE(client.Done(write));
    EXPECT_EQ(session.NextWakeUs(), UINT64_MAX);
}

}  // namespace
}  // namespace zolt::usb
