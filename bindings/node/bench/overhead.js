// SPDX-License-Identifier: MIT
// The binding's cost of one call beside C's (bench/call_overhead.c):
// ZOLT_LineReset on a null handle, refused by the library at once, through
// the bare koffi function, through Board.lineReset with its checks, and
// through lineResetAsync (a worker thread and back) awaited one at a time.
'use strict';

const zolt = require('..');
const { load } = require('../lib/native');

function perCall(call, calls) {
    const started = process.hrtime.bigint();
    for (let i = 0; i < calls; ++i) call();
    return Number(process.hrtime.bigint() - started) / calls;
}

(async () => {
    const { fn } = load();
    const board = new zolt.Board(0, 0n); // an open-looking board on a null handle
    if (fn.lineReset(null) !== zolt.Result.INVALID_HANDLE || board.lineReset() !== zolt.Result.INVALID_HANDLE)
        throw new Error('LineReset(NULL) did not give INVALID_HANDLE');
    const calls = 500000;
    console.log(`Node koffi    ${perCall(() => fn.lineReset(null), calls).toFixed(1).padStart(8)} ns a call`);
    console.log(`Node Board    ${perCall(() => board.lineReset(), calls).toFixed(1).padStart(8)} ns a call`);
    const asyncCalls = 20000;
    const started = process.hrtime.bigint();
    for (let i = 0; i < asyncCalls; ++i) await board.lineResetAsync();
    const each = Number(process.hrtime.bigint() - started) / asyncCalls;
    console.log(`Node async    ${each.toFixed(1).padStart(8)} ns a call (awaited one at a time)`);
})();
