// SPDX-License-Identifier: MIT
// Types of the zolt package.

/** What every call of the library returns (zolt.h's ResultCode). */
export declare enum Result {
    OK = 0,
    INVALID_HANDLE = 1,
    COMM_ERROR = 2,
    INVALID_PARAMETER = 3,
    DEVICE_ERROR = 5,
    STATUS_11 = 6,
    STATUS_22 = 7,
    STATUS_33 = 8,
    STATUS_44 = 9,
    STATUS_EE = 10,
    STATUS_FF = 11,
}

/** A status: the board's answer (STATUS_11 ... STATUS_FF). */
export type Status =
    | Result.STATUS_11 | Result.STATUS_22 | Result.STATUS_33
    | Result.STATUS_44 | Result.STATUS_EE | Result.STATUS_FF;

/** The results that are thrown as a ZoltError. */
export type Failure =
    | Result.INVALID_HANDLE | Result.COMM_ERROR | Result.INVALID_PARAMETER | Result.DEVICE_ERROR;

/**
 * A reply-bearing command's status and the caller's buffer exactly as the
 * library left it. The library does not report the reply's length: `data`
 * holds the reply, status byte first, then the unit's data, then whatever the
 * buffer held before.
 */
export interface Reply<B extends Uint8Array = Buffer> {
    result: Status;
    data: B;
}

/**
 * A failure the library returned: COMM_ERROR (no valid exchange with the
 * board), DEVICE_ERROR (the driver failed, or the board answered a status the
 * library does not know), INVALID_HANDLE, INVALID_PARAMETER.
 */
export declare class ZoltError extends Error {
    /** The result's name: 'ZOLT_COMM_ERROR', 'ZOLT_DEVICE_ERROR', ... */
    readonly code: `ZOLT_${keyof typeof Result}`;
    readonly result: Failure;
    /**
     * For getData and getAllData, the buffer as the library left it: after a
     * DEVICE_ERROR for an unknown status byte, the board's reply, that byte first.
     */
    readonly data?: Buffer | Uint8Array;
}

/** Loads the native library from this file (call before anything else); returns its path. */
export declare function loadLibrary(file?: string): string;

/** Counts the attached boards; call it before open(). Rejects with a ZoltError. */
export declare function scan(): Promise<number>;
export declare function scanSync(): number;

/** Opens the board at a position (from 0) among the boards scan() counted. Rejects with a ZoltError. */
export declare function open(position: number): Promise<Board>;
export declare function openSync(position: number): Board;

/** Data bytes: a Buffer, a Uint8Array, or integers 0-255. */
export type Bytes = Uint8Array | readonly number[];

/** The record put-data sends: count, data (at most 255 bytes), check byte. */
export declare function buildRecord(data: Bytes): Buffer;

export type Unit = 0 | 1;

/**
 * An open board. Its calls run one after another; the ...Sync forms block the
 * event loop. Use after close throws (code ZOLT_CLOSED); a Sync call while
 * calls that conflict with it are running throws (code ZOLT_BUSY).
 */
export declare class Board implements AsyncDisposable, Disposable {
    private constructor();
    readonly position: number;
    /** True once close() or closeSync() was called. */
    readonly closed: boolean;
    lineReset(): Promise<void>;
    lineResetSync(): void;
    standby(unit: Unit): Promise<Status>;
    standbySync(unit: Unit): Status;
    /** `buffer` is a size (default 64) or the caller's own buffer, returned as `data`. */
    getData(unit: Unit, buffer?: number): Promise<Reply>;
    getData<B extends Uint8Array>(unit: Unit, buffer: B): Promise<Reply<B>>;
    getDataSync(unit: Unit, buffer?: number): Reply;
    getDataSync<B extends Uint8Array>(unit: Unit, buffer: B): Reply<B>;
    getAllData(unit: Unit, buffer?: number): Promise<Reply>;
    getAllData<B extends Uint8Array>(unit: Unit, buffer: B): Promise<Reply<B>>;
    getAllDataSync(unit: Unit, buffer?: number): Reply;
    getAllDataSync<B extends Uint8Array>(unit: Unit, buffer: B): Reply<B>;
    /** Sends data bytes; the record's count and check byte are built here. */
    putData(unit: Unit, data: Bytes): Promise<Status>;
    putDataSync(unit: Unit, data: Bytes): Status;
    /** Sends a record as given; a wrong check byte is a ZoltError INVALID_PARAMETER and nothing is sent. */
    putRecord(unit: Unit, record: Uint8Array): Promise<Status>;
    putRecordSync(unit: Unit, record: Uint8Array): Status;
    /** Closes the board after its running calls; a second close does nothing. */
    close(): Promise<void>;
    closeSync(): void;
    /**
     * Closes the handle (whatever that gives), scans and opens the same position
     * again. If no board can be opened there it rejects, and the board's commands
     * throw INVALID_HANDLE until a reopen succeeds. A closed board stays closed.
     */
    reopen(): Promise<void>;
    reopenSync(): void;
    [Symbol.asyncDispose](): Promise<void>;
    [Symbol.dispose](): void;
}
