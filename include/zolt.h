/* SPDX-License-Identifier: MIT */
/*
 * zolt - host library for the Vorlund cash device interface board.
 *
 * The board drives two cash-handling units (bill or coin mechanisms) and sits
 * behind a USB-serial bridge. A host program counts the attached boards, opens
 * one by its position, runs commands on it and closes it again:
 *
 *     uint32_t count = 0;
 *     InterfaceHandle board = NULL;
 *     if (ZOLT_ScanInterface(&count) == ZOLT_OK && count > 0 &&
 *         ZOLT_OpenInterface(0, &board) == ZOLT_OK) {
 *         uint8_t reply[64];
 *         ResultCode r = ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply);
 *         ...
 *         ZOLT_CloseInterface(board);
 *     }
 *
 * Every function returns a ResultCode and writes results only through its
 * pointer arguments. The library prints nothing, reads no configuration and
 * starts no threads; every wait happens on the calling thread and is bounded:
 * a command returns within about 2 s when the board does not answer at all,
 * and within about 25 s whatever a misbehaving board sends.
 *
 * Threads: the library holds no locks. A host may run commands on different
 * boards from different threads at the same time. Scan, open and close change
 * the process-wide table of open boards: call them from one thread at a time,
 * and never while another thread runs a command. Never use one board handle
 * from two threads at once.
 *
 * Replies: the board's reply travels at 4800 baud, 8E1 (11 bits, about 2.29 ms
 * a byte), and a reply's payload must arrive within one 500 ms deadline: a
 * payload (status byte included) longer than 218 bytes cannot, and its
 * command fails with ZOLT_COMM_ERROR. The library does not report how many
 * bytes a reply stored: the host must know the length of each unit's data.
 *
 * Linux: with the kernel's serial driver (the default build), an open board is
 * held exclusively. Opening it from a second process fails with
 * ZOLT_DEVICE_ERROR until the first one closes it (or exits).
 *
 * Positions: a scan lists the driver's devices and a position is the place of
 * a board among them. Which board stands where depends on the build:
 *   - Linux's serial driver (the default build): by the board's place on the
 *     USB tree, the bus, then the port on each hub from the root, every number
 *     compared as a number (USB path 1-2 before 1-10, 1-3.5, behind a hub on
 *     port 3, before 1-4); then the interface of a chip with several; then the
 *     tty's name. Not by tty name, which the kernel hands out in plug order: a
 *     board keeps its position as long as the same boards sit in the same
 *     sockets, across replugs and reboots. Moving a hub moves the boards
 *     behind it. While a process holds boards open, each keeps the index it
 *     was opened at, even once unplugged, until the process closes it; other
 *     boards take the remaining indexes in USB-tree order, so a board that
 *     arrives meanwhile may stand after an open one although its socket comes
 *     first. With no board open (a fresh process) the order is the tree's.
 *   - The D2XX driver (the Windows build, and the Linux build on it): the
 *     driver's own order, which is not tied to the sockets; an unplugged
 *     device leaves its list at once and those after it move down an index.
 *     A host that must tell boards apart there opens them all and identifies
 *     each by its data.
 *
 * Unplug and replug: a command on a board that was unplugged fails with
 * ZOLT_COMM_ERROR, at once, and never reaches another board, also not the
 * same board plugged back (it is a new device). On the D2XX driver a scan
 * after the unplug may also make its handle, and the handles of boards listed
 * after it, ZOLT_INVALID_HANDLE. The way back is the same on every build:
 * close the stale handle (ZOLT_OK: its slot is freed), scan, and open the
 * board again:
 *
 *     if (result == ZOLT_COMM_ERROR || result == ZOLT_INVALID_HANDLE) {
 *         ZOLT_CloseInterface(board);
 *         board = NULL;
 *         if (ZOLT_ScanInterface(&count) == ZOLT_OK) ZOLT_OpenInterface(0, &board);
 *     }
 *
 * (ZOLT_COMM_ERROR also comes from a board that is there but does not answer;
 * reopening it costs little.) On the D2XX driver, when one board of several
 * was unplugged, close every board, scan, and open them all again.
 */
#ifndef ZOLT_H
#define ZOLT_H

#include <stdint.h>

/* The library's version. The shared library's file name carries the same
 * number (libzolt.so.MAJOR.MINOR.PATCH), and its SONAME the major version,
 * which changes only when the interface does. */
