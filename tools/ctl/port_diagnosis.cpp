// SPDX-License-Identifier: MIT
#include "port_diagnosis.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace zolt::ctl {

namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A process as "name (pid N)".
std::string Process(const std::string& pid) {
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return Trimmed(name) + " (pid " + pid + ")";
}

// The processes holding a lock on the device file, from /proc/locks, whose
// lines read "N: FLOCK ADVISORY WRITE PID MAJOR:MINOR:INODE START END" with
// the file system's device numbers in hex.
std::string LockHolders(const struct stat& device) {
    std::ifstream locks("/proc/locks");
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device.st_dev),
                  minor(device.st_dev), static_cast<unsigned long long>(device.st_ino));
    std::string holders;
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string id, kind, mode, access, pid, file;
        fields >> id >> kind >> mode >> access >> pid >> file;
        if (kind != "FLOCK" || file != wanted) continue;
        if (!holders.empty()) holders += ", ";
        holders += Process(pid);
    }
    return holders;
}

// The programs other than this one with the device open, as "name (pid N)".
std::string Holders(const struct stat& device) {
    std::string holders = LockHolders(device);
    if (!holders.empty()) return holders;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return holders;
    const std::string self = std::to_string(getpid());
    while (const dirent* process = readdir(proc)) {
        const std::string pid = process->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        const std::string fd_dir = "/proc/" + pid + "/fd";
        DIR* fds = opendir(fd_dir.c_str());
        if (fds == nullptr) continue;  // another user's process, or gone
        bool holds = false;
        while (const dirent* fd = readdir(fds)) {
            struct stat target {};
            if (stat((fd_dir + "/" + fd->d_name).c_str(), &target) == 0 &&
                S_ISCHR(target.st_mode) && target.st_rdev == device.st_rdev) {
                holds = true;
                break;
            }
        }
        closedir(fds);
        if (!holds) continue;
        if (!holders.empty()) holders += ", ";
        holders += Process(pid);
    }
    closedir(proc);
    return holders;
}

std::string Held(const std::string& path, const struct stat& device) {
    const std::string holders = Holders(device);
    return path + ": another program holds it" +
           (holders.empty() ? std::string(" (not one of yours)") : ": " + holders) +
           "; stop it and try again";
}

std::string GroupName(gid_t gid) {
    const group* entry = getgrgid(gid);
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

}  // namespace

std::string CheckPortPath(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return path + ": no such file or device";
        return path + ": " + std::strerror(errno);
    }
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
    stat(path.c_str(), &info);
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES) {
            const std::string group = GroupName(info.st_gid);
            return path + ": permission denied: it belongs to the group " + group +
                   "; add yourself to it (sudo usermod -aG " + group + " $USER) and log in again";
        }
        if (errno == EBUSY) return Held(path, info);
        if (errno == ENXIO || errno == ENODEV) return path + ": the device is gone";
        return path + ": " + std::strerror(errno);
    }
    std::string reason;
    if (!isatty(fd)) {
        reason = path + ": not a serial device (no terminal line behind it)";
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        reason = Held(path, info);
    }
    close(fd);
    return reason;
}

}  // namespace zolt::ctl
