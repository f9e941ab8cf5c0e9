// SPDX-License-Identifier: MIT
//
// A USB/IP client for tests that does what the kernel's virtual host
// controller and the ftdi_sio driver do to the device: URBs in, replies
// out, all on a virtual clock that runs only when a test moves it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "usb_board.h"
#include "usbip_session.h"
#include "usbip_wire.h"

namespace zolt::usb::testing {

inline usbip::ExportedDevice TestDevice() {
    return usbip::BoardDevice();
}

// A stream of count submits, numbered from 1, each with its data when it
// writes.
inline std::vector<std::uint8_t> Submits(std::size_t count, std::uint32_t direction,
                                         std::uint32_t ep, std::int32_t length,
                                         const std::vector<std::uint8_t>& setup = {}) {
    // Each submit is a header alone, or for a write a header followed by length bytes of 0x55;
    // with count 2, kDirOut and length 64 the stream is two headers, each followed by 64 data
    // bytes, and seqnums run 1 and 2.
    std::vector<std::uint8_t> stream;
    for (std::size_t i = 0; i < count; ++i) {
        usbip::UrbHeader header{};
        header.command = usbip::kCmdSubmit;
        header.seqnum = static_cast<std::uint32_t>(i + 1);
        header.direction = direction;
        header.ep = ep;
        header.length = length;
        // An empty setup copies nothing, so the value-initialized header keeps a zero setup packet
        // for bulk submits.
        std::copy(setup.begin(), setup.end(), header.setup);
        usbip::PutUrbHeader(&stream, header);
        if (direction == usbip::kDirOut) {
            stream.insert(stream.end(), static_cast<std::size_t>(length), 0x55);
        }
    }
    return stream;
}

// One reply as the client collected it: the header, the IN data that followed it, and the virtual
// time when Collect took it off the output.
struct Completion {
    usbip::UrbHeader header;
    std::vector<std::uint8_t> data;
    std::uint64_t at_us;
};

// The URB side of a session: submit, unlink, let time pass, read replies.
class UrbClient {
  public:
    // Both session and clock are held by reference and must outlive the client; RunUntil moves the
    // test's own clock variable, so later sessions built with it start from that time.
    UrbClient(usbip::Session& session, std::uint64_t& now_us) : session_(session), now_(now_us) {}

    std::uint32_t Submit(std::uint32_t direction, std::uint32_t ep, std::int32_t length,
                         const std::uint8_t setup[8] = nullptr,
                         const std::vector<std::uint8_t>& data = {}) {
        usbip::UrbHeader header{};
        header.command = usbip::kCmdSubmit;
        // Submits and unlinks draw from one counter starting at 1, so an unlink's seqnum never
        // equals a submit's.
        header.seqnum = next_seqnum_++;
        header.devid = (1u << 16) | 2u;
        header.direction = direction;
        header.ep = ep;
        header.length = length;
        header.number_of_packets = 0;  // what the kernel sends for bulk and control
        if (setup != nullptr) std::copy(setup, setup + 8, header.setup);
        std::vector<std::uint8_t> bytes;
        usbip::PutUrbHeader(&bytes, header);
        bytes.insert(bytes.end(), data.begin(), data.end());
        // Collect needs the direction to know whether a RET_SUBMIT is followed by data: only
        // replies to IN submits carry a payload.
        directions_[header.seqnum] = direction;
        Send(bytes);
        return header.seqnum;
    }

    std::uint32_t Unlink(std::uint32_t target) {
        usbip::UrbHeader header{};
        header.command = usbip::kCmdUnlink;
        header.seqnum = next_seqnum_++;
        header.flags_or_status = target;
        std::vector<std::uint8_t> bytes;
        usbip::PutUrbHeader(&bytes, header);
        Send(bytes);
        return header.seqnum;
    }

    void Send(const std::vector<std::uint8_t>& bytes) {
        // Whatever the session answered synchronously is collected at once, so a transfer answered
        // within Receive is already in done_ when Send returns.
        alive_ = session_.Receive(bytes.data(), bytes.size(), now_);
        Collect();
    }

    // A control transfer, answered at once as the chip answers it.
    Completion Control(std::uint8_t type, std::uint8_t request, std::uint16_t value,
                       std::uint16_t index, std::uint16_t length) {
        const std::uint8_t setup[8] = {type,
                                       request,
                                       static_cast<std::uint8_t>(value & 0xFF),
                                       static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(index & 0xFF),
                                       static_cast<std::uint8_t>(index >> 8),
                                       static_cast<std::uint8_t>(length & 0xFF),
                                       static_cast<std::uint8_t>(length >> 8)};
        // Bit 7 of the request type marks a device-to-host request; an OUT control request sends
        // length zero bytes as its data stage.
        const bool in = (type & 0x80) != 0;
        const std::uint32_t seqnum =
            Submit(in ? usbip::kDirIn : usbip::kDirOut, 0, length, setup,
                   in ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(length));
        // An unanswered request still falls through to Take, which then returns a
        // value-initialized Completion after the failed expectation.
        EXPECT_EQ(done_.count(seqnum), 1u) << "control request " << int{request} << " unanswered";
        return Take(seqnum);
    }

