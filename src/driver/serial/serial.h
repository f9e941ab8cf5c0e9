// SPDX-License-Identifier: MIT
// What the Linux serial back-end offers beyond the driver calls, for the tests
// and the tools that link it directly. None of it leaves the shared library,
// which reads no environment and no configuration: only a program that links
// the back-end's objects can add a port or move the system's roots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sysfs_ttys.h"

namespace zolt::serial {

// Adds a serial device, such as the slave side of a pseudo-terminal, to the
// enumeration with the given USB product description. Added ports come first,
// in the order added, before the USB serial ttys found in sysfs; they take
// effect at the next number-only listing. False when the path or description
// is too long or the list is full.
bool AddPort(const char* path, const char* description);

// Forgets every added port (again from the next number-only listing).
void ClearPorts();

// The device at a driver index in the current enumeration, as the last
// number-only listing saw it (taken now without one), or null past its end.
// A placeholder below an open port's index that no device fills has an empty
// path.
const PortInfo* ListedPort(std::uint32_t index);

// Where the enumeration looks: the sysfs tree and the directory of the device
// nodes, "/sys" and "/dev" unless a test points them at a replica (null puts
// the system's back). Takes effect at the next number-only listing. False
// when a path is too long.
bool SetSystemRoots(const char* sysfs, const char* dev);

// Watches the bytes that cross the line: everything written (to_board) and
// everything read, one call per driver call. Null stops watching.
using LineObserver = void (*)(void* context, bool to_board, const std::uint8_t* bytes,
                              std::size_t length);
void SetLineObserver(LineObserver observer, void* context);

}  // namespace zolt::serial
