// SPDX-License-Identifier: MIT
//
// The USB/IP protocol's messages as they cross the connection: the operation
// messages that list and import devices, and the URB headers that carry
// transfers once a device is imported. All fields are big-endian, except the
// setup bytes of a control transfer, which travel as USB has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zolt::usb::usbip {

inline constexpr std::uint16_t kVersion = 0x0111;

inline constexpr std::uint16_t kOpReqDevlist = 0x8005;
inline constexpr std::uint16_t kOpRepDevlist = 0x0005;
inline constexpr std::uint16_t kOpReqImport = 0x8003;
inline constexpr std::uint16_t kOpRepImport = 0x0003;

inline constexpr std::uint32_t kCmdSubmit = 1;
inline constexpr std::uint32_t kCmdUnlink = 2;
inline constexpr std::uint32_t kRetSubmit = 3;
inline constexpr std::uint32_t kRetUnlink = 4;

inline constexpr std::uint32_t kDirOut = 0;
inline constexpr std::uint32_t kDirIn = 1;

inline constexpr std::size_t kOpHeaderSize = 8;
inline constexpr std::size_t kBusIdSize = 32;
inline constexpr std::size_t kPathSize = 256;
inline constexpr std::size_t kDeviceRecordSize = 312;
inline constexpr std::size_t kUrbHeaderSize = 48;

// Linux's error numbers, as URB statuses carry them.
inline constexpr std::int32_t kEpipe = -32;        // the endpoint stalled
inline constexpr std::int32_t kEoverflow = -75;    // the device sent more than asked for
inline constexpr std::int32_t kEconnreset = -104;  // unlinked before it completed

// USB speeds as the kernel numbers them.
inline constexpr std::uint32_t kSpeedFull = 2;

struct OpHeader {
    std::uint16_t version;
    std::uint16_t code;
    std::uint32_t status;
};

// The one device this server exports.
struct ExportedDevice {
    std::string path;
    std::string busid;
    std::uint32_t busnum;
    std::uint32_t devnum;
    std::uint32_t speed;
    std::uint16_t vendor;
    std::uint16_t product;
    std::uint16_t release;
    std::uint8_t configuration_value;
    std::uint8_t interface_class;
    std::uint8_t interface_subclass;
    std::uint8_t interface_protocol;
};

// A URB header, either way. Which fields mean what depends on the command:
// flags_or_status is a submit's transfer flags, a reply's status, or an
// unlink's sequence number to unlink.
struct UrbHeader {
    std::uint32_t command;
    std::uint32_t seqnum;
    std::uint32_t devid;
    std::uint32_t direction;
    std::uint32_t ep;
    std::uint32_t flags_or_status;
    std::int32_t length;  // transfer buffer length, or actual length in a reply
    std::int32_t start_frame;
    std::int32_t number_of_packets;
    std::int32_t interval_or_errors;
    std::uint8_t setup[8];
};

std::uint16_t Get16(const std::uint8_t* p);
std::uint32_t Get32(const std::uint8_t* p);
void Put16(std::vector<std::uint8_t>* out, std::uint16_t value);
void Put32(std::vector<std::uint8_t>* out, std::uint32_t value);

OpHeader ParseOpHeader(const std::uint8_t* bytes);
void PutOpHeader(std::vector<std::uint8_t>* out, std::uint16_t code, std::uint32_t status);
// The device's 312-byte record, without its interfaces.
void PutDeviceRecord(std::vector<std::uint8_t>* out, const ExportedDevice& device);

UrbHeader ParseUrbHeader(const std::uint8_t* bytes);
void PutUrbHeader(std::vector<std::uint8_t>* out, const UrbHeader& header);

// A fixed-size, zero-padded string field.
void PutString(std::vector<std::uint8_t>* out, const std::string& text, std::size_t size);
// The string in a fixed-size field; false when it has no terminating zero.
bool GetString(const std::uint8_t* field, std::size_t size, std::string* text);

}  // namespace zolt::usb::usbip
