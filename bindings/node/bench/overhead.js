// SPDX-License-Identifier: MIT
// The binding's cost of one call beside C's (bench/call_overhead.c), each
// time one ZOLT_LineReset on a null handle, which the library refuses at once:
// through the bare koffi function; through board.lineResetSync() and
// board.lineReset() (a worker thread and back, awaited one at a time), with
// their checks and gate, the refusal taken as an answer (as a command's status
// is); and a refusal as a program meets it, a ZoltError thrown.
'use strict';

const { load } = require('../lib/native');
const { Result } = require('../lib/result');
const { boardOn } = require('../lib/board');

// Each after a warm-up of a tenth as many calls, so that every line is timed on optimised code.
function perCall(call, calls) {
    for (let i = 0; i < calls / 10; ++i) call();
    const started = process.hrtime.bigint();
    for (let i = 0; i < calls; ++i) call();
    return Number(process.hrtime.bigint() - started) / calls;
}

async function perAwaitedCall(call, calls) {
    for (let i = 0; i < calls / 10; ++i) await call();
    const started = process.hrtime.bigint();
    for (let i = 0; i < calls; ++i) await call();
    return Number(process.hrtime.bigint() - started) / calls;
}

const line = (name, ns, note = '') =>
    console.log(`${name.padEnd(14)}${ns.toFixed(1).padStart(8)} ns a call${note}`);

(async () => {
    const { fn } = load();
    const lineReset = fn.lineReset;
    if (lineReset(null) !== Result.INVALID_HANDLE)
        throw new Error('LineReset(NULL) did not give INVALID_HANDLE');
    const board = boardOn(0, 0n); // an open-looking board on a null handle
    const calls = 500000;
    line('Node koffi', perCall(() => lineReset(null), calls));

    // The board's calls, with the library's refusal read as OK.
    fn.lineReset = Object.assign((handle) => (lineReset(handle), Result.OK), {
        async: (handle, done) => lineReset.async(handle, (error) => done(error, Result.OK)),
    });
    line('Node Sync', perCall(() => board.lineResetSync(), calls));
    line('Node Promise', await perAwaitedCall(() => board.lineReset(), 20000));

    fn.lineReset = lineReset;
    const refused = () => {
        try {
            board.lineResetSync();
        } catch (error) {
            if (error.result === Result.INVALID_HANDLE) return;
            throw error;
        }
        throw new Error('LineReset(NULL) did not give INVALID_HANDLE');
    };
    line('Node refused', perCall(refused, 50000), ' (Sync, a ZoltError thrown)');
})();