#define ZOLT_VERSION_MAJOR 1
#define ZOLT_VERSION_MINOR 0
#define ZOLT_VERSION_PATCH 0

/* ZOLT_CALL is the calling convention of every function: __stdcall on
 * Windows, where 64-bit compilers take it as the one x64 convention, and the
 * platform's C convention elsewhere. A host that declares the functions
 * itself (a foreign-function interface, GetProcAddress or dlsym) uses it too.
 * ZOLT_API marks the exported functions; it is empty for a host, except on
 * Windows, where it imports them from zolt.dll (define ZOLT_STATIC to link
 * the library's objects into a program instead). */
#if defined(_WIN32)
#define ZOLT_CALL __stdcall
/* zolt.dll's exports are the names and ordinals of its .def file, nothing else. */
#if defined(ZOLT_BUILDING_LIBRARY) || defined(ZOLT_STATIC)
#define ZOLT_API
#else
#define ZOLT_API __declspec(dllimport)
#endif
#else
#define ZOLT_CALL
#if defined(ZOLT_BUILDING_LIBRARY)
#define ZOLT_API __attribute__((visibility("default")))
#else
#define ZOLT_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every function. */
typedef uint32_t ResultCode;

enum {
    ZOLT_OK = 0,                /* success (scan, open, close, line reset) */
    ZOLT_INVALID_HANDLE = 1,    /* not an open board of this library, or the driver
                                   reports the handle invalid on close */
    ZOLT_COMM_ERROR = 2,        /* the board did not accept the command, or no valid
                                   reply arrived, after three attempts */
    ZOLT_INVALID_PARAMETER = 3, /* bad unit selector, bad record check byte, null
                                   pointer, or no openable board at that position */
    ZOLT_DEVICE_ERROR = 5,      /* a driver call failed in scan, open or close; or the
                                   board's reply carried an unknown status byte, or
                                   none (an empty reply) */
    ZOLT_STATUS_11 = 6,         /* board status byte 0x11 */
    ZOLT_STATUS_22 = 7,         /* board status byte 0x22 */
    ZOLT_STATUS_33 = 8,         /* board status byte 0x33 */
    ZOLT_STATUS_44 = 9,         /* board status byte 0x44 */
    ZOLT_STATUS_EE = 10,        /* board status byte 0xEE */
    ZOLT_STATUS_FF = 11         /* board status byte 0xFF */
};

/* An open board. It is the driver's own handle of the device; NULL means no board.
 * The library owns it from a successful ZOLT_OpenInterface until ZOLT_CloseInterface. */
typedef void* InterfaceHandle;

/* Which of the board's two units a command addresses. */
typedef uint32_t UnitSelector;

enum { ZOLT_UNIT_0 = 0, ZOLT_UNIT_1 = 1 };

