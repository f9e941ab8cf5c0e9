// SPDX-License-Identifier: MIT
#include "port_holders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace zolt::ctl {

namespace {

namespace fs = std::filesystem;

bool IsPid(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

std::string CommandName(const fs::path& process) {
    std::ifstream comm(process / "comm");
    std::string name;
    std::getline(comm, name);
    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    return name;
}

// The processes with a flock on the device file. The locks file's lines read
// "N: FLOCK ADVISORY WRITE PID MAJOR:MINOR:INODE START END", with the file
// system's device numbers in hex; a waiter's line has "->" before FLOCK, so it
// does not count.
std::vector<pid_t> LockHolders(const fs::path& proc, const struct stat& device) {
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device.st_dev),
                  minor(device.st_dev), static_cast<unsigned long long>(device.st_ino));
    std::ifstream locks(proc / "locks");
    std::vector<pid_t> pids;
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string id, kind, mode, access, pid, file;
        fields >> id >> kind >> mode >> access >> pid >> file;
        if (kind == "FLOCK" && file == wanted && IsPid(pid))
            pids.push_back(static_cast<pid_t>(std::atol(pid.c_str())));
    }
    return pids;
}

// Whether one of the process's descriptors is the device. Each descriptor is
// followed to the file it has open, so a holder that opened the device by
// another name (/dev/serial/by-id/..., or another node of the same numbers)
// counts. False with *readable false when the descriptors cannot be listed.
bool HasOpen(const fs::path& process, const struct stat& device, bool* readable) {
    std::error_code error;
    fs::directory_iterator fds(process / "fd", error);
    *readable = !error;
    for (fs::directory_iterator end; !error && fds != end; fds.increment(error)) {
        struct stat target {};
        if (stat(fds->path().c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
            target.st_rdev == device.st_rdev) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<PortHolder> Processes(const std::string& proc) {
    std::vector<PortHolder> processes;
    const pid_t self = getpid();
    std::error_code error;
    for (fs::directory_iterator it(proc, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!IsPid(name)) continue;
        const auto pid = static_cast<pid_t>(std::atol(name.c_str()));
        if (pid != self) processes.push_back({pid, CommandName(it->path())});
    }
    std::sort(processes.begin(), processes.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return processes;
}

PortHolders FindPortHolders(const std::string& path, const std::string& proc) {
    PortHolders holders;
    struct stat device {};
    if (stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return holders;
    const std::vector<pid_t> locking = LockHolders(proc, device);
    PortHolders openers;  // those with a descriptor on it
    for (const PortHolder& process : Processes(proc)) {
        bool readable = false;
        if (std::find(locking.begin(), locking.end(), process.pid) != locking.end()) {
            holders.found.push_back(process);
        } else if (HasOpen(fs::path(proc) / std::to_string(process.pid), device, &readable)) {
            openers.found.push_back(process);
        } else if (!readable) {
            ++openers.unseen;
        }
    }
    // A flock is what keeps zolt out; others may have the device open without
    // one (zolt-board keeps its pseudo-terminal's far end open), so they are
    // named only when nobody has the lock.
    if (holders.found.empty()) holders = std::move(openers);
    return holders;
}

}  // namespace zolt::ctl
