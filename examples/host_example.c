/* SPDX-License-Identifier: MIT */
/*
 * A minimal host program: finds the first board, runs every command on it and
 * closes it, printing each result.
 */
#include <stdio.h>
#include <zolt.h>

static const char* ResultName(ResultCode result) {
    /* Codes with no case give "unknown result". */
    switch (result) {
        case ZOLT_OK:
            return "ZOLT_OK";
        case ZOLT_INVALID_HANDLE:
            return "ZOLT_INVALID_HANDLE";
        case ZOLT_COMM_ERROR:
            return "ZOLT_COMM_ERROR";
        case ZOLT_INVALID_PARAMETER:
            return "ZOLT_INVALID_PARAMETER";
        case ZOLT_DEVICE_ERROR:
            return "ZOLT_DEVICE_ERROR";
        case ZOLT_STATUS_11:
            return "ZOLT_STATUS_11";
        case ZOLT_STATUS_22:
            return "ZOLT_STATUS_22";
        case ZOLT_STATUS_33:
            return "ZOLT_STATUS_33";
        case ZOLT_STATUS_44:
            return "ZOLT_STATUS_44";
        case ZOLT_STATUS_EE:
            return "ZOLT_STATUS_EE";
        case ZOLT_STATUS_FF:
            return "ZOLT_STATUS_FF";
        default:
            return "unknown result";
    }
}

static void PrintReply(const char* what, ResultCode result, const uint8_t* reply, uint32_t size) {
    uint32_t i;
    printf("%-12s %s", what, ResultName(result));
    /* Reply bytes are printed only for results that compare at or above ZOLT_STATUS_11. */
    if (result >= ZOLT_STATUS_11) {
        printf(" reply:");
        for (i = 0; i < size; ++i)
            printf(" %02X", reply[i]);
    }
    printf("\n");
}

int main(void) {
    uint32_t count = 0;
    InterfaceHandle board = NULL;
    uint8_t reply[16];
    /* Count n, data 10 20, check byte n ^ 0x10 ^ 0x20. */
    const uint8_t record[] = {0x02, 0x10, 0x20, 0x02 ^ 0x10 ^ 0x20};
    /* count receives the number of boards found. */
    ResultCode result = ZOLT_ScanInterface(&count);

    printf("%-12s %s, %u board(s)\n", "scan", ResultName(result), (unsigned)count);
    /* Finding no board is not treated as a failure, so the program exits with 0. */
    if (result != ZOLT_OK || count == 0) {
        printf("no board found\n");
        return 0;
    }
    result = ZOLT_OpenInterface(0, &board);
    printf("%-12s %s\n", "open", ResultName(result));
    /* A board that cannot be opened ends the program with 1. */
    if (result != ZOLT_OK) return 1;

    printf("%-12s %s\n", "line reset", ResultName(ZOLT_LineReset(board)));
    printf("%-12s %s\n", "standby", ResultName(ZOLT_Standby(board, ZOLT_UNIT_0)));
    /* Both reads ask for 4 bytes, although reply has room for 16. */
    result = ZOLT_GetAllData(board, ZOLT_UNIT_0, reply, 4);
    PrintReply("get all data", result, reply, 4);
    result = ZOLT_GetData(board, ZOLT_UNIT_1, reply, 4);
    PrintReply("get data", result, reply, 4);
    /* The record goes without a length, and its first byte gives the count. Its check byte is 0x02
       ^ 0x10 ^ 0x20 = 0x32. */
    printf("%-12s %s\n", "put data", ResultName(ZOLT_PutData(board, ZOLT_UNIT_1, record)));
    printf("%-12s %s\n", "close", ResultName(ZOLT_CloseInterface(board)));
    /* The program exits with 0 after opening, whatever the commands returned. */
    return 0;
}
