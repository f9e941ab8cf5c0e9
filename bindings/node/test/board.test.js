// SPDX-License-Identifier: MIT
// The binding against the scripted boards of bindings/testing/boards.sh,
// through the virtual D2XX driver: source bindings/testing/env.sh first, and
// add the boards to lose (ZOLT_VIRTUAL_D2XX+=$ZOLT_VIRTUAL_D2XX_MORE).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const zolt = require('..');

const { Result, ZoltError } = zolt;
const reply = (result, bytes, size = 64) => {
    const data = Buffer.alloc(size);
    Buffer.from(bytes).copy(data);
    return { result, data };
};
const failure = (name, data) => (error) => {
    assert.ok(error instanceof ZoltError, `${error}`);
    assert.equal(error.code, `ZOLT_${name}`);
    assert.equal(error.result, Result[name]);
    if (data !== undefined) assert.deepEqual(error.data.subarray(0, data.length), Buffer.from(data));
    return true;
};

test('scan counts the virtual boards', async () => {
    assert.ok(process.env.ZOLT_VIRTUAL_D2XX, 'source bindings/testing/env.sh first');
    assert.equal(await zolt.scan(), 6, 'the four boards and ZOLT_VIRTUAL_D2XX_MORE\'s two');
    assert.equal(zolt.scanSync(), 6);
});

test('commands give the scripted statuses and data, as Promises and Sync', async () => {
    const cases = [
        ['lineReset', [], undefined],
        ['standby', [0], Result.STATUS_22],
        ['standby', [1], Result.STATUS_11],
        ['getData', [0], reply(Result.STATUS_44, [0x44, 0x01, 0x02])],
        ['getAllData', [1], reply(Result.STATUS_EE, [0xee, 0xa1, 0xa2, 0xa3])],
    ];
    const board = await zolt.open(0);
    try {
        for (const [name, args, expected] of cases) {
            // The whole buffer as the library left it: the reply, then the zeros it started with.
            assert.deepEqual(await board[name](...args), expected, `${name}(${args})`);
            assert.deepEqual(board[`${name}Sync`](...args), expected, `${name}Sync(${args})`);
        }
    } finally {
        await board.close();
    }
});

test('a status byte the library does not know fails with the board\'s reply in the error', async () => {
    const board = zolt.openSync(0);
    try {
        await assert.rejects(board.getAllData(0, 8), failure('DEVICE_ERROR', [0x5a]));
        const own = Buffer.alloc(4, 0xaa);
        assert.throws(() => board.getAllDataSync(0, own), failure('DEVICE_ERROR', [0x5a, 0xaa]));
        assert.deepEqual(own, Buffer.from([0x5a, 0xaa, 0xaa, 0xaa])); // the reply: 5A, no data
    } finally {
        board.closeSync();
    }
});

test('the reply goes into the caller\'s buffer and no further', async () => {
    const board = await zolt.open(0);
    try {
        const buffer = Buffer.from([0xaa, 0xaa, 0xaa, 0xaa, 0xbb]);
        const { data } = await board.getData(0, buffer.subarray(0, 4));
        assert.equal(data.buffer, buffer.buffer);
        assert.deepEqual(buffer, Buffer.from([0x44, 0x01, 0x02, 0xaa, 0xbb]));
        // Too small a buffer: the reply is cut and fails its check.
        await assert.rejects(board.getData(0, 2), failure('COMM_ERROR', [0x44, 0x01]));
    } finally {
        await board.close();
    }
});

test('put-data sends the data bytes as a record; a raw record keeps its check byte', async () => {
    const board = await zolt.open(0);
    try {
        assert.equal(await board.putData(1, [0x10, 0x20]), Result.STATUS_33);
        // The board keeps a good record as the unit's get-data data.
        assert.deepEqual(board.getDataSync(1, 4), reply(Result.STATUS_11, [0x11, 0x10, 0x20], 4));
        assert.equal(board.putDataSync(1, Buffer.from([0x30])), Result.STATUS_33);
        assert.deepEqual(zolt.buildRecord([]), Buffer.from([0, 0]));
        assert.deepEqual(zolt.buildRecord([0x10, 0x20]), Buffer.from([2, 0x10, 0x20, 0x32]));
        assert.equal(board.putRecordSync(1, Buffer.from([2, 0x10, 0x20, 0x32])), Result.STATUS_33);
        // A wrong check byte is the library's to refuse, and nothing is sent.
        await assert.rejects(board.putRecord(1, Buffer.from([2, 0x10, 0x20, 0x00])),
                             failure('INVALID_PARAMETER'));
    } finally {
        await board.close();
    }
});

test('put-data takes bytes or integers 0-255 and nothing else', async () => {
    const cases = [
        [16, TypeError, 'ERR_INVALID_ARG_TYPE'],           // not sixteen zeros, not an empty record
        ['1020', TypeError, 'ERR_INVALID_ARG_TYPE'],       // not the bytes 01 00 02 00
        [{ length: 2 }, TypeError, 'ERR_INVALID_ARG_TYPE'],
        [['1'], TypeError, 'ERR_INVALID_ARG_TYPE'],
        [[256], RangeError, 'ERR_OUT_OF_RANGE'],           // not cut to 00
        [[0x10, -1], RangeError, 'ERR_OUT_OF_RANGE'],
        [[1.5], RangeError, 'ERR_OUT_OF_RANGE'],
        [new Uint8Array(256), RangeError, 'ERR_OUT_OF_RANGE'],
    ];
    const board = await zolt.open(0);
    try {
        assert.equal(await board.putData(1, [0x77]), Result.STATUS_33);
        for (const [data, type, code] of cases) {
            const expected = (error) => error instanceof type && error.code === code;
            assert.throws(() => board.putDataSync(1, data), expected, String(data));
            await assert.rejects(board.putData(1, data), expected, String(data));
            assert.throws(() => zolt.buildRecord(data), expected, String(data));
        }
        // Nothing reached the board: unit 1 still holds the last good record.
        assert.deepEqual(await board.getData(1, 4), reply(Result.STATUS_11, [0x11, 0x77], 4));
    } finally {
        await board.close();
    }
});

