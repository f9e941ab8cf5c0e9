/*
 * SPDX-License-Identifier: MIT
 *
 * End-to-end checks of libzolt.so on the kernel's ftdi_sio driver, run inside
 * the test guest against zolt-board on the far side of QEMU's emulated FTDI
 * chip. Only the library's public functions drive the board; the kernel's
 * view (sysfs, serial ioctls) and QEMU's trace of what the driver set on the
 * chip (through host-request) are what the checks look at.
 *
 *   zolt-kernel-test session PORT_DIR     scan, open, every command, close
 *   zolt-kernel-test unplug                a board unplugged in mid-exchange
 *   zolt-kernel-test hold TTY              holds a tty open until killed
 *   zolt-kernel-test try-open              scans, opens board 0: exits with the result
 *   zolt-kernel-test positions SOCKET...   the boards stand at positions in this order
 *   zolt-kernel-test replug PLUG SOCKET N  the open board, at the USB socket, pulled out
 *                                          and plugged back N times (QEMU device "board",
 *                                          through the script PLUG, ftdi-plug)
 *
 * PORT_DIR is the usb-serial port's sysfs directory (its latency_timer).
 * Prints one line per check, "ok" or "FAILED"; exits 1 when any failed.
 */
#include <dirent.h>
#include <fcntl.h>
#include <libgen.h>
#include <limits.h>
#include <linux/serial.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zolt.h>

#include "guest_checks.h"
#include "held_descriptors.h"

/* The latency timer that ftdi_sio reports for the port: 1 in low-latency mode. */
static int LatencyTimer(const char* port_dir) {
    char path[512];
    snprintf(path, sizeof path, "%s/latency_timer", port_dir);
    FILE* file = fopen(path, "r");
    if (file == NULL) return -1;
    int value = -1;
    if (fscanf(file, "%d", &value) != 1) value = -1;
    fclose(file);
    return value;
}

