/*
 * SPDX-License-Identifier: MIT
 *
 * End-to-end checks of libzolt.so against zolt-board in USB mode, run inside
 * the test guest: the kernel's vhci_hcd and ftdi_sio drive the emulated
 * bridge, and only the library's public functions drive the board.
 *
 *   zolt-usb-test session            scan one board, every command, close
 *   zolt-usb-test get-data RESULT    GetData on unit 0 of board 0 gives RESULT
 *   zolt-usb-test unplug             commands until the board is unplugged
 *   zolt-usb-test drive INDEX N      N GetData on board INDEX; prints the status
 *   zolt-usb-test replug BOARD SERIAL N
 *                                    the board (the zolt-board program BOARD, started
 *                                    here with --usb --usb-serial SERIAL) held open,
 *                                    stopped and started again N times
 *
 * Prints one line per check, "ok" or "FAILED"; exits 1 when any failed.
 */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zolt.h>

#include "guest_checks.h"
#include "held_descriptors.h"

static InterfaceHandle OpenBoard(uint32_t index, uint32_t expected_count) {
    uint32_t count = 99;
    InterfaceHandle board = NULL;
    const ResultCode scan = ZOLT_ScanInterface(&count);
    char what[96];
    snprintf(what, sizeof what, "scan counts %u board(s)", expected_count);
    Check(scan == ZOLT_OK && count == expected_count, what);
    Check(ZOLT_OpenInterface(index, &board) == ZOLT_OK && board != NULL, "open");
    return board;
}

/* The board's script (as the stage starts it): standby 22 / 33, all data
 * 44 01 02 on unit 0, data ee a0 a1 a2 on unit 1, put-data ff on unit 0. */
static int Session(void) {
    InterfaceHandle board = OpenBoard(0, 1);
    uint8_t reply[64] = {0};
    Check(ZOLT_LineReset(board) == ZOLT_OK, "line reset");
    Check(ZOLT_Standby(board, ZOLT_UNIT_0) == ZOLT_STATUS_22, "standby unit 0: status 22");
    Check(ZOLT_Standby(board, ZOLT_UNIT_1) == ZOLT_STATUS_33, "standby unit 1: status 33");
    Check(ZOLT_GetAllData(board, ZOLT_UNIT_0, reply, sizeof reply) == ZOLT_STATUS_44 &&
              reply[0] == 0x44 && reply[1] == 0x01 && reply[2] == 0x02,
          "get-all-data: status 44, data 01 02");
    Check(ZOLT_GetData(board, ZOLT_UNIT_1, reply, sizeof reply) == ZOLT_STATUS_EE &&
              reply[1] == 0xA0 && reply[2] == 0xA1 && reply[3] == 0xA2,
          "get-data: status ee, data a0 a1 a2");
    const uint8_t record[] = {2, 0x10, 0x20, 2 ^ 0x10 ^ 0x20};
    Check(ZOLT_PutData(board, ZOLT_UNIT_0, record) == ZOLT_STATUS_FF, "put-data: status ff");
    Check(ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply) == ZOLT_STATUS_11 &&
              reply[1] == 0x10 && reply[2] == 0x20,
          "get-data gives the record put");
    Check(ZOLT_Standby(board, 2) == ZOLT_INVALID_PARAMETER, "a bad unit");
    Check(ZOLT_CloseInterface(board) == ZOLT_OK, "close");
    Check(ZOLT_CloseInterface(board) == ZOLT_INVALID_HANDLE, "a second close");
    return failures != 0;
}

static int GetData(int expected) {
    InterfaceHandle board = OpenBoard(0, 1);
    uint8_t reply[64];
    const ResultCode result = ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply);
    char what[96];
    snprintf(what, sizeof what, "get-data gives %d (got %d)", expected, (int)result);
    Check((int)result == expected, what);
    Check(ZOLT_CloseInterface(board) == ZOLT_OK, "close");
    return failures != 0;
}