test('a board that NAKs fails the command with COMM_ERROR, then answers', async () => {
    const board = await zolt.open(1);
    try {
        await assert.rejects(board.lineReset(), failure('COMM_ERROR'));
        await board.lineReset();
        board.lineResetSync();
    } finally {
        board.closeSync();
    }
});

test('mistakes in a call throw before the library, as Node\'s own modules do', async () => {
    const board = zolt.openSync(0);
    try {
        const cases = [
            [() => board.standbySync(2), RangeError, 'ERR_OUT_OF_RANGE'],
            [() => board.getDataSync(-1), RangeError, 'ERR_OUT_OF_RANGE'],
            [() => board.getDataSync('0'), TypeError, 'ERR_INVALID_ARG_TYPE'],
            [() => board.getDataSync(0, 'text'), TypeError, 'ERR_INVALID_ARG_TYPE'],
            [() => board.getDataSync(0, 2.5), RangeError, 'ERR_OUT_OF_RANGE'],
            [() => board.putRecordSync(0, Buffer.from([5, 1, 4])), RangeError, 'ERR_OUT_OF_RANGE'],
            [() => board.putRecordSync(0, [0, 0]), TypeError, 'ERR_INVALID_ARG_TYPE'],
            [() => zolt.openSync(-1), RangeError, 'ERR_OUT_OF_RANGE'],
            [() => zolt.openSync('0'), TypeError, 'ERR_INVALID_ARG_TYPE'],
            [() => new zolt.Board(0, null), TypeError, undefined],
        ];
        for (const [call, type, code] of cases)
            assert.throws(call, (e) => e instanceof type && e.code === code, String(call));
        await assert.rejects(board.standby(7), { name: 'RangeError', code: 'ERR_OUT_OF_RANGE' });
        await assert.rejects(zolt.open(1.5), { name: 'RangeError', code: 'ERR_OUT_OF_RANGE' });
    } finally {
        board.closeSync();
    }
});

test('open failures throw a ZoltError with the result', async () => {
    assert.throws(() => zolt.openSync(6), failure('INVALID_PARAMETER'));
    const board = zolt.openSync(2);
    try {
        await assert.rejects(zolt.open(2), failure('INVALID_PARAMETER')); // open already
    } finally {
        board.closeSync();
    }
});

test('use after close throws; a second close does nothing; using closes', async () => {
    const board = await zolt.open(3);
    await board.close();
    assert.ok(board.closed);
    assert.throws(() => board.lineResetSync(), { code: 'ZOLT_CLOSED' });
    await assert.rejects(board.getData(0), { code: 'ZOLT_CLOSED' });
    await board.close();
    board.closeSync();
    // What `await using` and `using` call.
    const disposed = await zolt.open(3);
    await disposed[Symbol.asyncDispose]();
    assert.ok(disposed.closed);
    const syncDisposed = zolt.openSync(3);
    syncDisposed[Symbol.dispose]();
    assert.ok(syncDisposed.closed);
    zolt.openSync(3).closeSync(); // the position is free again
});

test('async calls leave the event loop free and run two boards at once', async () => {
    // Board 2 answers 300 ms late. Board 3's command, issued just after, ends
    // first only if the two calls run at once; timers fire meanwhile only if
    // the event loop is free.
    const [slow, fast] = await Promise.all([zolt.open(2), zolt.open(3)]);
    const finished = [];
    let ticks = 0;
    const timer = setInterval(() => { ticks += 1; }, 10);
    try {
        const results = await Promise.all([
            slow.getData(0, 3).then((r) => { finished.push(2); return r; }),
            fast.getData(0, 3).then((r) => { finished.push(3); return r; }),
        ]);
        assert.deepEqual(results, [reply(Result.STATUS_11, [0x11, 2, 2], 3),
                                   reply(Result.STATUS_11, [0x11, 3, 3], 3)]);
        assert.deepEqual(finished, [3, 2]);
        assert.ok(ticks >= 10, `the event loop ran ${ticks} timer ticks`);
    } finally {
        clearInterval(timer);
        await Promise.all([slow.close(), fast.close()]);
    }
});

test('scan, open and close wait for running commands; Sync calls that would conflict throw', async () => {
    const board = await zolt.open(3);
    const command = board.getData(0, 3);
    assert.throws(() => zolt.scanSync(), { code: 'ZOLT_BUSY' });
    assert.throws(() => board.lineResetSync(), { code: 'ZOLT_BUSY' });
    assert.throws(() => board.closeSync(), { code: 'ZOLT_BUSY' });
    const order = [];
    await Promise.all([command.then(() => order.push('command')),
                       zolt.scan().then(() => order.push('scan'))]);
    assert.deepEqual(order, ['command', 'scan']);
    await board.close();
});

test('a Sync call right after an awaited one finds the board and the gate free', async () => {
    const board = await zolt.open(3);
    try {
        assert.equal((await board.getData(0, 3)).result, Result.STATUS_11);
        assert.equal(board.standbySync(0), Result.STATUS_11);
        await assert.rejects(zolt.open(9), ZoltError);
        await board.lineReset();
        assert.equal(zolt.scanSync(), 6);
    } finally {
        board.closeSync();
    }
});
