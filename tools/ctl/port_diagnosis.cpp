// SPDX-License-Identifier: MIT
#include "port_diagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "port_holders.h"

namespace zolt::ctl {

namespace {

// Builds "PATH: another program holds it: NAME (pid N), NAME (pid N); stop it and try again", with
// the holders from /proc.
std::string Held(const std::string& path) {
    const PortHolders holders = FindPortHolders(path);
    std::string named;
    for (const PortHolder& holder : holders.found) {
        named += (named.empty() ? ": " : ", ") + holder.name + " (pid " +
                 std::to_string(holder.pid) + ")";
    }
    // Unnamed, it is another user's, or it let go while we looked.
    if (named.empty() && holders.unseen > 0) named = " (not one of yours)";
    return path + ": another program holds it" + named + "; stop it and try again";
}

std::string GroupName(gid_t gid) {
    const group* entry = getgrgid(gid);
    // Falls back to the numeric gid when the group database has no entry for it.
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

}  // namespace

std::string CheckPortPath(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a /dev/serial/by-id link is judged by the device it points
    // to.
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return path + ": no such file or device";
        return path + ": " + std::strerror(errno);
    }
    // The directory case is tested first so it gets its own message rather than the generic one.
    if (S_ISDIR(info.st_mode)) return path + ": is a directory, not a serial device";
    if (!S_ISCHR(info.st_mode)) {
        return path +
               ": not a serial device (a serial line is a character device, such as "
               "/dev/ttyUSB0 or the /dev/pts/N of zolt-board)";
    }
    return "";
}

std::string DiagnoseOpen(const std::string& path) {
    std::string problem = CheckPortPath(path);
    if (!problem.empty()) return problem;
    struct stat info {};
    // A second stat to learn the node's group, which the permission message names.
    stat(path.c_str(), &info);
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps open
    // from waiting on a modem line.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES) {
            const std::string group = GroupName(info.st_gid);
            return path + ": permission denied: it belongs to the group " + group +
                   "; add yourself to it (sudo usermod -aG " + group + " $USER) and log in again";
        }
        if (errno == EBUSY) return Held(path);
        // Both codes mean the node exists but nothing answers behind it, as when a USB adapter has
        // been unplugged.
        if (errno == ENXIO || errno == ENODEV) return path + ": the device is gone";
        return path + ": " + std::strerror(errno);
    }
    std::string reason;
    // isatty tells a terminal line apart from other character devices such as /dev/null.
    if (!isatty(fd)) {
        reason = path + ": not a serial device (no terminal line behind it)";
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        reason = Held(path);
    }
    close(fd);
    // Empty when the device opened, is a terminal and could be locked.
    return reason;
}

}  // namespace zolt::ctl