/* The board leaves the bus as a scripted frame arrives. */
static int Unplug(void) {
    InterfaceHandle board = OpenBoard(0, 1);
    uint8_t reply[64];
    ResultCode result = ZOLT_STATUS_11;
    int before = 0;
    double took = 0;
    for (int i = 0; i < 10 && result == ZOLT_STATUS_11; ++i) {
        const double start = NowMs();
        result = ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply);
        took = NowMs() - start;
        if (result == ZOLT_STATUS_11) ++before;
    }
    Check(before > 0, "commands work before the unplug");
    Check(result == ZOLT_COMM_ERROR, "the exchange cut by the unplug fails with ZOLT_COMM_ERROR");
    printf("       (it took %.0f ms)\n", took);
    Check(took < 5000, "and fails within 5 s");
    Check(ZOLT_CloseInterface(board) == ZOLT_OK, "close after the unplug");
    uint32_t count = 99;
    for (int i = 0; i < 50; ++i) {
        if (ZOLT_ScanInterface(&count) == ZOLT_OK && count == 0) break;
        usleep(100 * 1000);
    }
    Check(count == 0, "a new scan counts 0 boards");
    return failures != 0;
}

static int Drive(uint32_t index, int exchanges) {
    uint32_t count = 0;
    InterfaceHandle board = NULL;
    if (ZOLT_ScanInterface(&count) != ZOLT_OK || ZOLT_OpenInterface(index, &board) != ZOLT_OK) {
        Check(0, "scan and open");
        return 1;
    }
    uint8_t reply[64];
    const ResultCode first = ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply);
    int same = 1;
    for (int i = 1; i < exchanges; ++i)
        same &= ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply) == first;
    Check(first >= ZOLT_STATUS_11 && same, "every exchange answered with the board's status");
    Check(ZOLT_CloseInterface(board) == ZOLT_OK, "close");
    printf("status %d\n", (int)first);
    return failures != 0;
}

/* A zolt-board --usb started here, with a lifeline: it stops when this
 * program ends, however it ends. */
struct UsbBoard {
    pid_t pid;
    int lifeline; /* the write end */
};

/* A pipe whose ends close on exec: the board gets only the ends it is given. */
static int PipeClosedOnExec(int ends[2]) {
    if (pipe(ends) != 0) return -1;
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return 0;
}

/* Starts the board and waits until it names its tty, which it does once the
 * tty is there for a scan to count. */
static struct UsbBoard StartUsbBoard(const char* program, const char* serial) {
    struct UsbBoard board = {-1, -1};
    int ready[2];
    int lifeline[2];
    if (PipeClosedOnExec(ready) != 0) return board;
    if (PipeClosedOnExec(lifeline) != 0) {
        close(ready[0]);
        close(ready[1]);
        return board;
    }
    char log[128];
    snprintf(log, sizeof log, "/tmp/replug-%s.log", serial);
    board.pid = fork();
    if (board.pid == 0) {
        /* Above the numbers given to zolt-board first, so that no dup2 clobbers one. */
        const int ready_fd = fcntl(ready[1], F_DUPFD_CLOEXEC, 10);
        const int lifeline_fd = fcntl(lifeline[0], F_DUPFD_CLOEXEC, 10);
        const int out = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (ready_fd < 0 || lifeline_fd < 0 || out < 0 || in < 0 || dup2(in, 0) < 0 ||
            dup2(out, 1) < 0 || dup2(out, 2) < 0 || dup2(ready_fd, 3) < 0 ||
            dup2(lifeline_fd, 4) < 0) {
            _exit(127);
        }
        execl(program, program, "--usb", "--usb-serial", serial, "--ready-fd", "3", "--lifeline-fd",
              "4", (char*)NULL);
        _exit(127);
    }
    close(ready[1]);
    close(lifeline[0]);
    board.lifeline = lifeline[1];
    char tty[128] = "";
    struct pollfd watch = {ready[0], POLLIN, 0};
    const ssize_t n =
        board.pid > 0 && poll(&watch, 1, 15000) == 1 ? read(ready[0], tty, sizeof tty - 1) : -1;
    close(ready[0]);
    if (n <= 1 || strncmp(tty, "/dev/", 5) != 0) {
        if (board.pid > 0) kill(board.pid, SIGKILL);
        if (board.pid > 0) waitpid(board.pid, NULL, 0);
        close(board.lifeline);
        board.pid = -1;
        board.lifeline = -1;
    }
    return board;
}

