/*
 * SPDX-License-Identifier: MIT
 *
 * What a guest test program holds open, from its descriptors: how many, and
 * the USB device of the ttyUSB among them. The replug checks compare the count
 * before and after; the position checks ask which board an open reached.
 */
#ifndef ZOLT_TESTS_KERNEL_HELD_DESCRIPTORS_H
#define ZOLT_TESTS_KERNEL_HELD_DESCRIPTORS_H

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The descriptors this process holds, or -1. */
static inline int OpenDescriptors(void) {
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == NULL) return -1;
    for (struct dirent* entry; (entry = readdir(fds)) != NULL;)
        count += entry->d_name[0] != '.';
    closedir(fds);
    return count;
}

/* The sysfs directory of the USB device (its name is the socket, "1-3.5")
 * whose ttyUSB this process holds open; empty when it holds none. */
static inline void UsbDeviceOfHeldTty(char* device, size_t size) {
    device[0] = '\0';
    DIR* fds = opendir("/proc/self/fd");
    if (fds == NULL) return;
    for (struct dirent* entry; (entry = readdir(fds)) != NULL;) {
        char link[sizeof "/proc/self/fd/" + NAME_MAX];
        char target[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (strncmp(target, "/dev/ttyUSB", 11) != 0) continue;
        /* The tty's device is the usb-serial port; above it the interface,
         * then the USB device. */
        char up[sizeof "/sys/class/tty//device/../.." + PATH_MAX];
        char found[PATH_MAX];
        snprintf(up, sizeof up, "/sys/class/tty/%s/device/../..", target + 5);
        if (realpath(up, found) != NULL) snprintf(device, size, "%s", found);
    }
    closedir(fds);
}

#endif
