// SPDX-License-Identifier: MIT
#include "usbip_session.h"

#include <algorithm>
#include <cstdint>

namespace zolt::usb::usbip {

namespace {

// A client that stops reading while its device keeps answering is not
// worth a growing buffer.
constexpr std::size_t kMaxOutput = 1u << 20;
constexpr std::uint32_t kImportFailed = 1;
constexpr std::int32_t kNotIso = -1;  // number_of_packets of a transfer that is not isochronous

std::uint32_t EndpointNumber(std::uint8_t address) {
    return address & 0x0Fu;
}

}  // namespace

Session::Session(UsbBoard& board, const ExportedDevice& device, Ownership& ownership, Phase start,
                 std::uint64_t now_us)
    : board_(board), device_(device), ownership_(ownership), phase_(start) {
    if (phase_ == Phase::Urbs) {
        // Handed over already attached: this session owns the device.
        ownership_.imported = true;
        owner_ = true;
        board_.chip().PowerUp(now_us);
    }
}

Session::~Session() {
    if (owner_) ownership_.imported = false;
}

bool Session::End(const char* reason) {
    if (phase_ != Phase::Ended) end_reason_ = reason;
    phase_ = Phase::Ended;
    in_.clear();
    out_.clear();
    if (owner_) ownership_.imported = false;
    owner_ = false;
    return false;
}

bool Session::Receive(const std::uint8_t* data, std::size_t length, std::uint64_t now_us) {
    if (phase_ == Phase::Ended) return false;
    input_.insert(input_.end(), data, data + length);
    for (;;) {
        const std::size_t before = input_.size();
        const bool going = phase_ == Phase::Operations ? TakeOperation(now_us) : TakeUrb(now_us);
        if (!going) return false;
        if (input_.size() == before || input_.empty()) break;
    }
    if (output_.size() > kMaxOutput) return End("the client stopped reading");
    return true;
}

// One operation request, when all of it has come.
bool Session::TakeOperation(std::uint64_t now_us) {
    if (input_.size() < kOpHeaderSize) return true;
    const OpHeader header = ParseOpHeader(input_.data());
    if (header.version != kVersion) return End("a request of another protocol version");
    if (header.code == kOpReqDevlist) {
        PutOpHeader(&output_, kOpRepDevlist, 0);
        Put32(&output_, 1);
        PutDeviceRecord(&output_, device_);
        output_.push_back(device_.interface_class);
        output_.push_back(device_.interface_subclass);
        output_.push_back(device_.interface_protocol);
        output_.push_back(0);
        input_.clear();
        return End("device list sent");
    }
    if (header.code != kOpReqImport) return End("an unknown request");
    if (input_.size() < kOpHeaderSize + kBusIdSize) return true;
    std::string busid;
    const bool named = GetString(input_.data() + kOpHeaderSize, kBusIdSize, &busid);
    input_.erase(input_.begin(), input_.begin() + kOpHeaderSize + kBusIdSize);
    if (!named || busid != device_.busid || ownership_.imported) {
        PutOpHeader(&output_, kOpRepImport, kImportFailed);
        return End(named && busid == device_.busid ? "the device is imported already"
                                                   : "asked for another device");
    }
    PutOpHeader(&output_, kOpRepImport, 0);
    PutDeviceRecord(&output_, device_);
    ownership_.imported = true;
    owner_ = true;
    board_.chip().PowerUp(now_us);
    phase_ = Phase::Urbs;
    return true;
}

// One URB command, when all of it has come.
bool Session::TakeUrb(std::uint64_t now_us) {
    if (input_.size() < kUrbHeaderSize) return true;
    const UrbHeader header = ParseUrbHeader(input_.data());
    if (header.command == kCmdUnlink) {
        input_.erase(input_.begin(), input_.begin() + kUrbHeaderSize);
        Unlink(header);
        return true;
    }
    if (header.command != kCmdSubmit) return End("an unknown command");
    if (header.direction > kDirIn || header.ep > 15) return End("a bad endpoint");
    if (header.length < 0 || header.length > kMaxTransfer) return End("a bad transfer length");
    // Isochronous transfers carry packet descriptors this device has no
    // endpoint for.
    if (header.number_of_packets != kNotIso && header.number_of_packets != 0) {
        return End("an isochronous transfer");
    }
    const std::size_t data_length =
        header.direction == kDirOut ? static_cast<std::size_t>(header.length) : 0;
    if (input_.size() < kUrbHeaderSize + data_length) return true;
    Submit(header, input_.data() + kUrbHeaderSize, now_us);
    input_.erase(input_.begin(),
                 input_.begin() + static_cast<std::ptrdiff_t>(kUrbHeaderSize + data_length));
    return true;
}

void Session::Submit(const UrbHeader& header, const std::uint8_t* data, std::uint64_t now_us) {
    FtdiChip& chip = board_.chip();
    if (header.ep == 0) {
        const Setup setup = Setup::FromBytes(header.setup);
        scratch_.clear();
        const bool wants_in = header.direction == kDirIn;
        if (wants_in != setup.DeviceToHost() ||
            (!wants_in && header.length < static_cast<std::int32_t>(setup.length))) {
            Reply(header.seqnum, kEpipe, header.number_of_packets, nullptr, 0);
            return;
        }
        if (chip.Control(setup, data, &scratch_, now_us) == ControlResult::Stall) {
            Reply(header.seqnum, kEpipe, header.number_of_packets, nullptr, 0);
            return;
        }
        const std::size_t room = static_cast<std::size_t>(header.length);
        if (scratch_.size() > room) scratch_.resize(room);
        if (wants_in) {
            Reply(header.seqnum, 0, header.number_of_packets, scratch_.data(), scratch_.size());
        } else {
            // A write's reply carries its length and no data.
            UrbHeader ret{};
            ret.command = kRetSubmit;
            ret.seqnum = header.seqnum;
            ret.length = setup.length;
            ret.number_of_packets = header.number_of_packets;
            PutUrbHeader(&output_, ret);
        }
        return;
    }
    if (header.direction == kDirIn && header.ep == EndpointNumber(kBulkInEndpoint)) {
        in_.push_back({header.seqnum, header.length, header.number_of_packets, {}});
        Poll(now_us);
        return;
    }
    if (header.direction == kDirOut && header.ep == EndpointNumber(kBulkOutEndpoint)) {
        const std::uint64_t done =
            chip.BulkOut(data, static_cast<std::size_t>(header.length), now_us);
        out_.push_back({header.seqnum, header.length, header.number_of_packets, done});
        Poll(now_us);
        return;
    }
    Reply(header.seqnum, kEpipe, header.number_of_packets, nullptr, 0);
}

void Session::Unlink(const UrbHeader& header) {
    const std::uint32_t target = header.flags_or_status;
    std::int32_t status = 0;  // already completed: its reply has gone
    const auto in = std::find_if(in_.begin(), in_.end(),
                                 [target](const PendingIn& urb) { return urb.seqnum == target; });
    if (in != in_.end()) {
        // Bytes a partly filled transfer took are lost with it, as when a
        // host cancels a transfer on a real bus.
        in_.erase(in);
        status = kEconnreset;
    }
    const auto out = std::find_if(out_.begin(), out_.end(),
                                  [target](const PendingOut& urb) { return urb.seqnum == target; });
    if (out != out_.end()) {
        out_.erase(out);
        status = kEconnreset;
    }
    UrbHeader ret{};
    ret.command = kRetUnlink;
    ret.seqnum = header.seqnum;
    ret.flags_or_status = static_cast<std::uint32_t>(status);
    PutUrbHeader(&output_, ret);
}

void Session::Reply(std::uint32_t seqnum, std::int32_t status, std::int32_t number_of_packets,
                    const std::uint8_t* data, std::size_t length) {
    UrbHeader ret{};
    ret.command = kRetSubmit;
    ret.seqnum = seqnum;
    ret.flags_or_status = static_cast<std::uint32_t>(status);
    ret.length = static_cast<std::int32_t>(length);
    ret.number_of_packets = number_of_packets;
    PutUrbHeader(&output_, ret);
    if (length > 0) output_.insert(output_.end(), data, data + length);
}

void Session::Poll(std::uint64_t now_us) {
    if (phase_ != Phase::Urbs) return;
    board_.chip().Transmit(now_us);
    while (!out_.empty()) {
        const auto due = std::find_if(out_.begin(), out_.end(), [now_us](const PendingOut& urb) {
            return urb.done_us <= now_us;
        });
        if (due == out_.end()) break;
        UrbHeader ret{};
        ret.command = kRetSubmit;
        ret.seqnum = due->seqnum;
        ret.length = due->length;
        ret.number_of_packets = due->number_of_packets;
        PutUrbHeader(&output_, ret);
        out_.erase(due);
    }
    // IN tokens go to the chip only while the host has a transfer waiting;
    // the oldest is filled first.
    while (!in_.empty() && board_.chip().TakeInPacket(now_us, &scratch_)) {
        PendingIn& urb = in_.front();
        const std::size_t room = static_cast<std::size_t>(urb.capacity) - urb.data.size();
        std::int32_t status = 0;
        if (scratch_.size() > room) {
            scratch_.resize(room);
            status = kEoverflow;
        }
        urb.data.insert(urb.data.end(), scratch_.begin(), scratch_.end());
        // A short packet ends the transfer; so does a full buffer.
        const bool done = status != 0 || scratch_.size() < kBulkPacketSize ||
                          urb.data.size() == static_cast<std::size_t>(urb.capacity);
        if (!done) continue;
        Reply(urb.seqnum, status, urb.number_of_packets, urb.data.data(), urb.data.size());
        in_.pop_front();
    }
}

std::uint64_t Session::NextWakeUs() const {
    std::uint64_t next = UINT64_MAX;
    if (phase_ != Phase::Urbs) return next;
    for (const PendingOut& urb : out_)
        next = std::min(next, urb.done_us);
    if (!in_.empty()) next = std::min(next, board_.chip().NextInPacketUs());
    return next;
}

}  // namespace zolt::usb::usbip
