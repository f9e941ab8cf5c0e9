// SPDX-License-Identifier: MIT
#include "usbip_wire.h"

#include <cstring>

namespace zolt::usb::usbip {

std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

void Put16(std::vector<std::uint8_t>* out, std::uint16_t value) {
    out->push_back(static_cast<std::uint8_t>(value >> 8));
    out->push_back(static_cast<std::uint8_t>(value & 0xFFu));
}

void Put32(std::vector<std::uint8_t>* out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out->push_back(static_cast<std::uint8_t>((value >> shift) & 0xFFu));
    }
}

OpHeader ParseOpHeader(const std::uint8_t* bytes) {
    return {Get16(bytes), Get16(bytes + 2), Get32(bytes + 4)};
}

void PutOpHeader(std::vector<std::uint8_t>* out, std::uint16_t code, std::uint32_t status) {
    Put16(out, kVersion);
    Put16(out, code);
    Put32(out, status);
}

// Writes exactly size bytes and expects size of at least one. Text shorter than the field is
// copied whole and padded with zeros; longer text is cut to size - 1 bytes so a zero always ends
// the field. For example, "1-1" in the 32-byte bus id field becomes 3 bytes followed by 29 zeros.
void PutString(std::vector<std::uint8_t>* out, const std::string& text, std::size_t size) {
    const std::size_t used = text.size() < size ? text.size() : size - 1;
    out->insert(out->end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(used));
    out->insert(out->end(), size - used, 0);
}

// The text is the bytes before the first zero within size. If the field has no zero, it returns
// false and text is left as it was.
bool GetString(const std::uint8_t* field, std::size_t size, std::string* text) {
    const void* end = std::memchr(field, 0, size);
    if (end == nullptr) return false;
    text->assign(reinterpret_cast<const char*>(field),
                 static_cast<const std::uint8_t*>(end) - field);
    return true;
}

// Lays out 256 + 32 path and bus id bytes, three 4-byte numbers, three 2-byte ids and six single
// bytes: 256 + 32 + 12 + 6 + 6 = 312, the size of kDeviceRecordSize.
void PutDeviceRecord(std::vector<std::uint8_t>* out, const ExportedDevice& device) {
    PutString(out, device.path, kPathSize);
    PutString(out, device.busid, kBusIdSize);
    Put32(out, device.busnum);
    Put32(out, device.devnum);
    Put32(out, device.speed);
    Put16(out, device.vendor);
    Put16(out, device.product);
    Put16(out, device.release);
    out->push_back(0);  // device class, subclass, protocol: per interface
    out->push_back(0);
    out->push_back(0);
    // Only the configuration value comes from device; the counts of one configuration and one
    // interface are fixed here.
    out->push_back(device.configuration_value);
    out->push_back(1);  // configurations
    out->push_back(1);  // interfaces
}

// Ten 4-byte fields at offsets 0 to 36, then the 8 setup bytes at 40, make kUrbHeaderSize (48).
// Setup is copied without any byte swapping. The signed fields keep the bits as they are, so
// 0xFFFFFFFF reads as -1.
UrbHeader ParseUrbHeader(const std::uint8_t* bytes) {
    UrbHeader header{};
    header.command = Get32(bytes);
    header.seqnum = Get32(bytes + 4);
    header.devid = Get32(bytes + 8);
    header.direction = Get32(bytes + 12);
    header.ep = Get32(bytes + 16);
    header.flags_or_status = Get32(bytes + 20);
    header.length = static_cast<std::int32_t>(Get32(bytes + 24));
    header.start_frame = static_cast<std::int32_t>(Get32(bytes + 28));
    header.number_of_packets = static_cast<std::int32_t>(Get32(bytes + 32));
    header.interval_or_errors = static_cast<std::int32_t>(Get32(bytes + 36));
    std::memcpy(header.setup, bytes + 40, sizeof header.setup);
    return header;
}

// Writes the fields in the same order and at the same offsets that ParseUrbHeader reads them, so
// parsing these 48 bytes gives the header back.
void PutUrbHeader(std::vector<std::uint8_t>* out, const UrbHeader& header) {
    Put32(out, header.command);
    Put32(out, header.seqnum);
    Put32(out, header.devid);
    Put32(out, header.direction);
    Put32(out, header.ep);
    Put32(out, header.flags_or_status);
    Put32(out, static_cast<std::uint32_t>(header.length));
    Put32(out, static_cast<std::uint32_t>(header.start_frame));
    Put32(out, static_cast<std::uint32_t>(header.number_of_packets));
    Put32(out, static_cast<std::uint32_t>(header.interval_or_errors));
    out->insert(out->end(), header.setup, header.setup + sizeof header.setup);
}

}  // namespace zolt::usb::usbip
