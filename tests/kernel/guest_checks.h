/*
 * SPDX-License-Identifier: MIT
 *
 * The checks of the guest test programs: each prints one line, "ok" or
 * "FAILED" and what it checked, and counts the failures for the exit status;
 * and the monotonic clock that their timing checks read.
 */
#ifndef ZOLT_TESTS_KERNEL_GUEST_CHECKS_H
#define ZOLT_TESTS_KERNEL_GUEST_CHECKS_H

#include <stdio.h>
#include <time.h>

static int failures;

static inline void Check(int passed, const char* what) {
    printf("%s %s\n", passed ? "ok    " : "FAILED", what);
    fflush(stdout);
    if (!passed) ++failures;
}

static inline double NowMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

#endif
