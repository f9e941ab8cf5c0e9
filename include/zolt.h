/* SPDX-License-Identifier: MIT */
/**
 * @file zolt.h
 * @brief zolt: host library for the Vorlund cash device interface board.
 *
 * The board drives two cash-handling units (bill or coin mechanisms) and sits
 * behind a USB-serial bridge at 4800 baud, 8E1. A host program counts the
 * attached boards, opens one by its position, runs commands on it and closes it
 * again:
 *
 * @code{.c}
 * uint32_t count = 0;
 * InterfaceHandle board = NULL;
 * if (ZOLT_ScanInterface(&count) == ZOLT_OK && count > 0 &&
 *     ZOLT_OpenInterface(0, &board) == ZOLT_OK) {
 *     uint8_t reply[64];
 *     ResultCode r = ZOLT_GetData(board, ZOLT_UNIT_0, reply, sizeof reply);
 *     if (r >= ZOLT_STATUS_11) {
 *         // reply[0] is the board's status byte, the unit's data follows
 *     }
 *     ZOLT_CloseInterface(board);
 * }
 * @endcode
 *
 * Every function returns a #ResultCode and writes results only through its
 * pointer arguments. The library prints nothing, reads no configuration or
 * environment and starts no threads.
 *
 * @par Each command, one exchange
 * Every command runs the same road on the calling thread: the handle is checked
 * (nothing touches the line for an unknown one); stale input is cleared from
 * the line (a 20 ms settle, then at most 256 bytes dropped); the unit selector,
 * buffer and record are checked (nothing is written to the board until every
 * argument is good); the command frame goes out and the board's acknowledgement
 * is awaited, at most three times; then, except for ZOLT_LineReset(), the
 * board's reply frame is read and acknowledged, at most three times. Every
 * single read has a 500 ms deadline.
 *
 * @par Timing
 * Every wait happens on the calling thread and is bounded: a command returns
 * within about 2 s when the board does not answer at all (three attempts of
 * 500 ms, about 1.5 s, plus the settle), and within about 25 s whatever a
 * misbehaving board sends. A command on a healthy board takes the 20 ms settle
 * plus the line time of its frames: a 16-byte reply to ZOLT_GetData() returns
 * after about 93 ms.
 *
 * @par Replies and buffers
 * The board's reply travels at 4800 baud, 8E1 (11 bits, about 2.29 ms a byte),
 * and a reply's payload must arrive within one 500 ms deadline: a payload
 * (status byte included) longer than 218 bytes cannot, and its command fails
 * with #ZOLT_COMM_ERROR. The library does not report how many bytes a reply
 * stored: the host must know the length of each unit's data. Buffers are
 * borrowed for the call only; the library allocates nothing per call.
 *
 * @par Threads
 * The library holds no locks. A host may run commands on different boards from
 * different threads at the same time. Scan, open and close change the
 * process-wide table of open boards: call them from one thread at a time, and
 * never while another thread runs a command. Never use one board handle from
 * two threads at once.
 *
 * @par Linux
 * With the kernel's serial driver (the default build), an open board is held
 * exclusively: opening it from a second process fails with #ZOLT_DEVICE_ERROR
 * until the first one closes it (or exits).
 *
 * @par Positions
 * A scan lists the driver's devices, and a position is the place of a board
 * among them. Which board stands where depends on the build:
 * - Linux's serial driver (the default build): by the board's place on the USB
 *   tree, the bus, then the port on each hub from the root, every number
 *   compared as a number (USB path 1-2 before 1-10, and 1-3.5, behind a hub on
 *   port 3, before 1-4); then the interface of a chip with several; then the
 *   tty's name. Not by tty name, which the kernel hands out in plug order: a
 *   board keeps its position as long as the same boards sit in the same
 *   sockets, across replugs and reboots. Moving a hub moves the boards behind
 *   it. While a process holds boards open, each keeps the index it was opened
 *   at, even once unplugged, until the process closes it; other boards take
 *   the remaining indexes in USB-tree order, so a board that arrives meanwhile
 *   may stand after an open one although its socket comes first. With no board
 *   open (a fresh process) the order is the tree's.
 * - The D2XX driver (the Windows build, and the Linux build on it): the
 *   driver's own order, which is not tied to the sockets; an unplugged device
 *   leaves its list at once and those after it move down an index. A host that
 *   must tell boards apart there opens them all and identifies each by its
 *   data.
 *
 * @par Unplug and replug
 * A command on a board that was unplugged fails with #ZOLT_COMM_ERROR, at
 * once, and never reaches another board, also not the same board plugged back
 * (it is a new device). On the D2XX driver a scan after the unplug may also
 * make its handle, and the handles of boards listed after it,
 * #ZOLT_INVALID_HANDLE. The way back is the same on every build: close the
 * stale handle (#ZOLT_OK: its slot is freed), scan, and open the board again:
 * @code{.c}
 * if (result == ZOLT_COMM_ERROR || result == ZOLT_INVALID_HANDLE) {
 *     ZOLT_CloseInterface(board);
 *     board = NULL;
 *     if (ZOLT_ScanInterface(&count) == ZOLT_OK) ZOLT_OpenInterface(0, &board);
 * }
 * @endcode
 * (#ZOLT_COMM_ERROR also comes from a board that is there but does not answer;
 * reopening it costs little.) On the D2XX driver, when one board of several
 * was unplugged, close every board, scan, and open them all again.
 */
