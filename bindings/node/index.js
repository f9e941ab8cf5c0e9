// SPDX-License-Identifier: MIT
// zolt: the Vorlund cash device interface board from Node.js, over koffi.
// Every call has a synchronous form and an async one that runs on a worker
// thread and returns a Promise (a command takes about 80 ms).
'use strict';

const { load } = require('./lib/native');
const { Gate } = require('./lib/gate');

// What every call of the library returns (zolt.h's ResultCode), with the
// reverse mapping a TypeScript enum has: Result[9] === 'STATUS_44'.
const Result = {};
for (const [name, value] of Object.entries({
    OK: 0, INVALID_HANDLE: 1, COMM_ERROR: 2, INVALID_PARAMETER: 3, DEVICE_ERROR: 5,
    STATUS_11: 6, STATUS_22: 7, STATUS_33: 8, STATUS_44: 9, STATUS_EE: 10, STATUS_FF: 11,
})) {
    Result[name] = value;
    Result[value] = name;
}
Object.freeze(Result);

class ZoltError extends Error {
    constructor(call, result) {
        super(`${call} failed: ${Result[result] ?? result}`);
        this.name = 'ZoltError';
        this.result = result;
    }
}

const gate = new Gate();

function callAsync(fn, ...args) {
    return new Promise((resolve, reject) =>
        fn.async(...args, (error, result) => (error ? reject(error) : resolve(result))));
}

function checkUnit(unit) {
    if (unit !== 0 && unit !== 1) throw new RangeError(`unit must be 0 or 1, not ${unit}`);
    return unit;
}

// The record PutData sends: count, the data bytes, and their check byte.
function buildRecord(data) {
    const bytes = Uint8Array.from(data);
    if (bytes.length > 255)
        throw new RangeError(`a record holds at most 255 data bytes, not ${bytes.length}`);
    const record = Buffer.alloc(bytes.length + 2);
    record[0] = bytes.length;
    record.set(bytes, 1);
    record[bytes.length + 1] = bytes.reduce((check, byte) => check ^ byte, bytes.length);
    return record;
}

function checkRecord(record) {
    if (!(record instanceof Uint8Array)) throw new TypeError('a record is a Buffer or Uint8Array');
    // The library reads count + 2 bytes: a shorter record would be read past its end.
    if (record.length < 2 || record.length !== record[0] + 2)
        throw new RangeError('a record is its count n, n data bytes and a check byte');
    return record;
}

function replyBuffer(buffer) {
    if (buffer === undefined) return Buffer.alloc(64);
    if (typeof buffer === 'number') return Buffer.alloc(buffer);
    if (!(buffer instanceof Uint8Array)) throw new TypeError('buffer must be a Buffer or a size');
    return buffer;
}

function checkPosition(position) {
    if (!Number.isInteger(position) || position < 0 || position > 0xffffffff)
        throw new RangeError(`no board position ${position}`);
}

function scan() {
    const { fn } = load();
    const count = [0];
    const result = gate.runSync('exclusive', () => fn.scan(count));
    if (result !== Result.OK) throw new ZoltError('scan', result);
    return count[0];
}

async function scanAsync() {
    const { fn } = load();
    const count = [0];
    const result = await gate.run('exclusive', () => callAsync(fn.scan, count));
    if (result !== Result.OK) throw new ZoltError('scan', result);
    return count[0];
}

function open(position) {
    checkPosition(position);
    const { fn } = load();
    const handle = [null];
    const result = gate.runSync('exclusive', () => fn.open(position, handle));
    if (result !== Result.OK) throw new ZoltError(`open of board ${position}`, result);
    return new Board(position, handle[0]);
}

async function openAsync(position) {
    checkPosition(position);
    const { fn } = load();
    const handle = [null];
    const result = await gate.run('exclusive', () => callAsync(fn.open, position, handle));
    if (result !== Result.OK) throw new ZoltError(`open of board ${position}`, result);
    return new Board(position, handle[0]);
}

// An open board, from open() or openAsync(). One board's async calls run one
// after another; different boards' run at once.
class Board {
    constructor(position, handle) {
        this.position = position;
        this.handle = handle;
        this.fn = load().fn;
        this.pending = 0;
        this.tail = Promise.resolve();
    }

    get closed() {
        return this.handle === null;
    }

    openHandle() {
        if (this.handle === null) {
            const error = new Error('zolt: the board is closed');
            error.code = 'ZOLT_CLOSED';
            throw error;
        }
        return this.handle;
    }

    sync(kind, name, ...args) {
        this.openHandle();
        if (this.pending > 0) {
            const error = new Error('zolt: this board has async calls running; await them first');
            error.code = 'ZOLT_BUSY';
            throw error;
        }
        return gate.runSync(kind, () => this.fn[name](this.handle, ...args));
    }

    // Queues an async call behind this board's others; the handle is checked when its turn comes.
    queue(kind, name, ...args) {
        const run = () => gate.run(kind, () => callAsync(this.fn[name], this.openHandle(), ...args));
        // With nothing queued the call enters the gate at once, so that a scan,
        // open or close issued right after it waits for it.
        const turn = this.pending === 0 ? run() : this.tail.then(run);
        this.pending += 1;
        // Counted down by the first handler on the call, before any of the caller's runs.
        const done = () => { this.pending -= 1; };
        turn.then(done, done);
        this.tail = turn.then(() => {}, () => {});
        return turn;
    }

    lineReset() { return this.sync('shared', 'lineReset'); }
    async lineResetAsync() { return this.queue('shared', 'lineReset'); }
    standby(unit) { return this.sync('shared', 'standby', checkUnit(unit)); }
    async standbyAsync(unit) { return this.queue('shared', 'standby', checkUnit(unit)); }

    getData(unit, buffer) { return this.reply('getData', unit, buffer); }
    getDataAsync(unit, buffer) { return this.replyAsync('getData', unit, buffer); }
    getAllData(unit, buffer) { return this.reply('getAllData', unit, buffer); }
    getAllDataAsync(unit, buffer) { return this.replyAsync('getAllData', unit, buffer); }

    reply(name, unit, buffer) {
        checkUnit(unit);
        const data = replyBuffer(buffer);
        return { result: this.sync('shared', name, unit, data, data.length), data };
    }

    async replyAsync(name, unit, buffer) {
        checkUnit(unit);
        const data = replyBuffer(buffer);
        return { result: await this.queue('shared', name, unit, data, data.length), data };
    }

    putData(unit, data) { return this.putRecord(unit, buildRecord(data)); }
    async putDataAsync(unit, data) { return this.putRecordAsync(unit, buildRecord(data)); }
    putRecord(unit, record) {
        return this.sync('shared', 'putData', checkUnit(unit), checkRecord(record));
    }
    async putRecordAsync(unit, record) {
        return this.queue('shared', 'putData', checkUnit(unit), checkRecord(record));
    }

    // A second close does nothing and returns OK.
    close() {
        if (this.handle === null) return Result.OK;
        const result = this.sync('exclusive', 'close');
        this.handle = null;
        return result;
    }

    async closeAsync() {
        await this.tail;
        if (this.handle === null) return Result.OK;
        const handle = this.handle;
        this.handle = null;
        return gate.run('exclusive', () => callAsync(this.fn.close, handle));
    }
}

module.exports = {
    Result, ZoltError, Board, buildRecord, scan, scanAsync, open, openAsync,
    loadLibrary: (file) => load(file).path,
};