/* Sets or clears the port's low-latency flag from outside the library. */
static int SetPortLowLatency(const char* tty, int on) {
    const int fd = open(tty, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 0;
    struct serial_struct settings;
    int done = ioctl(fd, TIOCGSERIAL, &settings) == 0;
    if (done) {
        if (on)
            settings.flags |= ASYNC_LOW_LATENCY;
        else
            settings.flags &= ~ASYNC_LOW_LATENCY;
        done = ioctl(fd, TIOCSSERIAL, &settings) == 0;
    }
    close(fd);
    return done;
}

/* QEMU's trace so far, from the host; the caller frees it. */
static char* HostTrace(void) {
    FILE* pipe = popen("host-request trace", "r");
    if (pipe == NULL) return NULL;
    size_t size = 0;
    char* text = NULL;
    FILE* out = open_memstream(&text, &size);
    char line[512];
    while (fgets(line, sizeof line, pipe) != NULL)
        fputs(line, out);
    pclose(pipe);
    fclose(out);
    return text;
}

/* The chip's modem-control outputs after every request in the trace: FTDI's
 * request 1 carries a mask of the lines it sets in its high byte and their
 * levels in its low byte (bit 0 DTR, bit 1 RTS). */
static void ModemLines(const char* trace, int* dtr, int* rts) {
    for (const char* at = trace; (at = strstr(at, "got control 0x4001, value 0x")) != NULL;) {
        at += strlen("got control 0x4001, value 0x");
        const unsigned long value = strtoul(at, NULL, 16);
        if (value & 0x100) *dtr = (int)(value & 1);
        if (value & 0x200) *rts = (int)((value >> 1) & 1);
    }
}

/* Whether the last line of the trace holding key ends with tail. */
static int LastTraceLineEndsWith(const char* trace, const char* key, const char* tail) {
    const char* last = NULL;
    for (const char* at = trace; (at = strstr(at, key)) != NULL; at += strlen(key))
        last = at;
    if (last == NULL) return 0;
    const char* end = strchr(last, '\n');
    const size_t length = end != NULL ? (size_t)(end - last) : strlen(last);
    const size_t tail_length = strlen(tail);
    return length >= tail_length && strncmp(last + length - tail_length, tail, tail_length) == 0;
}

static int Session(const char* port_dir) {
    const char* tty = "/dev/ttyUSB0";
    uint32_t count = 99;
    Check(ZOLT_ScanInterface(&count) == ZOLT_OK && count == 1, "scan counts the one board");

    /* A descriptor of our own keeps the tty open across the library's close,
     * so that the kernel's hang-up on the last close (HUPCL) cannot drop DTR
     * and RTS in the library's stead. Opened before the library's open: the
     * exclusive hold keeps later opens out. */
    const int keeper = open(tty, O_RDWR | O_NOCTTY | O_NONBLOCK);
    Check(keeper >= 0, "the tty opens");
    const int latency_before = LatencyTimer(port_dir);
    Check(latency_before != 1, "low-latency mode is off before the open");
    InterfaceHandle board = NULL;
    Check(ZOLT_OpenInterface(0, &board) == ZOLT_OK && board != NULL, "open");
    Check(LatencyTimer(port_dir) == 1, "low-latency mode is on while the board is open");

    /* Another process cannot open the board meanwhile (a forked copy would
     * find the board open in its copy of the library's table: a fresh one). */
    const pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", "zolt-kernel-test", "try-open", (char*)NULL);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Check(WIFEXITED(status) && WEXITSTATUS(status) == ZOLT_DEVICE_ERROR,
          "a second process's open fails: the board is held exclusively");

    Check(ZOLT_LineReset(board) == ZOLT_OK, "line reset");
    Check(ZOLT_Standby(board, ZOLT_UNIT_1) == ZOLT_STATUS_11, "standby");
    uint8_t reply[64] = {0};
    Check(ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply) == ZOLT_STATUS_11 &&
              reply[0] == 0x11 && reply[1] == 0x01 && reply[2] == 0x02,
          "get-data: status 11, data 01 02");
    memset(reply, 0, sizeof reply);
    Check(ZOLT_GetAllData(board, ZOLT_UNIT_0, reply, sizeof reply) == ZOLT_STATUS_44 &&
              reply[0] == 0x44 && reply[1] == 0x0A && reply[2] == 0x0B && reply[3] == 0x0C,
          "get-all-data: status 44, data 0a 0b 0c");
    const uint8_t record[] = {2, 0x10, 0x20, 2 ^ 0x10 ^ 0x20};
    Check(ZOLT_PutData(board, ZOLT_UNIT_1, record) == ZOLT_STATUS_11, "put-data");

    char* trace = HostTrace();
    Check(trace != NULL && strstr(trace, "usb_serial_set_baud") != NULL, "QEMU's trace comes");
    if (trace != NULL) {
        Check(LastTraceLineEndsWith(trace, "usb_serial_set_baud", "baud rate 4800"),
              "the driver set 4800 baud on the chip");
        Check(LastTraceLineEndsWith(trace, "usb_serial_set_data",
                                    "parity E, data bits 8, stop bits 1"),
              "the driver set 8 data bits, even parity, 1 stop bit on the chip");
        int dtr = -1, rts = -1;
        ModemLines(trace, &dtr, &rts);
        Check(dtr == 1 && rts == 1, "DTR and RTS are on while the board is open");
        free(trace);
    }

    Check(ZOLT_CloseInterface(board) == ZOLT_OK, "close");
    Check(LatencyTimer(port_dir) == latency_before,
          "the latency timer is back as before after the close");
    trace = HostTrace();
    if (trace != NULL) {
        int dtr = -1, rts = -1;
        ModemLines(trace, &dtr, &rts);
        Check(dtr == 0 && rts == 0, "the close drops DTR and RTS");
        free(trace);
    }
    close(keeper);

    /* A port that was in low-latency mode before stays so. */
    Check(SetPortLowLatency(tty, 1), "low-latency mode set from outside");
    Check(ZOLT_ScanInterface(&count) == ZOLT_OK && ZOLT_OpenInterface(0, &board) == ZOLT_OK &&
              ZOLT_CloseInterface(board) == ZOLT_OK,
          "open and close again");
    Check(LatencyTimer(port_dir) == 1, "a port that had low-latency mode keeps it after a close");
    SetPortLowLatency(tty, 0);
    return failures == 0 ? 0 : 1;
}

static int Unplug(void) {
    uint32_t count = 0;
    InterfaceHandle board = NULL;
    Check(ZOLT_ScanInterface(&count) == ZOLT_OK && count == 1 &&
              ZOLT_OpenInterface(0, &board) == ZOLT_OK,
          "open before the unplug");
    if (board == NULL) return 1;
    /* The unplug comes from the host while commands run back to back. */
    const pid_t child = fork();
    if (child == 0) {
        usleep(300 * 1000);
        execlp("host-request", "host-request", "monitor", "device_del", "board", (char*)NULL);
        _exit(127);
    }
    ResultCode result = ZOLT_STATUS_11;
    double call_ms = 0;
    const double started = NowMs();
    int exchanges = 0;
    while (result == ZOLT_STATUS_11 && NowMs() - started < 10000) {
        uint8_t reply[64];
        const double call_started = NowMs();
        result = ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply);
        call_ms = NowMs() - call_started;
        ++exchanges;
    }
    waitpid(child, NULL, 0);
    printf("       %d exchanges, then %u after %.0f ms of the last call\n", exchanges,
           (unsigned)result, call_ms);
    Check(result == ZOLT_COMM_ERROR, "the exchange cut by the unplug fails with ZOLT_COMM_ERROR");
    /* Three attempts with 500 ms reads would take 1.5 s and more: the driver
     * reports the gone line at once. */
    Check(call_ms < 1000, "and within 1 s");
    Check(ZOLT_CloseInterface(board) == ZOLT_OK, "close after the unplug");
    Check(ZOLT_ScanInterface(&count) == ZOLT_OK && count == 0, "a new scan counts 0 boards");
    return failures == 0 ? 0 : 1;
}

