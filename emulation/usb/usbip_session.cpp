// SPDX-License-Identifier: MIT
#include "usbip_session.h"

#include <algorithm>
#include <cstdint>

namespace zolt::usb::usbip {

namespace {

// Status of an import reply that refuses the device.
constexpr std::uint32_t kImportFailed = 1;
constexpr std::int32_t kNotIso = -1;  // number_of_packets of a transfer that is not isochronous

// Drops the direction bit of an endpoint address: 0x81 gives 1 and 0x02 gives 2, the numbers a URB
// header carries.
std::uint32_t EndpointNumber(std::uint8_t address) {
    return address & 0x0Fu;
}

}  // namespace

// Vendor, product, release and configuration come from the descriptor constants, so the exported
// record agrees with what the chip reports once imported.
ExportedDevice BoardDevice() {
    return {"/sys/devices/zolt-board/usb1/1-1",
            "1-1",
            1,
            2,
            kSpeedFull,
            kVendorId,
            kProductId,
            kDeviceRelease,
            kConfigurationValue,
            0xFF,
            0xFF,
            0xFF};
}

// A session that starts in the URB phase claims the shared ownership at once and resets the chip,
// just as a successful import does.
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

// Releases the device only if this session holds it, so a refused session cannot free another's
// import.
Session::~Session() {
    if (owner_) ownership_.imported = false;
}

// Only the first reason is kept. Queued transfers are dropped without replies. Returning false
// lets callers pass the result straight on.
bool Session::End(const char* reason) {
    if (phase_ != Phase::Ended) end_reason_ = reason;
    phase_ = Phase::Ended;
    input_.clear();
    in_.clear();
    out_.clear();
    held_out_ = 0;
    if (owner_) ownership_.imported = false;
    owner_ = false;
    return false;
}

// A return of 0 stops Take's loop, and since the phase is now Ended, Take returns false.
std::size_t Session::Refuse(const char* reason) {
    End(reason);
    return 0;
}

bool Session::Receive(const std::uint8_t* data, std::size_t length, std::uint64_t now_us) {
    if (phase_ == Phase::Ended) return false;
    input_.insert(input_.end(), data, data + length);
    return Take(now_us);
}

std::size_t Session::InputRoom() const {
    if (phase_ == Phase::Ended) return 0;
    // Receive appends without checking this limit, so a caller should offer at most InputRoom
    // bytes.
    return input_.size() < kMaxInput ? kMaxInput - input_.size() : 0;
}

std::size_t Session::BufferedBytes() const {
    // held_out_ counts the bytes of OUT transfers the chip has not yet taken. The in_ data counts
    // IN transfers that are partly filled.
    std::size_t bytes = input_.size() + output_.size() + held_out_;
    for (const PendingIn& urb : in_)
        bytes += urb.data.size();
    return bytes;
}

// Parses as many whole requests as the input holds. A handler returns 0 when it needs more bytes
// or must wait, and the rest stays in input_ for a later Receive or Poll. The consumed bytes are
// erased once at the end.
bool Session::Take(std::uint64_t now_us) {
    std::size_t at = 0;
    while (phase_ != Phase::Ended && at < input_.size()) {
        const std::uint8_t* bytes = input_.data() + at;
        const std::size_t available = input_.size() - at;
        const std::size_t used = phase_ == Phase::Operations
                                     ? TakeOperation(bytes, available, now_us)
                                     : TakeUrb(bytes, available, now_us);
        if (used == 0) break;
        at += used;
        if (output_.size() > kMaxOutput) End("the client stopped reading");
    }
    if (phase_ == Phase::Ended) return false;
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

std::size_t Session::TakeOperation(const std::uint8_t* bytes, std::size_t available,
                                   std::uint64_t now_us) {
    if (available < kOpHeaderSize) return 0;
    const OpHeader header = ParseOpHeader(bytes);
    if (header.version != kVersion) return Refuse("a request of another protocol version");
    // The device list reply holds a count of one and the device record, then one interface record:
    // class, subclass, protocol and a padding byte. After it the session ends.
    if (header.code == kOpReqDevlist) {
        PutOpHeader(&output_, kOpRepDevlist, 0);
        Put32(&output_, 1);
        PutDeviceRecord(&output_, device_);
        output_.push_back(device_.interface_class);
        output_.push_back(device_.interface_subclass);
        output_.push_back(device_.interface_protocol);
        output_.push_back(0);
        return Refuse("device list sent");
    }
    if (header.code != kOpReqImport) return Refuse("an unknown request");
    // The bus id follows the header, so the request waits until both have arrived.
    if (available < kOpHeaderSize + kBusIdSize) return 0;
    std::string busid;
    const bool named = GetString(bytes + kOpHeaderSize, kBusIdSize, &busid);
    // A matching bus id refused because another session holds the device gets its own reason. An
    // unreadable or different bus id counts as another device.
    if (!named || busid != device_.busid || ownership_.imported) {
        PutOpHeader(&output_, kOpRepImport, kImportFailed);
        return Refuse(named && busid == device_.busid ? "the device is imported already"
                                                      : "asked for another device");
    }
    PutOpHeader(&output_, kOpRepImport, 0);
    PutDeviceRecord(&output_, device_);
    // Each import resets the chip to its power-on state before any URB reaches it.
    ownership_.imported = true;
    owner_ = true;
    board_.chip().PowerUp(now_us);
    phase_ = Phase::Urbs;
    return kOpHeaderSize + kBusIdSize;
}

std::size_t Session::TakeUrb(const std::uint8_t* bytes, std::size_t available,
                             std::uint64_t now_us) {
    if (available < kUrbHeaderSize) return 0;
    const UrbHeader header = ParseUrbHeader(bytes);
    if (header.command == kCmdUnlink) {
        Unlink(header);
        return kUrbHeaderSize;
    }
    if (header.command != kCmdSubmit) return Refuse("an unknown command");
    if (header.direction > kDirIn || header.ep > 15) return Refuse("a bad endpoint");
    // length is signed, so a negative value is refused here before it is turned into a size.
    if (header.length < 0 || header.length > kMaxTransfer) return Refuse("a bad transfer length");
    // Isochronous transfers carry packet descriptors this device has no
    // endpoint for.
    if (header.number_of_packets != kNotIso && header.number_of_packets != 0) {
        return Refuse("an isochronous transfer");
    }
    const std::size_t length = static_cast<std::size_t>(header.length);
    // Only an OUT transfer carries data after its header. An IN transfer's length is the size of
    // the host's buffer.
    const std::size_t data_length = header.direction == kDirOut ? length : 0;
    if (available < kUrbHeaderSize + data_length) return 0;
    // A bulk transfer waits, unread, while the device has its fill of them.
    if (header.ep != 0) {
        // Returning 0 leaves a bulk URB unread in input_, which holds back every request after it.
        // The held_out_ > 0 test still admits a single transfer larger than kMaxHeldOut when
        // nothing is held, which would otherwise never fit.
        if (PendingTransfers() >= kMaxPending) return 0;
        if (header.direction == kDirOut && held_out_ > 0 && held_out_ + length > kMaxHeldOut) {
            return 0;
        }
    }
    Submit(header, bytes + kUrbHeaderSize, now_us);
    return kUrbHeaderSize + data_length;
}

void Session::Submit(const UrbHeader& header, const std::uint8_t* data, std::uint64_t now_us) {
    FtdiChip& chip = board_.chip();
    if (header.ep == 0) {
        const Setup setup = Setup::FromBytes(header.setup);
        scratch_.clear();
        const bool wants_in = header.direction == kDirIn;
        // A write must carry all the data its setup announces.
        if (wants_in != setup.DeviceToHost() ||
            (!wants_in && header.length < static_cast<std::int32_t>(setup.length))) {
            Reply(header.seqnum, kEpipe, header.number_of_packets, nullptr, 0);
            return;
        }
        if (chip.Control(setup, data, &scratch_, now_us) == ControlResult::Stall) {
            Reply(header.seqnum, kEpipe, header.number_of_packets, nullptr, 0);
            return;
        }
        // The answer is cut again to the URB's buffer, which may be shorter than setup.length.
        const std::size_t room = static_cast<std::size_t>(header.length);
        if (scratch_.size() > room) scratch_.resize(room);
        if (wants_in) {
            Reply(header.seqnum, 0, header.number_of_packets, scratch_.data(), scratch_.size());
        } else {
            // A write's reply carries its length and no data.
            UrbHeader ret{};
            ret.command = kRetSubmit;
            ret.seqnum = header.seqnum;
            // The reply reports setup.length, not the URB's length, which may be longer.
            ret.length = setup.length;
            ret.number_of_packets = header.number_of_packets;
            PutUrbHeader(&output_, ret);
        }
        return;
    }
    if (header.direction == kDirIn && header.ep == EndpointNumber(kBulkInEndpoint)) {
        // The transfer waits with an empty buffer. FillIns may complete it at once if the chip has
        // a packet ready.
        in_.push_back({header.seqnum, header.length, header.number_of_packets, {}});
        FillIns(now_us);
        return;
    }
    if (header.direction == kDirOut && header.ep == EndpointNumber(kBulkOutEndpoint)) {
        const std::size_t length = static_cast<std::size_t>(header.length);
        out_.push_back({header.seqnum, header.number_of_packets,
                        std::vector<std::uint8_t>(data, data + length), 0});
        held_out_ += length;
        FeedChip(now_us);
        return;
    }
    // Any other endpoint or direction gets EPIPE, as a stall.
    Reply(header.seqnum, kEpipe, header.number_of_packets, nullptr, 0);
}

void Session::Unlink(const UrbHeader& header) {
    // An unlink names the transfer to cancel by its seqnum in flags_or_status. A status of 0 means
    // no pending transfer had it.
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
        // What the chip took already leaves; the rest never reaches it.
        held_out_ -= out->data.size() - out->taken;
        out_.erase(out);
        status = kEconnreset;
    }
    UrbHeader ret{};
    ret.command = kRetUnlink;
    // The unlink reply carries the unlink's own seqnum, not the cancelled one's.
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

// The OUT endpoint's transfers go to the chip in order, each as its
// transmit buffer makes room; one completes when the chip has taken its
// last byte.
void Session::FeedChip(std::uint64_t now_us) {
    FtdiChip& chip = board_.chip();
    while (!out_.empty()) {
        PendingOut& urb = out_.front();
        const std::size_t taken =
            chip.BulkOut(urb.data.data() + urb.taken, urb.data.size() - urb.taken, now_us);
        urb.taken += taken;
        held_out_ -= taken;
        // A transfer the chip took only in part stops the loop, so later transfers never overtake
        // it.
        if (urb.taken < urb.data.size()) break;
        UrbHeader ret{};
        ret.command = kRetSubmit;
        ret.seqnum = urb.seqnum;
        ret.length = static_cast<std::int32_t>(urb.data.size());
        ret.number_of_packets = urb.number_of_packets;
        // The completion reports the whole transfer's length and carries no data.
        PutUrbHeader(&output_, ret);
        out_.pop_front();
    }
}

// IN tokens go to the chip only while the host has a transfer waiting; the
// oldest is filled first.
void Session::FillIns(std::uint64_t now_us) {
    while (!in_.empty() && board_.chip().TakeInPacket(now_us, &scratch_)) {
        PendingIn& urb = in_.front();
        // Bytes of a packet beyond the room left are dropped, and the transfer completes with
        // EOVERFLOW.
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

// Transmit runs first so bytes that have left free room before FeedChip offers more. If a transfer
// completed or held bytes shrank, Take parses the URBs TakeUrb had held back.
void Session::Poll(std::uint64_t now_us) {
    if (phase_ != Phase::Urbs) return;
    board_.chip().Transmit(now_us);
    const std::size_t pending = PendingTransfers();
    const std::size_t held = held_out_;
    FeedChip(now_us);
    FillIns(now_us);
    if (output_.size() > kMaxOutput) {
        End("the client stopped reading");
        return;
    }
    // Requests that waited for a transfer to complete go on now.
    if (PendingTransfers() < pending || held_out_ < held) Take(now_us);
}

std::uint64_t Session::NextWakeUs() const {
    std::uint64_t next = UINT64_MAX;
    if (phase_ != Phase::Urbs) return next;
    if (!out_.empty()) {
        const PendingOut& urb = out_.front();
        // At most one packet's worth is awaited. For example, 100 untaken bytes wait for room for
        // 64.
        const std::size_t wanted =
            std::min<std::size_t>(urb.data.size() - urb.taken, kBulkPacketSize);
        next = board_.chip().TxRoomAtUs(wanted);
    }
    if (!in_.empty()) next = std::min(next, board_.chip().NextInPacketUs());
    return next;
}

}  // namespace zolt::usb::usbip
