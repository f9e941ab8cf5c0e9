// SPDX-License-Identifier: MIT
// The back-end's table of open ports. A handle is a number that this table
// hands out and recognises; it is never dereferenced, so a stale or foreign
// handle is refused rather than followed.
#pragma once

#include <termios.h>

#include <cstdint>

#include "driver/ft_driver.h"
#include "sysfs_ttys.h"

namespace zolt::serial {

// Ports open at once; the library's table has as many slots.
inline constexpr int kMaxOpenPorts = 128;

struct OpenPort {
    FT_HANDLE handle;  // null: the entry is free
    int fd;
    // The driver index it was opened at, which it keeps in every listing until
    // it is closed, and the device as the listing then saw it.
    std::uint32_t index;
    PortInfo device;
    termios saved;  // the line's settings before the open, put back at close
    // Whether the open switched the driver's low-latency mode on, so that the
    // close switches it off again; a port that had it keeps it.
    bool low_latency_set;
    FT_DWORD read_timeout_ms;
    FT_DWORD write_timeout_ms;
    // The receive-queue count of the last status call and when it ended, to
    // tell a caller that polls in a loop from one that asks once.
    FT_DWORD last_queued;
    std::uint64_t last_status_ns;
};

// The open port of a handle, or null when the handle is not open here.
OpenPort* Lookup(FT_HANDLE handle);

// The table of kMaxOpenPorts entries, open or free.
const OpenPort* OpenPorts();

// tcsetattr, now, retried when a signal interrupts it; 0 or -1 with errno.
int SetAttributes(int fd, const termios& settings);

}  // namespace zolt::serial
