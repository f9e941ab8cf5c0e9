// SPDX-License-Identifier: MIT
// The table of open boards: which driver handle stands at which device index.
#include "registry.h"

#include <cstdint>

namespace zolt {

InterfaceHandle InterfaceTable[kMaxInterfaces];
std::int32_t DeviceCount;

int SearchLimit() {
    return DeviceCount < kMaxInterfaces ? DeviceCount : kMaxInterfaces;
}

void ClearRegistry() {
    for (InterfaceHandle& slot : InterfaceTable)
        slot = nullptr;
    DeviceCount = 0;
}

bool IsRegisteredHandle(InterfaceHandle handle) {
    if (handle == nullptr) return false;
    const int limit = SearchLimit();
    for (int i = 0; i < limit; ++i) {
        if (InterfaceTable[i] == handle) return true;
    }
    return false;
}

}  // namespace zolt
