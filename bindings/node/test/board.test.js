// SPDX-License-Identifier: MIT
// The binding against the scripted boards of bindings/testing/boards.sh,
// through the virtual D2XX driver: source bindings/testing/env.sh first.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const zolt = require('..');

const { Result } = zolt;
const reply = (result, bytes, size = 64) => {
    const data = Buffer.alloc(size);
    Buffer.from(bytes).copy(data);
    return { result, data };
};

test('scan counts the virtual boards', async () => {
    assert.ok(process.env.ZOLT_VIRTUAL_D2XX, 'source bindings/testing/env.sh first');
    assert.equal(await zolt.scanAsync(), 4);
    assert.equal(zolt.scan(), 4);
});

test('commands give the scripted statuses and data, sync and async', async (t) => {
    const cases = [
        ['lineReset', [], Result.OK],
        ['standby', [0], Result.STATUS_22],
        ['standby', [1], Result.STATUS_11],
        ['getData', [0], reply(Result.STATUS_44, [0x44, 0x01, 0x02])],
        ['getAllData', [1], reply(Result.STATUS_EE, [0xee, 0xa1, 0xa2, 0xa3])],
        // A status byte the library does not know.
        ['getAllData', [0], reply(Result.DEVICE_ERROR, [0x5a])],
    ];
    const board = zolt.open(0);
    t.after(() => board.close());
    for (const [name, args, expected] of cases) {
        const outcomes = [board[name](...args), await board[`${name}Async`](...args)];
        for (const outcome of outcomes) {
            if (typeof expected === 'number') assert.equal(outcome, expected, name);
            else assert.equal(outcome.result, expected.result, `${name} ${args}`);
        }
        // The whole buffer as the library left it: the reply, then the zeros it started with.
        if (typeof expected !== 'number' && expected.result !== Result.DEVICE_ERROR)
            for (const outcome of outcomes) assert.deepEqual(outcome.data, expected.data);
    }
});

test('the reply goes into the caller\'s buffer and no further', () => {
    const board = zolt.open(0);
    try {
        const buffer = Buffer.from([0xaa, 0xaa, 0xbb]);
        const { data } = board.getData(0, buffer.subarray(0, 2));
        assert.equal(data.buffer, buffer.buffer);
        assert.deepEqual(buffer, Buffer.from([0x44, 0x01, 0xbb]));
    } finally {
        board.close();
    }
});

test('a record built by the binding reaches the board', async () => {
    const board = await zolt.openAsync(0);
    try {
        assert.equal(await board.putDataAsync(1, [0x10, 0x20]), Result.STATUS_33);
        // The board keeps a good record as the unit's get-data data.
        assert.deepEqual(board.getData(1, 4), reply(Result.STATUS_11, [0x11, 0x10, 0x20], 4));
        assert.deepEqual(zolt.buildRecord([]), Buffer.from([0, 0]));
        assert.deepEqual(zolt.buildRecord([0x10, 0x20]), Buffer.from([2, 0x10, 0x20, 0x32]));
    } finally {
        await board.closeAsync();
    }
});

test('a raw record keeps the caller\'s check byte', () => {
    const board = zolt.open(0);
    try {
        assert.equal(board.putRecord(1, Buffer.from([2, 0x10, 0x20, 0x00])), Result.INVALID_PARAMETER);
        assert.equal(board.putRecord(1, Buffer.from([2, 0x10, 0x20, 0x32])), Result.STATUS_33);
    } finally {
        board.close();
    }
});

test('a board that NAKs gives COMM_ERROR, then recovers', async () => {
    const board = zolt.open(1);
    try {
        assert.equal(await board.lineResetAsync(), Result.COMM_ERROR);
        assert.equal(board.lineReset(), Result.OK);
    } finally {
        board.close();
    }
});

test('bad arguments throw before the library', async () => {
    const board = zolt.open(0);
    try {
        const cases = [
            [() => board.standby(2), RangeError],
            [() => board.getData(-1), RangeError],
            [() => board.getData(0, 'text'), TypeError],
            [() => board.putData(0, new Uint8Array(256)), RangeError],
            [() => board.putRecord(0, Buffer.from([5, 1, 4])), RangeError], // shorter than its count
            [() => board.putRecord(0, [0, 0]), TypeError],
            [() => zolt.open(-1), RangeError],
        ];
        for (const [call, error] of cases) assert.throws(call, error);
        await assert.rejects(board.standbyAsync(7), RangeError);
        await assert.rejects(board.putRecordAsync(0, Buffer.from([1, 2])), RangeError);
    } finally {
        board.close();
    }
});

test('open failures throw with the result', async () => {
    assert.throws(() => zolt.open(4), (e) => e instanceof zolt.ZoltError &&
                                             e.result === Result.INVALID_PARAMETER);
    const board = zolt.open(2);
    try {
        await assert.rejects(zolt.openAsync(2), zolt.ZoltError); // open already
    } finally {
        board.close();
    }
});

test('use after close throws; a second close is harmless', async () => {
    const board = await zolt.openAsync(3);
    assert.equal(await board.closeAsync(), Result.OK);
    assert.ok(board.closed);
    assert.throws(() => board.lineReset(), { code: 'ZOLT_CLOSED' });
    await assert.rejects(board.getDataAsync(0), { code: 'ZOLT_CLOSED' });
    assert.equal(board.close(), Result.OK);
    zolt.open(3).close(); // the position is free again
});

test('async calls leave the event loop free and run two boards at once', async () => {
    // Board 2 answers 300 ms late. Board 3's command, issued just after, ends
    // first only if the two calls run at once; timers fire meanwhile only if
    // the event loop is free.
    const [slow, fast] = await Promise.all([zolt.openAsync(2), zolt.openAsync(3)]);
    const finished = [];
    let ticks = 0;
    const timer = setInterval(() => { ticks += 1; }, 10);
    try {
        const results = await Promise.all([
            slow.getDataAsync(0, 3).then((r) => { finished.push(2); return r; }),
            fast.getDataAsync(0, 3).then((r) => { finished.push(3); return r; }),
        ]);
        assert.deepEqual(results, [reply(Result.STATUS_11, [0x11, 2, 2], 3),
                                   reply(Result.STATUS_11, [0x11, 3, 3], 3)]);
        assert.deepEqual(finished, [3, 2]);
        assert.ok(ticks >= 10, `the event loop ran ${ticks} timer ticks`);
    } finally {
        clearInterval(timer);
        await Promise.all([slow.closeAsync(), fast.closeAsync()]);
    }
});

test('scan, open and close wait for running commands; sync calls that would conflict throw', async () => {
    const board = await zolt.openAsync(3);
    const command = board.getDataAsync(0, 3);
    // A scan issued now waits until the command is done, and a sync scan refuses to run.
    assert.throws(() => zolt.scan(), { code: 'ZOLT_BUSY' });
    assert.throws(() => board.lineReset(), { code: 'ZOLT_BUSY' });
    const order = [];
    await Promise.all([command.then(() => order.push('command')),
                       zolt.scanAsync().then(() => order.push('scan'))]);
    assert.deepEqual(order, ['command', 'scan']);
    await board.closeAsync();
});

test('a synchronous call right after an awaited async one finds the board and the gate free', async () => {
    const board = await zolt.openAsync(3);
    try {
        const { result } = await board.getDataAsync(0, 3);
        assert.equal(result, Result.STATUS_11);
        assert.equal(board.standby(0), Result.STATUS_11);
        await board.lineResetAsync();
        assert.equal(zolt.scan(), 4);
    } finally {
        board.close();
    }
});