/*
 * Counts the attached boards and writes the number to *count.
 * Must be called before the first ZOLT_OpenInterface: it also fixes how many
 * driver devices later calls look at.
 * Returns ZOLT_OK; ZOLT_DEVICE_ERROR if the driver cannot list its devices
 * (*count is then left as it was); ZOLT_INVALID_PARAMETER if count is NULL.
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_ScanInterface(uint32_t* count);

/*
 * Opens the board at zero-based position index among the boards the last scan
 * counted, in the driver's order (see "Positions" above): the board that scan
 * saw there, or none: with the serial driver, a board unplugged since and
 * another plugged in under its tty name is not opened (ZOLT_DEVICE_ERROR).
 * It configures the board's line (4800 baud, 8E1, no flow
 * control, DTR and RTS on, 500 ms timeouts) and writes its handle to *handle.
 * Through Linux's USB-serial driver it also switches the port's low-latency
 * mode on until the close, where the driver allows it.
 * Boards already open keep their positions: with board 0 open, index 1 still
 * opens the second board, and index 0 is refused.
 * Returns ZOLT_OK; ZOLT_INVALID_PARAMETER when no scan found a device, when no
 * board stands at that position or it is open already, or when handle is NULL;
 * ZOLT_DEVICE_ERROR when the driver fails to list, open or configure the device.
 * On any failure *handle is NULL (when handle itself is not NULL).
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_OpenInterface(uint32_t index, InterfaceHandle* handle);

/*
 * Drops DTR and RTS and closes the board. The handle must not be used afterwards.
 * The handle is not looked up among the open boards: it goes to the driver
 * as it is, and the driver decides. With the kernel's serial driver (Linux)
 * any value that is no open handle of the driver is refused with
 * ZOLT_INVALID_HANDLE; the vendor's D2XX driver may take whatever it is given
 * for its own handle, so pass only handles that ZOLT_OpenInterface gave.
 * Returns ZOLT_OK (also for a valid driver handle that this library did not open);
 * ZOLT_INVALID_HANDLE for NULL (no driver call) and when the driver reports the
 * handle invalid, for example when it was closed already; ZOLT_DEVICE_ERROR on
 * any other driver failure, or when the driver library cannot be loaded.
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_CloseInterface(InterfaceHandle handle);

/*
 * Sends the line reset command. No reply is awaited.
 * Returns ZOLT_OK once the board has accepted the command; ZOLT_INVALID_HANDLE;
 * ZOLT_COMM_ERROR.
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_LineReset(InterfaceHandle handle);

/*
 * Puts a unit into standby.
 * Returns the board's status, ZOLT_STATUS_11 to ZOLT_STATUS_FF, or
 * ZOLT_DEVICE_ERROR for a status byte the library does not know or an empty
 * reply;
 * ZOLT_INVALID_HANDLE; ZOLT_INVALID_PARAMETER for a unit other than 0 or 1;
 * ZOLT_COMM_ERROR. Never ZOLT_OK.
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_Standby(InterfaceHandle handle, UnitSelector unit);

/*
 * Asks a unit for all its data. The reply payload, status byte first, is stored
 * in buffer, at most size bytes of it. How many bytes were stored is not
 * reported; bytes beyond the reply keep what they held. A reply longer than
 * size cannot be read: its surplus is taken for the frame's trailer, so every
 * attempt fails and the result is ZOLT_COMM_ERROR. The buffer is borrowed for
 * the call only; its contents are undefined after a failure.
 * Returns as ZOLT_Standby; ZOLT_INVALID_PARAMETER also for a NULL buffer with
 * a size above 0. An empty reply carries no status byte and gives
 * ZOLT_DEVICE_ERROR. Size 0 (buffer may then be NULL) therefore gives
 * ZOLT_DEVICE_ERROR only when the board's reply is empty; any reply with a
 * status byte is longer than the buffer and normally gives ZOLT_COMM_ERROR
 * after three attempts.
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_GetAllData(InterfaceHandle handle, UnitSelector unit,
                                              uint8_t* buffer, uint32_t size);

/*
 * Asks a unit for its current data; otherwise exactly as ZOLT_GetAllData.
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_GetData(InterfaceHandle handle, UnitSelector unit,
                                           uint8_t* buffer, uint32_t size);

/*
 * Sends a data record to a unit. The record is read only, n + 2 bytes:
 *     record[0]          count n, 0 to 255
 *     record[1..n]       the data bytes
 *     record[1 + n]      check byte: n XOR data[0] XOR ... XOR data[n - 1]
 * Returns as ZOLT_Standby; ZOLT_INVALID_PARAMETER also for a wrong check byte or
 * a NULL record, in which case nothing is sent.
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_PutData(InterfaceHandle handle, UnitSelector unit,
                                           const uint8_t* record);

/* The functions' types, for a host that loads the library at run time
 * (dlopen and dlsym, LoadLibrary and GetProcAddress) rather than linking it. */
typedef ResultCode(ZOLT_CALL* ZOLT_ScanInterfaceFn)(uint32_t* count);
typedef ResultCode(ZOLT_CALL* ZOLT_OpenInterfaceFn)(uint32_t index, InterfaceHandle* handle);
typedef ResultCode(ZOLT_CALL* ZOLT_CloseInterfaceFn)(InterfaceHandle handle);
typedef ResultCode(ZOLT_CALL* ZOLT_LineResetFn)(InterfaceHandle handle);
typedef ResultCode(ZOLT_CALL* ZOLT_StandbyFn)(InterfaceHandle handle, UnitSelector unit);
typedef ResultCode(ZOLT_CALL* ZOLT_GetAllDataFn)(InterfaceHandle handle, UnitSelector unit,
                                                 uint8_t* buffer, uint32_t size);
typedef ResultCode(ZOLT_CALL* ZOLT_GetDataFn)(InterfaceHandle handle, UnitSelector unit,
                                              uint8_t* buffer, uint32_t size);
typedef ResultCode(ZOLT_CALL* ZOLT_PutDataFn)(InterfaceHandle handle, UnitSelector unit,
                                              const uint8_t* record);

#ifdef __cplusplus
}
#endif

#endif /* ZOLT_H */
