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
 *
 * Prints one line per check, "ok" or "FAILED"; exits 1 when any failed.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zolt.h>

#include "guest_checks.h"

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

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "session") == 0) return Session();
    if (argc == 3 && strcmp(argv[1], "get-data") == 0) return GetData(atoi(argv[2]));
    if (argc == 2 && strcmp(argv[1], "unplug") == 0) return Unplug();
    if (argc == 4 && strcmp(argv[1], "drive") == 0)
        return Drive((uint32_t)atoi(argv[2]), atoi(argv[3]));
    fprintf(stderr,
            "usage: zolt-usb-test session | get-data RESULT | unplug | "
            "drive INDEX N\n");
    return 2;
}
