// SPDX-License-Identifier: MIT
// Unplug, reopen, and boards the program forgets to close, against the boards
// of bindings/testing/boards.sh with ZOLT_VIRTUAL_D2XX_MORE's added: board 1
// NAKs its first command, board 5 leaves the bus at its second.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const v8 = require('node:v8');
const vm = require('node:vm');
const zolt = require('..');
const { load } = require('../lib/native');

const { Result, ZoltError } = zolt;
v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

test.before(() => zolt.scan());

test('an unplugged board fails with COMM_ERROR; reopen throws while it is gone', async () => {
    const board = await zolt.open(5);
    await board.lineReset();
    await assert.rejects(board.getData(0), { code: 'ZOLT_COMM_ERROR' }); // the frame that unplugs it
    assert.throws(() => board.lineResetSync(), { code: 'ZOLT_COMM_ERROR' }); // the stale handle
    assert.equal(await zolt.scan(), 5);
    // No board at position 5 now: the board has no handle, and a later reopen may try again.
    await assert.rejects(board.reopen(), { code: 'ZOLT_INVALID_PARAMETER' });
    assert.ok(!board.closed);
    assert.throws(() => board.lineResetSync(), { code: 'ZOLT_INVALID_HANDLE' });
    assert.throws(() => board.reopenSync(), { code: 'ZOLT_INVALID_PARAMETER' });
    // The recovery loop keeps trying while the board is gone, and gives up after its attempts.
    let attempts = 0;
    await assert.rejects(withRecovery(board, () => { attempts += 1; return board.standby(0); }),
                         { code: 'ZOLT_INVALID_HANDLE' });
    assert.equal(attempts, 3);
    await board.close();
    assert.ok(board.closed);
    await assert.rejects(board.lineReset(), { code: 'ZOLT_CLOSED' });
});

test('the recovery loop of the README brings a command through', async () => {
    const board = await zolt.open(1);
    try {
        // Board 1 refuses its first command: the loop reopens and tries again.
        let attempts = 0;
        const status = await withRecovery(board, () => { attempts += 1; return board.standby(0); });
        assert.deepEqual([status, attempts], [Result.STATUS_11, 2]);
    } finally {
        await board.close();
    }
});

test('reopen gives the same board object a new handle', async () => {
    const board = await zolt.open(3);
    try {
        await board.reopen();
        assert.equal(await board.standby(0), Result.STATUS_11);
        board.reopenSync();
        assert.equal(board.standbySync(0), Result.STATUS_11);
        // Only one handle is open: the position is taken once.
        await assert.rejects(zolt.open(3), ZoltError);
        await board.close();
        // A closed board stays closed.
        await assert.rejects(board.reopen(), { code: 'ZOLT_CLOSED' });
        assert.throws(() => board.reopenSync(), { code: 'ZOLT_CLOSED' });
    } finally {
        await board.close();
    }
});

// The loop the README shows: statuses are answers; a transport failure or a
// stale handle reopens the board, with a pause between attempts.
async function withRecovery(board, command, attempts = 3) {
    for (let attempt = 1; ; ++attempt) {
        try {
            return await command();
        } catch (error) {
            const lost = error.code === 'ZOLT_COMM_ERROR' || error.code === 'ZOLT_INVALID_HANDLE';
            if (!lost || attempt === attempts) throw error;
            await new Promise((resolve) => setTimeout(resolve, 10));
            await board.reopen().catch(() => {}); // the next attempt says how it went
        }
    }
}

// Collects garbage until `done()`, at most `rounds` times 10 ms; the
// finalizer's close runs in its turn after a collection.
async function collectUntil(done, rounds = 100) {
    for (let i = 0; i < rounds && !done(); ++i) {
        gc();
        await new Promise((resolve) => setTimeout(resolve, 10));
    }
}

test('a board the program forgets is closed by the runtime, once, and never after close', async () => {
    // Count the handles the library is asked to close.
    const { fn } = load();
    const realClose = fn.close;
    const closed = [];
    fn.close = Object.assign((handle) => { closed.push(handle); return realClose(handle); }, {
        async: (handle, callback) => { closed.push(handle); realClose.async(handle, callback); },
    });
    try {
        // Closed explicitly, then let go of: its handle is closed once.
        await (async () => { await (await zolt.open(3)).close(); })();
        assert.equal(closed.length, 1);
        // Let go of while open: the runtime closes it, and the position opens again.
        await (async () => { await zolt.open(3); })();
        await collectUntil(() => closed.length === 2);
        assert.equal(closed.length, 2);
        const board = await zolt.open(3);
        // Nothing closed the first handle a second time, nor the new one.
        await collectUntil(() => false, 10);
        assert.equal(closed.length, 2);
        assert.equal((await board.getData(0, 3)).result, Result.STATUS_11);
        await board.close();
    } finally {
        fn.close = realClose;
    }
});