#ifndef ZOLT_H
#define ZOLT_H

#include <stdint.h>

/**
 * @name Version
 * The library's version. The shared library's file name carries the same
 * number (libzolt.so.MAJOR.MINOR.PATCH), and its SONAME the major version,
 * which changes only when the interface does.
 * @{
 */
#define ZOLT_VERSION_MAJOR 1 /**< Changes when the interface does. */
#define ZOLT_VERSION_MINOR 0 /**< Changes with additions that keep the interface. */
#define ZOLT_VERSION_PATCH 0 /**< Changes with fixes only. */
/** @} */

/**
 * @def ZOLT_CALL
 * @brief The calling convention of every function.
 *
 * `__stdcall` on Windows, where 64-bit compilers take it as the one x64
 * convention, and the platform's C convention elsewhere. A host that declares
 * the functions itself (a foreign-function interface, GetProcAddress() or
 * dlsym()) uses it too.
 *
 * @def ZOLT_API
 * @brief Marks the exported functions.
 *
 * Empty for a host, except on Windows, where it imports them from zolt.dll
 * (define `ZOLT_STATIC` before including this header to link the library's
 * objects into a program instead). zolt.dll exports the names and ordinals of
 * its .def file and nothing else; libzolt.so exports the eight functions only.
 */
#if defined(_WIN32)
#define ZOLT_CALL __stdcall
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

/**
 * @brief The result of every function: one of the ZOLT_ result values.
 *
 * The value 4 is never returned. The reply-bearing commands (ZOLT_Standby(),
 * ZOLT_GetAllData(), ZOLT_GetData(), ZOLT_PutData()) never return #ZOLT_OK:
 * after a successful exchange their result is the board's status,
 * #ZOLT_STATUS_11 to #ZOLT_STATUS_FF, so `result >= ZOLT_STATUS_11` means the
 * board answered.
 */
typedef uint32_t ResultCode;

/** @brief The values of #ResultCode. */
enum {
    /** Success (scan, open, close, line reset). */
    ZOLT_OK = 0,
    /** Not an open board of this library, or the driver reports the handle
     *  invalid on close. */
    ZOLT_INVALID_HANDLE = 1,
    /** The board did not accept the command, or no valid reply arrived, after
     *  three attempts; also a board that is gone (unplugged). */
    ZOLT_COMM_ERROR = 2,
    /** A bad unit selector, a bad record check byte, a null pointer, or no
     *  openable board at that position. */
    ZOLT_INVALID_PARAMETER = 3,
    /** A driver call failed in scan, open or close; or the board's reply
     *  carried a status byte the library does not know (the reply is then in
     *  the caller's buffer), or none (an empty reply). */
    ZOLT_DEVICE_ERROR = 5,
    ZOLT_STATUS_11 = 6,  /**< The board's status byte 0x11. */
    ZOLT_STATUS_22 = 7,  /**< The board's status byte 0x22. */
    ZOLT_STATUS_33 = 8,  /**< The board's status byte 0x33. */
    ZOLT_STATUS_44 = 9,  /**< The board's status byte 0x44. */
    ZOLT_STATUS_EE = 10, /**< The board's status byte 0xEE. */
    ZOLT_STATUS_FF = 11  /**< The board's status byte 0xFF. */
};

/**
 * @brief An open board.
 *
 * It is the driver's own handle of the device; NULL means no board. The
 * library owns it from a successful ZOLT_OpenInterface() until
 * ZOLT_CloseInterface().
 */
typedef void* InterfaceHandle;

/** @brief Which of the board's two units a command addresses: #ZOLT_UNIT_0 or
 *  #ZOLT_UNIT_1. */
typedef uint32_t UnitSelector;

