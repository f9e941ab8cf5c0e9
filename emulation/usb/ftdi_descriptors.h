// SPDX-License-Identifier: MIT
//
// What the emulated FT232R-type bridge tells the host about itself: its
// device, configuration and string descriptors, and its EEPROM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zolt::usb {

inline constexpr std::uint16_t kVendorId = 0x0403;
inline constexpr std::uint16_t kProductId = 0x6001;
inline constexpr std::uint16_t kDeviceRelease = 0x0600;  // what marks an FT232R
inline constexpr std::uint8_t kControlPacketSize = 8;
inline constexpr std::uint16_t kBulkPacketSize = 64;  // full speed
inline constexpr std::uint8_t kBulkInEndpoint = 0x81;
inline constexpr std::uint8_t kBulkOutEndpoint = 0x02;
inline constexpr std::uint8_t kConfigurationValue = 1;

inline constexpr const char* kManufacturer = "Vorlund";
inline constexpr const char* kProduct = "Vorlund Cash Device Bridge";

// Descriptor types of a GET_DESCRIPTOR request.
inline constexpr std::uint8_t kDeviceDescriptor = 1;
inline constexpr std::uint8_t kConfigurationDescriptor = 2;
inline constexpr std::uint8_t kStringDescriptor = 3;

struct Identity {
    std::string serial;  // the chip's serial number string
};

std::vector<std::uint8_t> DeviceDescriptor();
std::vector<std::uint8_t> ConfigurationDescriptor();

// String descriptor number index (0: the language list); false for one the
// device does not have.
bool StringDescriptor(const Identity& identity, std::uint8_t index, std::vector<std::uint8_t>* out);

// Word address of the EEPROM whose value a READ_EEPROM request reads; 0 for
// words past its end.
std::uint16_t EepromWord(std::uint16_t address);

}  // namespace zolt::usb
