/*
 * SPDX-License-Identifier: MIT
 *
 * The cost of one call into libzolt from C, the yardstick for the language
 * bindings' own overhead (bindings/bench.sh): ZOLT_LineReset on a null
 * handle, which the library refuses (ZOLT_INVALID_HANDLE) without touching a
 * driver, in a loop.
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <zolt.h>

static double Seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    const long calls = argc > 1 ? atol(argv[1]) : 2000000;
    if (ZOLT_LineReset(NULL) != ZOLT_INVALID_HANDLE) {
        fprintf(stderr, "ZOLT_LineReset(NULL) did not give ZOLT_INVALID_HANDLE\n");
        return 1;
    }
    const double started = Seconds();
    for (long i = 0; i < calls; ++i)
        ZOLT_LineReset(NULL);
    const double elapsed = Seconds() - started;
    printf("C direct      %8.1f ns a call (%ld calls)\n", elapsed / (double)calls * 1e9, calls);
    return 0;
}
