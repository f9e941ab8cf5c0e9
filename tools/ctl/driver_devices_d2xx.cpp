// SPDX-License-Identifier: MIT
// The D2XX build's devices, as the driver library reports them: loaded the
// way the library's D2XX back-end loads it, and asked for each device's
// details. Nothing is opened.
#include <cstdint>

#include "devices.h"
#include "driver/d2xx/driver_library.h"
#include "driver/ft_driver.h"
#include "driver_devices.h"

namespace zolt::ctl {

namespace {

// The driver's device details call: flags (bit 0: open), type, id, location,
// serial number and description (NUL-terminated text), and the handle.
using CreateDeviceInfoList = FT_STATUS(FT_CALL*)(FT_DWORD* count);
using GetDeviceInfoDetail = FT_STATUS(FT_CALL*)(FT_DWORD index, FT_DWORD* flags, FT_DWORD* type,
                                                FT_DWORD* id, FT_DWORD* location,
                                                void* serial_number, void* description,
                                                FT_HANDLE* handle);
constexpr FT_DWORD kOpenFlag = 1;
// Room beyond what the driver writes: a serial number of at most 16 bytes and
// a description of 64.
constexpr std::size_t kTextSize = 128;

}  // namespace

bool ListDriverDevices(std::vector<Device>* devices, std::string* why) {
    void* library = d2xx::OpenDriverLibrary();
    if (library == nullptr) {
        *why = "the D2XX driver library (libftd2xx.so) cannot be loaded";
        return false;
    }
    const auto create = reinterpret_cast<CreateDeviceInfoList>(
        d2xx::FindDriverFunction(library, "FT_CreateDeviceInfoList", 0));
    const auto detail = reinterpret_cast<GetDeviceInfoDetail>(
        d2xx::FindDriverFunction(library, "FT_GetDeviceInfoDetail", 0));
    FT_DWORD count = 0;
    bool listed = create != nullptr && detail != nullptr && create(&count) == FT_OK;
    for (FT_DWORD i = 0; listed && i < count; ++i) {
        FT_DWORD flags = 0;
        FT_DWORD type = 0;
        FT_DWORD id = 0;
        FT_DWORD location = 0;
        char serial_number[kTextSize] = {};
        char description[kTextSize] = {};
        FT_HANDLE handle = nullptr;
        if (detail(i, &flags, &type, &id, &location, serial_number, description, &handle) !=
            FT_OK) {
            listed = false;
            break;
        }
        Device device;
        device.index = i;
        device.description = description;
        device.serial_number = serial_number;
        device.driver = "D2XX";
        device.location = location;
        device.open_elsewhere = (flags & kOpenFlag) != 0;
        devices->push_back(device);
    }
    d2xx::CloseDriverLibrary(library);
    if (!listed) *why = "the D2XX driver did not list its devices' details";
    return listed;
}

}  // namespace zolt::ctl