    // Runs the clock to until_us, completing transfers on their times.
    void RunUntil(std::uint64_t until_us) {
        // Jumps the clock to each wake time no later than until_us and polls there, so completions
        // carry their due time: wakes at 250 and 900 with until_us 1000 poll at 250, 900 and 1000.
        // The max keeps the clock from going back when a wake time is already past.
        for (;;) {
            const std::uint64_t next = session_.NextWakeUs();
            if (next > until_us) break;
            now_ = std::max(now_, next);
            session_.Poll(now_);
            Collect();
        }
        // The last poll at until_us happens even when nothing was due, so the clock always ends
        // exactly there or later.
        now_ = std::max(now_, until_us);
        session_.Poll(now_);
        Collect();
    }

    bool Done(std::uint32_t seqnum) const { return done_.count(seqnum) != 0; }
    Completion Take(std::uint32_t seqnum) {
        Completion c = done_[seqnum];
        done_.erase(seqnum);
        return c;
    }
    const std::vector<Completion>& unlinks() const { return unlinks_; }
    bool alive() const { return alive_; }
    std::uint64_t now() const { return now_; }

  private:
    void Collect() {
        std::vector<std::uint8_t>& out = session_.output();
        std::size_t at = 0;
        // A trailing piece shorter than a header stays in the output for the next Collect; only
        // the consumed prefix is erased below.
        while (out.size() - at >= usbip::kUrbHeaderSize) {
            Completion c{usbip::ParseUrbHeader(out.data() + at), {}, now_};
            std::size_t data = 0;
            if (c.header.command == usbip::kRetSubmit &&
                directions_[c.header.seqnum] == usbip::kDirIn) {
                data = static_cast<std::size_t>(c.header.length);
            }
            // A failed ASSERT returns from Collect before the erase, leaving the whole output in
            // place.
            ASSERT_GE(out.size() - at, usbip::kUrbHeaderSize + data);
            const auto begin =
                out.begin() + static_cast<std::ptrdiff_t>(at + usbip::kUrbHeaderSize);
            c.data.assign(begin, begin + static_cast<std::ptrdiff_t>(data));
            at += usbip::kUrbHeaderSize + data;
            // Unlink replies are kept in arrival order; every other reply must be a RET_SUBMIT,
            // and a seqnum answered twice fails the test.
            if (c.header.command == usbip::kRetUnlink) {
                unlinks_.push_back(c);
            } else {
                ASSERT_EQ(c.header.command, usbip::kRetSubmit);
                EXPECT_EQ(done_.count(c.header.seqnum), 0u) << "answered twice";
                done_[c.header.seqnum] = c;
            }
        }
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }

    usbip::Session& session_;
    std::uint64_t& now_;
    std::uint32_t next_seqnum_ = 1;
    std::map<std::uint32_t, std::uint32_t> directions_;
    std::map<std::uint32_t, Completion> done_;
    std::vector<Completion> unlinks_;
    bool alive_ = true;
};

// The serial driver's read side: two 64-byte reads always in flight, the
// two status bytes of each packet taken off, each data byte kept with the
// time it reached the host.
class SerialReader {
  public:
    // Starts with two reads in flight; RunUntil replaces each one as it completes, so the count
    // stays at two.
    explicit SerialReader(UrbClient& client) : client_(client) {
        for (int i = 0; i < 2; ++i)
            pending_.push_back(Submit());
    }

    void RunUntil(std::uint64_t until_us) {
        for (;;) {
            // Step through each completion, so every resubmission is on time.
            client_.RunUntil(std::min(until_us, client_.now() + 100));
            // The seqnum is taken by reference so the new read's seqnum replaces the finished one
            // in place.
            for (std::uint32_t& seqnum : pending_) {
                if (!client_.Done(seqnum)) continue;
                const Completion c = client_.Take(seqnum);
                ++packets_;
                last_status_ = c.data;
                // Bytes 0 and 1 of each packet are status; a packet shorter than two bytes adds no
                // line status and no data.
                if (c.data.size() >= 2) line_statuses_.push_back(c.data[1]);
                for (std::size_t i = 2; i < c.data.size(); ++i) {
                    bytes_.push_back(c.data[i]);
                    // Each data byte is stamped with its packet's collection time, so times()
                    // stays the same length as bytes().
                    times_.push_back(c.at_us);
                }
                seqnum = Submit();
            }
            // The check follows the completion pass, so reads finished in the final step are still
            // taken and resubmitted.
            if (client_.now() >= until_us) break;
        }
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const std::vector<std::uint64_t>& times() const { return times_; }
    int packets() const { return packets_; }
    const std::vector<std::uint8_t>& last_packet() const { return last_status_; }
    // The second status byte of each packet, in order.
    const std::vector<std::uint8_t>& line_statuses() const { return line_statuses_; }

  private:
    // One bulk IN read on endpoint 1 of kBulkPacketSize bytes, the size the serial read side asks
    // for.
    std::uint32_t Submit() { return client_.Submit(usbip::kDirIn, 1, kBulkPacketSize); }

    UrbClient& client_;
    std::vector<std::uint32_t> pending_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint64_t> times_;
    std::vector<std::uint8_t> last_status_;
    std::vector<std::uint8_t> line_statuses_;
    int packets_ = 0;
};

}  // namespace zolt::usb::testing
