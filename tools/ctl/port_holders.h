// SPDX-License-Identifier: MIT
//
// Which processes hold a serial device: the question behind both a failed
// open in zoltctl and the "in use" line of zoltctl doctor.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zolt::ctl {

struct PortHolder {
    pid_t pid;
    std::string name;  // the process's command name, from its comm file
};

struct PortHolders {
    std::vector<PortHolder> found;  // in the order of their process ids
    // When nobody has a flock: the processes whose descriptors could not be
    // read, those of other users unless this runs as root.
    int unseen = 0;
};

// The processes under proc, other than this one, with their command names,
// in the order of their process ids: the one walk of proc's process entries.
std::vector<PortHolder> Processes(const std::string& proc = "/proc");

// The processes other than this one that hold the device at path (through any
// link to it): those with a flock on it, from proc's locks file, which names
// other users' processes too; when none has, those with a descriptor on it.
// proc is where /proc is; a test points it at a replica tree.
PortHolders FindPortHolders(const std::string& path, const std::string& proc = "/proc");

}  // namespace zolt::ctl