/** @brief The values of #UnitSelector. */
enum {
    ZOLT_UNIT_0 = 0, /**< The board's first unit. */
    ZOLT_UNIT_1 = 1  /**< The board's second unit. */
};

/**
 * @brief Counts the attached boards.
 *
 * Must be called before the first ZOLT_OpenInterface(): it also fixes how many
 * driver devices later calls look at. Boards this process has open are counted
 * too.
 *
 * @param[out] count  Receives the number of boards.
 * @retval ZOLT_OK                 Counted; `*count` is written.
 * @retval ZOLT_DEVICE_ERROR       The driver cannot list its devices (or its
 *                                 library cannot be loaded); `*count` is left
 *                                 as it was.
 * @retval ZOLT_INVALID_PARAMETER  `count` is NULL.
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_ScanInterface(uint32_t* count);

/**
 * @brief Opens the board at a position among the boards the last scan counted.
 *
 * Positions follow the driver's order (see "Positions" above): the board that
 * scan saw there, or none: with the serial driver, a board unplugged since and
 * another plugged in under its tty name is not opened (#ZOLT_DEVICE_ERROR). The
 * board's line is configured (4800 baud, 8E1, no flow control, DTR and RTS on,
 * 500 ms timeouts). Through Linux's USB-serial driver the port's low-latency
 * mode is also switched on until the close, where the driver allows it.
 *
 * Boards already open keep their positions: with board 0 open, index 1 still
 * opens the second board, and index 0 is refused.
 *
 * @param[in]  index   Zero-based position among the boards.
 * @param[out] handle  Receives the new handle; NULL on any failure (when
 *                     `handle` itself is not NULL).
 * @retval ZOLT_OK                 Opened and configured.
 * @retval ZOLT_INVALID_PARAMETER  No scan found a device; no board stands at
 *                                 that position, or it is open already; or
 *                                 `handle` is NULL.
 * @retval ZOLT_DEVICE_ERROR       The driver failed to list, open or configure
 *                                 the device (on Linux: another process holds
 *                                 it, or the user may not open it).
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_OpenInterface(uint32_t index, InterfaceHandle* handle);

/**
 * @brief Drops DTR and RTS and closes the board.
 *
 * The handle must not be used afterwards. It is not looked up among the open
 * boards: it goes to the driver as it is, and the driver decides. With the
 * kernel's serial driver (Linux) any value that is no open handle of the driver
 * is refused with #ZOLT_INVALID_HANDLE; the vendor's D2XX driver may take
 * whatever it is given for its own handle, so pass only handles that
 * ZOLT_OpenInterface() gave. Closing the handle of a board that was unplugged
 * works and frees its place.
 *
 * @param[in] handle  A handle from ZOLT_OpenInterface().
 * @retval ZOLT_OK              Closed (also for a valid driver handle that this
 *                              library did not open).
 * @retval ZOLT_INVALID_HANDLE  `handle` is NULL (no driver call), or the driver
 *                              reports it invalid, for example when it was
 *                              closed already.
 * @retval ZOLT_DEVICE_ERROR    Any other driver failure, or the driver library
 *                              cannot be loaded.
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_CloseInterface(InterfaceHandle handle);

/**
 * @brief Sends the line reset command; no reply is awaited.
 *
 * @param[in] handle  An open board.
 * @retval ZOLT_OK              The board accepted the command.
 * @retval ZOLT_INVALID_HANDLE  `handle` is not an open board of this library.
 * @retval ZOLT_COMM_ERROR      The board did not accept it after three attempts.
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_LineReset(InterfaceHandle handle);

/**
 * @brief Puts a unit into standby.
 *
 * @param[in] handle  An open board.
 * @param[in] unit    #ZOLT_UNIT_0 or #ZOLT_UNIT_1.
 * @return The board's status, #ZOLT_STATUS_11 to #ZOLT_STATUS_FF; never
 *         #ZOLT_OK. Otherwise:
 * @retval ZOLT_DEVICE_ERROR       The status byte is one the library does not
 *                                 know, or the reply was empty.
 * @retval ZOLT_INVALID_HANDLE     `handle` is not an open board of this library.
 * @retval ZOLT_INVALID_PARAMETER  `unit` is neither 0 nor 1.
 * @retval ZOLT_COMM_ERROR         The board did not accept the command, or no
 *                                 valid reply arrived, after three attempts.
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_Standby(InterfaceHandle handle, UnitSelector unit);

/**
 * @brief Asks a unit for all its data.
 *
 * The reply payload, status byte first, is stored in `buffer`, at most `size`
 * bytes of it. How many bytes were stored is not reported; bytes beyond the
 * reply keep what they held. A reply longer than `size` cannot be read: its
 * surplus is taken for the frame's trailer, so every attempt fails and the
 * result is #ZOLT_COMM_ERROR. After #ZOLT_DEVICE_ERROR for an unknown status
 * byte the buffer holds the board's reply; after any other result that is not
 * a status its contents are undefined.
 *
 * Size 0 (`buffer` may then be NULL) gives #ZOLT_DEVICE_ERROR only when the
 * board's reply is empty; any reply with a status byte is longer than the
 * buffer and normally gives #ZOLT_COMM_ERROR after three attempts.
 *
 * @param[in]  handle  An open board.
 * @param[in]  unit    #ZOLT_UNIT_0 or #ZOLT_UNIT_1.
 * @param[out] buffer  Receives the reply payload; borrowed for the call only.
 * @param[in]  size    The size of `buffer` in bytes.
 * @return As ZOLT_Standby(); also #ZOLT_INVALID_PARAMETER for a NULL `buffer`
 *         with a `size` above 0, and #ZOLT_DEVICE_ERROR for an empty reply,
 *         which carries no status byte.
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_GetAllData(InterfaceHandle handle, UnitSelector unit,
                                              uint8_t* buffer, uint32_t size);

/**
 * @brief Asks a unit for its current data; otherwise exactly as
 *        ZOLT_GetAllData().
 *
 * @param[in]  handle  An open board.
 * @param[in]  unit    #ZOLT_UNIT_0 or #ZOLT_UNIT_1.
 * @param[out] buffer  Receives the reply payload, status byte first; borrowed
 *                     for the call only.
 * @param[in]  size    The size of `buffer` in bytes.
 * @return As ZOLT_GetAllData().
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_GetData(InterfaceHandle handle, UnitSelector unit,
                                           uint8_t* buffer, uint32_t size);

/**
 * @brief Sends a data record to a unit.
 *
 * The record is read only, n + 2 bytes:
 *
 * | Byte           | Holds                                               |
 * |----------------|-----------------------------------------------------|
 * | `record[0]`    | the count n, 0 to 255                               |
 * | `record[1..n]` | the data bytes                                      |
 * | `record[1+n]`  | the check byte: n XOR data[0] XOR ... XOR data[n-1] |
 *
 * @param[in] handle  An open board.
 * @param[in] unit    #ZOLT_UNIT_0 or #ZOLT_UNIT_1.
 * @param[in] record  The record; borrowed for the call only.
 * @return As ZOLT_Standby(); also #ZOLT_INVALID_PARAMETER for a wrong check
 *         byte or a NULL `record`, in which case nothing is sent.
 */
