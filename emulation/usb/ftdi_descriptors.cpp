// SPDX-License-Identifier: MIT
#include "ftdi_descriptors.h"

namespace zolt::usb {

namespace {

constexpr std::uint8_t kManufacturerIndex = 1;
constexpr std::uint8_t kProductIndex = 2;
constexpr std::uint8_t kSerialIndex = 3;
constexpr std::uint16_t kEnglishUs = 0x0409;

std::uint8_t Low(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & 0xFFu);
}
std::uint8_t High(std::uint16_t value) {
    return static_cast<std::uint8_t>(value >> 8);
}

// The words of the chip's EEPROM that a driver reads: the USB identity, then
// the CBUS pin functions at word 0x0A (LED and power pins, none a GPIO).
constexpr std::uint16_t kEeprom[] = {
    0x4000, kVendorId, kProductId, kDeviceRelease, 0x2DA0, 0x0000,
    0x0000, 0x0000,    0x0000,     0x0000,         0x1032, 0x0000,
};

}  // namespace

std::vector<std::uint8_t> DeviceDescriptor() {
    return {18,
            kDeviceDescriptor,
            Low(0x0200),  // USB 2.0
            High(0x0200),
            0x00,  // class, subclass, protocol: per interface
            0x00,
            0x00,
            kControlPacketSize,
            Low(kVendorId),
            High(kVendorId),
            Low(kProductId),
            High(kProductId),
            Low(kDeviceRelease),
            High(kDeviceRelease),
            kManufacturerIndex,
            kProductIndex,
            kSerialIndex,
            1};  // one configuration
}

std::vector<std::uint8_t> ConfigurationDescriptor() {
    const std::uint16_t total = 9 + 9 + 7 + 7;
    return {
        // configuration: bus powered, 90 mA
        9, kConfigurationDescriptor, Low(total), High(total), 1, kConfigurationValue, 0, 0xA0, 45,
        // interface 0: vendor specific, two endpoints
        9, 4, 0, 0, 2, 0xFF, 0xFF, 0xFF, kProductIndex,
        // bulk IN
        7, 5, kBulkInEndpoint, 0x02, Low(kBulkPacketSize), High(kBulkPacketSize), 0,
        // bulk OUT
        7, 5, kBulkOutEndpoint, 0x02, Low(kBulkPacketSize), High(kBulkPacketSize), 0};
}

bool StringDescriptor(const Identity& identity, std::uint8_t index,
                      std::vector<std::uint8_t>* out) {
    out->clear();
    if (index == 0) {
        *out = {4, kStringDescriptor, Low(kEnglishUs), High(kEnglishUs)};
        return true;
    }
    std::string text;
    switch (index) {
        case kManufacturerIndex:
            text = kManufacturer;
            break;
        case kProductIndex:
            text = kProduct;
            break;
        case kSerialIndex:
            text = identity.serial;
            break;
        default:
            return false;
    }
    // UTF-16LE; our strings are ASCII. A descriptor's length fits one byte.
    if (text.size() > 126) text.resize(126);
    out->push_back(static_cast<std::uint8_t>(2 + 2 * text.size()));
    out->push_back(kStringDescriptor);
    for (const char c : text) {
        out->push_back(static_cast<std::uint8_t>(c));
        out->push_back(0);
    }
    return true;
}

std::uint16_t EepromWord(std::uint16_t address) {
    return address < sizeof kEeprom / sizeof kEeprom[0] ? kEeprom[address] : 0;
}

}  // namespace zolt::usb
