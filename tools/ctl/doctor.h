// SPDX-License-Identifier: MIT
//
// zoltctl doctor: a field diagnosis of the boards attached to this system,
// in plain words with the fix for each problem. It finds the boards in the
// library's own listing (zoltctl scan's), reads sysfs, /dev and /proc, and
// changes no setting. It does open each board that looks usable, sends it a
// line reset and closes it again, which puts the line's settings back.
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

// The user who ran sudo, from the values of SUDO_UID and SUDO_GID, with the
// groups the system gives that user; none when either is missing or no number.
std::optional<Identity> SudoUser(const char* sudo_uid, const char* sudo_gid);

// Where the doctor looks; a test points these at replica trees.
struct DoctorSetup {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
    std::string proc = "/proc";
    std::string udev_data = "/run/udev/data";  // udev's database of devices
    // Whose access is judged: the calling process's (through access(), which
    // also honours the ACLs that udev's uaccess tag grants) when unset; the
    // user who ran sudo when the doctor runs under sudo.
    std::optional<Identity> identity;
    // The library that lists the boards and tries the line reset: one with
    // the listing hook (zoltctl's private build). Without it nothing is
    // listed, and library_error says why.
    const ToolsInterface* library = nullptr;
    std::string library_error;
};

// Writes the report to out. Returns 0 when a board was found and answered a
// line reset, 1 otherwise.
int RunDoctor(const DoctorSetup& setup, std::FILE* out);

// The doctor command of zoltctl: takes no arguments, reports on stdout.
int DoctorCommand(const Globals& globals, const std::vector<std::string>& args);

}  // namespace zolt::ctl
