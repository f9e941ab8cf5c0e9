// SPDX-License-Identifier: MIT
//
// zoltctl doctor: a field diagnosis of the boards attached to this system,
// in plain words with the fix for each problem. It reads sysfs, /dev and /proc
// and changes nothing; the one thing it does to a board is a line reset.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "tools_interface.h"

namespace zolt::ctl {

// A user, for judging whether they may open a device node by its mode bits.
struct Identity {
    uid_t uid;
    std::vector<gid_t> groups;  // the primary group too
};

// Where the doctor looks; a test points these at replica trees.
struct DoctorSetup {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
    std::string proc = "/proc";
    std::string udev_data = "/run/udev/data";  // udev's database of devices
    // Whose access is judged: the calling process's (through access(), which
    // also honours the ACLs that udev's uaccess tag grants) when unset.
    std::optional<Identity> identity;
    // The library that tries the line reset: one with the hook that adds a
    // device to the enumeration (zoltctl's private build). Without it the
    // reset is not tried, and library_error says why.
    const ToolsInterface* library = nullptr;
    std::string library_error;
};

// Writes the report to out. Returns 0 when a board was found and answered a
// line reset, 1 otherwise.
int RunDoctor(const DoctorSetup& setup, std::FILE* out);

// The doctor command of zoltctl: takes no arguments, reports on stdout.
int DoctorCommand(const Globals& globals, const std::vector<std::string>& args);

}  // namespace zolt::ctl
