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

/**
 * A reply-bearing command's result and the caller's buffer exactly as the
 * library left it. The library does not report the reply's length: on a
 * status result (STATUS_11 and above) `data` holds the reply, status byte
 * first, then the unit's data, then whatever the buffer held before; on any
 * other result its contents mean nothing.
 */
export interface Reply<B extends Uint8Array = Buffer> {
    result: Result;
    data: B;
}

/** Scan or open failed; `result` tells why. */
export declare class ZoltError extends Error {
    readonly result: Result;
}

/** Loads the native library from this file (call before anything else); returns its path. */
export declare function loadLibrary(file?: string): string;

/** Counts the attached boards; call it before open(). Throws ZoltError. */
export declare function scan(): number;
export declare function scanAsync(): Promise<number>;

/** Opens the board at a position (from 0) among the boards scan() counted. Throws ZoltError. */
export declare function open(position: number): Board;
export declare function openAsync(position: number): Promise<Board>;

/** The record PutData sends: count, data (at most 255 bytes), check byte. */
export declare function buildRecord(data: ArrayLike<number>): Buffer;

export type Unit = 0 | 1;

/**
 * An open board. Use after close throws (code ZOLT_CLOSED). A synchronous call
 * while async calls that conflict with it are running throws (code ZOLT_BUSY).
 */
export declare class Board {
    private constructor();
    readonly position: number;
    readonly closed: boolean;
    lineReset(): Result;
    lineResetAsync(): Promise<Result>;
    standby(unit: Unit): Result;
    standbyAsync(unit: Unit): Promise<Result>;
    /** `buffer` is a size (default 64) or the caller's own buffer, returned as `data`. */
    getData(unit: Unit, buffer?: number): Reply;
    getData<B extends Uint8Array>(unit: Unit, buffer: B): Reply<B>;
    getDataAsync(unit: Unit, buffer?: number): Promise<Reply>;
    getDataAsync<B extends Uint8Array>(unit: Unit, buffer: B): Promise<Reply<B>>;
    getAllData(unit: Unit, buffer?: number): Reply;
    getAllData<B extends Uint8Array>(unit: Unit, buffer: B): Reply<B>;
    getAllDataAsync(unit: Unit, buffer?: number): Promise<Reply>;
    getAllDataAsync<B extends Uint8Array>(unit: Unit, buffer: B): Promise<Reply<B>>;
    /** Sends data bytes; the record's count and check byte are built here. */
    putData(unit: Unit, data: ArrayLike<number>): Result;
    putDataAsync(unit: Unit, data: ArrayLike<number>): Promise<Result>;
    /** Sends a record as given; a wrong check byte gives INVALID_PARAMETER and nothing is sent. */
    putRecord(unit: Unit, record: Uint8Array): Result;
    putRecordAsync(unit: Unit, record: Uint8Array): Promise<Result>;
    /** Closes the board; a second close returns OK. */
    close(): Result;
    closeAsync(): Promise<Result>;
}
