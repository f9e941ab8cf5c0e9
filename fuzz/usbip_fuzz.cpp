// SPDX-License-Identifier: MIT
// Fuzz target: a client's USB/IP session with the emulated board (what
// zolt-board serves over TCP and to the kernel), bytes in and replies out on
// a clock the input moves, as the server runs it.
//
// Input, front to back:
//   start      bit 0: the session starts attached (the kernel's), else with
//              operations (list, import)
//   operations until the end, at most kMaxOperations, one byte each:
//     0x00-0x7F  the next (byte + 1) input bytes arrive from the client, as
//                far as the session has room (the server reads no more)
//     0x80-0xBF  the clock runs on (byte & 0x3F) ms, then the session polls
//     0xC0-0xDF  the client reads every reply waiting
//     0xE0-0xFF  the clock runs to the session's next wake, which it polls
//
// Checks: what the session holds stays within its bounds, it never asks to be
// woken at a time already past, it ends only as Receive says, and once it is
// gone the device can be imported again.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "board/board_model.h"
#include "fuzz_support.h"
#include "usb_board.h"
#include "usbip_session.h"
#include "usbip_wire.h"

using namespace zolt;
using namespace zolt::fuzz;
using usb::usbip::Session;

namespace {

constexpr int kMaxOperations = 512;
// The most a session may hold: its unread requests, held writes and unread
// replies, and the one message past the reply cap that ends it.
constexpr std::size_t kMostHeld = Session::kMaxInput + Session::kMaxHeldOut + Session::kMaxOutput +
                                  usb::usbip::kUrbHeaderSize + Session::kMaxTransfer;

void CheckHeld(const Session& session) {
    Check(session.BufferedBytes() <= kMostHeld, "session holds too much", session.BufferedBytes());
    Check(session.PendingTransfers() <= Session::kMaxPending, "too many pending transfers",
          session.PendingTransfers());
    if (session.phase() == Session::Phase::Ended) {
        Check(session.InputRoom() == 0, "an ended session takes input");
        Check(session.NextWakeUs() == UINT64_MAX, "an ended session wants to wake");
    }
}

void PollAt(Session& session, std::uint64_t now_us) {
    session.Poll(now_us);
    Check(session.NextWakeUs() > now_us, "a wake already due after a poll", now_us);
    CheckHeld(session);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    board::Config config = board::DefaultConfig();
    config.store_put_data = true;
    usb::UsbBoard board(config, usb::Identity{"ZBFUZZ01"});
    usb::usbip::Ownership ownership;
    std::uint64_t now = 0;
    const bool attached = (in.U8() & 1) != 0;
    {
        Session session(board, usb::usbip::BoardDevice(), ownership,
                        attached ? Session::Phase::Urbs : Session::Phase::Operations, now);
        std::vector<std::uint8_t> bytes;
        for (int n = 0; n < kMaxOperations && !in.Empty(); ++n) {
            const std::uint8_t op = in.U8();
            if (op < 0x80) {
                bytes.clear();
                for (int i = 0; i <= op && !in.Empty(); ++i)
                    bytes.push_back(in.U8());
                const std::size_t room = session.InputRoom();
                if (bytes.size() > room) bytes.resize(room);
                if (bytes.empty()) continue;
                const bool going = session.Receive(bytes.data(), bytes.size(), now);
                Check(going == (session.phase() != Session::Phase::Ended),
                      "Receive and the phase disagree");
                CheckHeld(session);
            } else if (op < 0xC0) {
                now += std::uint64_t{op & 0x3Fu} * 1000u;
                PollAt(session, now);
            } else if (op < 0xE0) {
                session.output().clear();
            } else {
                const std::uint64_t next = session.NextWakeUs();
                if (next != UINT64_MAX) now = std::max(now, next);
                PollAt(session, now);
            }
        }
        // Whatever it did, the clock can run out its transfers.
        for (int n = 0; n < 64 && session.NextWakeUs() != UINT64_MAX; ++n) {
            now = std::max(now, session.NextWakeUs());
            session.output().clear();
            PollAt(session, now);
        }
    }
    Check(!ownership.imported, "the device stays imported after its session");
    // The next client imports it.
    Session next(board, usb::usbip::BoardDevice(), ownership, Session::Phase::Operations, now);
    std::vector<std::uint8_t> request;
    usb::usbip::PutOpHeader(&request, usb::usbip::kOpReqImport, 0);
    usb::usbip::PutString(&request, "1-1", usb::usbip::kBusIdSize);
    Check(next.Receive(request.data(), request.size(), now), "the next import failed");
    Check(usb::usbip::ParseOpHeader(next.output().data()).status == 0, "the next import refused");
    return 0;
}