ZOLT_API ResultCode ZOLT_CALL ZOLT_PutData(InterfaceHandle handle, UnitSelector unit,
                                           const uint8_t* record);

/**
 * @name Function types
 * The functions' types, for a host that loads the library at run time
 * (dlopen() and dlsym(), LoadLibrary() and GetProcAddress()) rather than
 * linking it.
 * @{
 */
/** The type of ZOLT_ScanInterface(). */
typedef ResultCode(ZOLT_CALL* ZOLT_ScanInterfaceFn)(uint32_t* count);
/** The type of ZOLT_OpenInterface(). */
typedef ResultCode(ZOLT_CALL* ZOLT_OpenInterfaceFn)(uint32_t index, InterfaceHandle* handle);
/** The type of ZOLT_CloseInterface(). */
typedef ResultCode(ZOLT_CALL* ZOLT_CloseInterfaceFn)(InterfaceHandle handle);
/** The type of ZOLT_LineReset(). */
typedef ResultCode(ZOLT_CALL* ZOLT_LineResetFn)(InterfaceHandle handle);
/** The type of ZOLT_Standby(). */
typedef ResultCode(ZOLT_CALL* ZOLT_StandbyFn)(InterfaceHandle handle, UnitSelector unit);
/** The type of ZOLT_GetAllData(). */
typedef ResultCode(ZOLT_CALL* ZOLT_GetAllDataFn)(InterfaceHandle handle, UnitSelector unit,
                                                 uint8_t* buffer, uint32_t size);
/** The type of ZOLT_GetData(). */
typedef ResultCode(ZOLT_CALL* ZOLT_GetDataFn)(InterfaceHandle handle, UnitSelector unit,
                                              uint8_t* buffer, uint32_t size);
/** The type of ZOLT_PutData(). */
typedef ResultCode(ZOLT_CALL* ZOLT_PutDataFn)(InterfaceHandle handle, UnitSelector unit,
                                              const uint8_t* record);
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* ZOLT_H */