/* SIGTERM unplugs the device; true when the board then stopped cleanly. */
static int StopUsbBoard(struct UsbBoard* board) {
    if (board->pid <= 0) return 0;
    kill(board->pid, SIGTERM);
    int status = 0;
    const int reaped = waitpid(board->pid, &status, 0) == board->pid;
    close(board->lifeline);
    board->pid = -1;
    board->lifeline = -1;
    return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* The USB serial number of the board whose tty this process holds open;
 * empty when it holds none. */
static void SerialOfHeldTty(char* serial, size_t size) {
    serial[0] = '\0';
    char device[PATH_MAX];
    UsbDeviceOfHeldTty(device, sizeof device);
    if (device[0] == '\0') return;
    char path[PATH_MAX + sizeof "/serial"];
    snprintf(path, sizeof path, "%s/serial", device);
    FILE* file = fopen(path, "r");
    if (file == NULL) return;
    if (fgets(serial, (int)size, file) == NULL) serial[0] = '\0';
    serial[strcspn(serial, "\n")] = '\0';
    fclose(file);
}

/* The board unplugged (zolt-board stopped) and plugged in again (started with
 * the same serial number) while this program holds it open: the stale handle
 * fails, also with the board back, and close, scan and open reach the board
 * again, with no descriptor left. */
static int Replug(const char* program, const char* serial, int cycles) {
    const double started = NowMs();
    struct UsbBoard board = StartUsbBoard(program, serial);
    Check(board.pid > 0, "zolt-board --usb started");
    if (board.pid <= 0) return 1;
    InterfaceHandle handle = OpenBoard(0, 1);
    uint8_t reply[16];
    Check(ZOLT_GetData(handle, ZOLT_UNIT_0, reply, sizeof reply) == ZOLT_STATUS_11, "it answers");
    const int descriptors = OpenDescriptors();
    for (int cycle = 0; cycle < cycles && handle != NULL; ++cycle) {
        printf("       cycle %d\n", cycle + 1);
        Check(StopUsbBoard(&board), "zolt-board stopped: the device is unplugged");
        Check(ZOLT_GetData(handle, ZOLT_UNIT_0, reply, sizeof reply) == ZOLT_COMM_ERROR,
              "the stale handle gives ZOLT_COMM_ERROR");
        board = StartUsbBoard(program, serial);
        Check(board.pid > 0, "zolt-board started again with the same serial number");
        Check(ZOLT_Standby(handle, ZOLT_UNIT_0) == ZOLT_COMM_ERROR,
              "the stale handle still fails with the board back, and does not reach it");
        const double close_started = NowMs();
        Check(ZOLT_CloseInterface(handle) == ZOLT_OK, "close of the stale handle");
        const double close_ms = NowMs() - close_started;
        handle = OpenBoard(0, 1);
        Check(ZOLT_GetData(handle, ZOLT_UNIT_0, reply, sizeof reply) == ZOLT_STATUS_11,
              "and it answers");
        char held[64];
        SerialOfHeldTty(held, sizeof held);
        char what[160];
        snprintf(what, sizeof what, "the board open carries serial number %s (found: %s)", serial,
                 held);
        Check(strcmp(held, serial) == 0, what);
        printf("       close %.1f ms\n", close_ms);
        Check(OpenDescriptors() == descriptors, "the process holds the same descriptors");
    }
    Check(ZOLT_CloseInterface(handle) == ZOLT_OK, "close");
    Check(StopUsbBoard(&board), "zolt-board stopped");
    printf("       (%d replugs in %.1f s)\n", cycles, (NowMs() - started) / 1000.0);
    return failures != 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "session") == 0) return Session();
    if (argc == 3 && strcmp(argv[1], "get-data") == 0) return GetData(atoi(argv[2]));
    if (argc == 2 && strcmp(argv[1], "unplug") == 0) return Unplug();
    if (argc == 4 && strcmp(argv[1], "drive") == 0)
        return Drive((uint32_t)atoi(argv[2]), atoi(argv[3]));
    if (argc == 5 && strcmp(argv[1], "replug") == 0) return Replug(argv[2], argv[3], atoi(argv[4]));
    fprintf(stderr,
            "usage: zolt-usb-test session | get-data RESULT | unplug | "
            "drive INDEX N | replug BOARD SERIAL N\n");
    return 2;
}
