// SPDX-License-Identifier: MIT
// Scan, open, the commands, close. Every call returns a Promise and runs the
// library call on one of koffi's worker threads (a command takes about 80 ms);
// its ...Sync form blocks the event loop instead.
'use strict';

const { load } = require('./native');
const { Gate } = require('./gate');
const { Result, check } = require('./result');
const { buildRecord, checkPosition, checkRecord, checkUnit, replyBuffer } = require('./arguments');

const gate = new Gate();

function callAsync(fn, ...args) {
    return new Promise((resolve, reject) =>
        fn.async(...args, (error, result) => (error ? reject(error) : resolve(result))));
}

function closedError() {
    const error = new Error('zolt: the board is closed');
    error.code = 'ZOLT_CLOSED';
    return error;
}

// A board the program lets go of without closing it is closed here, once, in
// its turn like any close. An explicit close takes the handle first and
// unregisters it, so that this never closes a handle twice.
const forgotten = new FinalizationRegistry((state) => {
    const handle = state.handle;
    if (handle === null) return;
    state.handle = null;
    gate.run('exclusive', () => callAsync(state.fn.close, handle)).catch(() => {});
});

async function scan() {
    const { fn } = load();
    const count = [0];
    check(await gate.run('exclusive', () => callAsync(fn.scan, count)), 'scan');
    return count[0];
}

function scanSync() {
    const { fn } = load();
    const count = [0];
    check(gate.runSync('exclusive', () => fn.scan(count)), 'scan');
    return count[0];
}

const constructing = Symbol('zolt.Board');

async function open(position) {
    checkPosition(position);
    const { fn } = load();
    const handle = [null];
    check(await gate.run('exclusive', () => callAsync(fn.open, position, handle)), 'open', position);
    return new Board(constructing, position, handle[0]);
}

function openSync(position) {
    checkPosition(position);
    const { fn } = load();
    const handle = [null];
    check(gate.runSync('exclusive', () => fn.open(position, handle)), 'open', position);
    return new Board(constructing, position, handle[0]);
}

// An open board, from zolt.open() or zolt.openSync(). One board's calls run
// one after another; different boards' commands run at once.
class Board {
    #position;
    #state; // { handle, fn }: what the finalizer needs, and nothing that holds the board
    #closed = false; // by close(); a failed reopen leaves the board open without a handle
    #pending = 0;
    #tail = Promise.resolve();

    constructor(key, position, handle) {
        if (key !== constructing) throw new TypeError('a Board comes from zolt.open() or zolt.openSync()');
        this.#position = position;
        this.#state = { handle: null, fn: load().fn };
        this.#adopt(handle);
    }

    get position() {
        return this.#position;
    }

    get closed() {
        return this.#closed;
    }

    #adopt(handle) {
        this.#state.handle = handle;
        forgotten.register(this, this.#state, this.#state);
    }

    // Takes the handle away from the board (and from the finalizer).
    #release() {
        const handle = this.#state.handle;
        this.#state.handle = null;
        forgotten.unregister(this.#state);
        return handle;
    }

    // The handle for a call: null after a failed reopen, which the library
    // refuses (INVALID_HANDLE, thrown), so that a recovery loop tries again.
    #handle() {
        if (this.#closed) throw closedError();
        return this.#state.handle;
    }