/* Each board, opened by its position, is the one on the expected socket. */
static int Positions(int count, char** sockets) {
    uint32_t boards = 0;
    Check(ZOLT_ScanInterface(&boards) == ZOLT_OK && boards == (uint32_t)count,
          "scan counts every board");
    for (int i = 0; i < count; ++i) {
        InterfaceHandle board = NULL;
        char socket[64] = "";
        if (ZOLT_OpenInterface((uint32_t)i, &board) == ZOLT_OK) {
            char device[PATH_MAX];
            UsbDeviceOfHeldTty(device, sizeof device);
            snprintf(socket, sizeof socket, "%s", device[0] != '\0' ? basename(device) : "");
            ZOLT_CloseInterface(board);
        }
        char what[160];
        snprintf(what, sizeof what, "position %d is the board on %s (found: %s)", i, sockets[i],
                 socket[0] != '\0' ? socket : "none");
        Check(strcmp(socket, sockets[i]) == 0, what);
    }
    return failures == 0 ? 0 : 1;
}

/* Runs the plug script (ftdi-plug) with these arguments; true when it succeeded. */
static int Plug(const char* script, const char* arguments, const char* socket) {
    char command[512];
    snprintf(command, sizeof command, "sh %s %s %s", script, arguments, socket);
    return system(command) == 0;
}

/* The board pulled out and plugged back into the same socket, again and
 * again while the program holds its handle: the stale handle fails, and
 * close, scan and open reach the board again, with no descriptor left. */
static int Replug(const char* script, const char* socket, int cycles) {
    uint32_t count = 0;
    InterfaceHandle board = NULL;
    Check(ZOLT_ScanInterface(&count) == ZOLT_OK && count == 1 &&
              ZOLT_OpenInterface(0, &board) == ZOLT_OK,
          "open before the replugs");
    if (board == NULL) return 1;
    const int descriptors = OpenDescriptors();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        printf("       cycle %d\n", cycle + 1);
        Check(Plug(script, "unplug board", socket), "device_del of the chip");
        uint8_t reply[16];
        Check(ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply) == ZOLT_COMM_ERROR,
              "the stale handle gives ZOLT_COMM_ERROR");
        Check(Plug(script, "plug board board", socket), "device_add of the chip on the same port");
        const double started = NowMs();
        Check(ZOLT_Standby(board, ZOLT_UNIT_0) == ZOLT_COMM_ERROR,
              "the stale handle still fails with the board back, and does not reach it");
        const double close_started = NowMs();
        Check(ZOLT_CloseInterface(board) == ZOLT_OK, "close of the stale handle");
        const double close_ms = NowMs() - close_started;
        board = NULL;
        Check(ZOLT_ScanInterface(&count) == ZOLT_OK && count == 1, "scan finds the board");
        Check(ZOLT_OpenInterface(0, &board) == ZOLT_OK, "open reaches it");
        Check(ZOLT_Standby(board, ZOLT_UNIT_0) == ZOLT_STATUS_11, "and it answers");
        printf("       close %.1f ms; stale call to answer %.0f ms\n", close_ms, NowMs() - started);
        Check(OpenDescriptors() == descriptors, "the process holds the same descriptors");
    }
    Check(ZOLT_CloseInterface(board) == ZOLT_OK, "close");
    return failures == 0 ? 0 : 1;
}

/* Scans and opens board 0; the exit status is the result. */
static int TryOpen(void) {
    uint32_t count = 0;
    InterfaceHandle board = NULL;
    if (ZOLT_ScanInterface(&count) != ZOLT_OK) return 100;
    return (int)ZOLT_OpenInterface(0, &board);
}

static int Hold(const char* tty) {
    const int fd = open(tty, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 1;
    printf("holding %s as process %d\n", tty, (int)getpid());
    fflush(stdout);
    for (;;)
        pause();
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "session") == 0) return Session(argv[2]);
    if (argc == 2 && strcmp(argv[1], "unplug") == 0) return Unplug();
    if (argc == 2 && strcmp(argv[1], "try-open") == 0) return TryOpen();
    if (argc == 3 && strcmp(argv[1], "hold") == 0) return Hold(argv[2]);
    if (argc >= 3 && strcmp(argv[1], "positions") == 0) return Positions(argc - 2, argv + 2);
    if (argc == 5 && strcmp(argv[1], "replug") == 0) return Replug(argv[2], argv[3], atoi(argv[4]));
    fprintf(stderr,
            "usage: zolt-kernel-test session PORT_DIR | unplug | hold TTY | try-open |\n"
            "       positions SOCKET... | replug PLUG_SCRIPT SOCKET CYCLES\n");
    return 2;
}