    #idle() {
        if (this.#pending > 0) {
            const error = new Error('zolt: this board has calls running; await them first');
            error.code = 'ZOLT_BUSY';
            throw error;
        }
    }

    #runSync(kind, call) {
        this.#handle();
        this.#idle();
        return gate.runSync(kind, call);
    }

    // Queues work (which returns a Promise) behind this board's other calls.
    #queue(work) {
        // With nothing queued the work starts at once, so that a scan, open or
        // close issued right after it waits for it.
        const turn = this.#pending === 0 ? new Promise((start) => start(work())) : this.#tail.then(work);
        this.#pending += 1;
        // Counted down by the first handler on the call, before any of the caller's runs.
        const done = () => { this.#pending -= 1; };
        turn.then(done, done);
        this.#tail = turn.then(() => {}, () => {});
        return turn;
    }

    // A command in its turn; the handle is checked when the turn comes.
    #command(name, ...args) {
        return this.#queue(() => gate.run('shared', () =>
            callAsync(this.#state.fn[name], this.#handle(), ...args)));
    }

    #commandSync(name, ...args) {
        return this.#runSync('shared', () => this.#state.fn[name](this.#state.handle, ...args));
    }

    /** Resets the board's line. */
    async lineReset() {
        check(await this.#command('lineReset'), 'lineReset', this.#position);
    }

    lineResetSync() {
        check(this.#commandSync('lineReset'), 'lineReset', this.#position);
    }

    async standby(unit) {
        checkUnit(unit);
        return check(await this.#command('standby', unit), 'standby', this.#position);
    }

    standbySync(unit) {
        checkUnit(unit);
        return check(this.#commandSync('standby', unit), 'standby', this.#position);
    }

    async getData(unit, buffer) {
        return this.#reply('getData', unit, buffer);
    }

    getDataSync(unit, buffer) {
        return this.#replySync('getData', unit, buffer);
    }

    async getAllData(unit, buffer) {
        return this.#reply('getAllData', unit, buffer);
    }

    getAllDataSync(unit, buffer) {
        return this.#replySync('getAllData', unit, buffer);
    }

    async #reply(name, unit, buffer) {
        checkUnit(unit);
        const data = replyBuffer(buffer);
        const result = await this.#command(name, unit, data, data.length);
        return { result: check(result, name, this.#position, data), data };
    }

    #replySync(name, unit, buffer) {
        checkUnit(unit);
        const data = replyBuffer(buffer);
        const result = this.#commandSync(name, unit, data, data.length);
        return { result: check(result, name, this.#position, data), data };
    }

    async putData(unit, data) {
        return this.putRecord(unit, buildRecord(data));
    }

    putDataSync(unit, data) {
        return this.putRecordSync(unit, buildRecord(data));
    }

    async putRecord(unit, record) {
        checkUnit(unit);
        checkRecord(record);
        return check(await this.#command('putData', unit, record), 'putData', this.#position);
    }

    putRecordSync(unit, record) {
        checkUnit(unit);
        checkRecord(record);
        return check(this.#commandSync('putData', unit, record), 'putData', this.#position);
    }

    /** Closes the board after its running calls; a second close does nothing. */
    async close() {
        const result = await this.#queue(() => {
            this.#closed = true;
            const handle = this.#release();
            if (handle === null) return Result.OK;
            return gate.run('exclusive', () => callAsync(this.#state.fn.close, handle));
        });
        check(result, 'close', this.#position);
    }

    closeSync() {
        if (this.#closed) return;
        if (this.#state.handle === null) {
            this.#closed = true;
            return;
        }
        const result = this.#runSync('exclusive', () => {
            this.#closed = true;
            return this.#state.fn.close(this.#release());
        });
        check(result, 'close', this.#position);
    }

    /**
     * The way back after an unplug: closes the handle (whatever that gives),
     * scans, and opens the same position again, all in one turn. The board
     * then holds the new handle; if no board can be opened there, this throws
     * and the board has no handle (its commands throw INVALID_HANDLE) until a
     * reopen succeeds. A closed board stays closed.
     */
    async reopen() {
        await this.#queue(() => gate.run('exclusive', async () => {
            if (this.#closed) throw closedError();
            const old = this.#release();
            if (old !== null) await callAsync(this.#state.fn.close, old);
            const count = [0];
            check(await callAsync(this.#state.fn.scan, count), 'scan');
            const handle = [null];
            check(await callAsync(this.#state.fn.open, this.#position, handle), 'open', this.#position);
            this.#adopt(handle[0]);
        }));
    }

    reopenSync() {
        if (this.#closed) throw closedError();
        this.#idle();
        gate.runSync('exclusive', () => {
            const old = this.#release();
            if (old !== null) this.#state.fn.close(old);
            const count = [0];
            check(this.#state.fn.scan(count), 'scan');
            const handle = [null];
            check(this.#state.fn.open(this.#position, handle), 'open', this.#position);
            this.#adopt(handle[0]);
        });
    }

    [Symbol.for('nodejs.util.inspect.custom')]() {
        return `Board { position: ${this.#position}, ${this.closed ? 'closed' : 'open'} }`;
    }
}

// `await using board = await zolt.open(0)` and `using board = zolt.openSync(0)`,
// where the runtime has them.
if (Symbol.asyncDispose) Board.prototype[Symbol.asyncDispose] = Board.prototype.close;
if (Symbol.dispose) Board.prototype[Symbol.dispose] = Board.prototype.closeSync;

// A board on a handle obtained elsewhere (the benchmark's null handle).
function boardOn(position, handle) {
    return new Board(constructing, position, handle);
}

module.exports = { Board, boardOn, open, openSync, scan, scanSync };
