// SPDX-License-Identifier: MIT
// What every call of the library returns (zolt.h's ResultCode), with the
// reverse mapping a TypeScript enum has: Result[9] === 'STATUS_44'.
'use strict';

const Result = {};
for (const [name, value] of Object.entries({
    OK: 0, INVALID_HANDLE: 1, COMM_ERROR: 2, INVALID_PARAMETER: 3, DEVICE_ERROR: 5,
    STATUS_11: 6, STATUS_22: 7, STATUS_33: 8, STATUS_44: 9, STATUS_EE: 10, STATUS_FF: 11,
})) {
    Result[name] = value;
    Result[value] = name;
}
Object.freeze(Result);

// What a failure means, for the error's message.
const meanings = {
    [Result.INVALID_HANDLE]: 'not an open board of this library',
    [Result.COMM_ERROR]: 'the board did not take the command, or no valid reply came',
    [Result.INVALID_PARAMETER]: 'refused by the library',
    [Result.DEVICE_ERROR]: 'the driver failed, or the board answered a status the library does not know',
};

// A failure the library returned: a transport or driver failure, a handle it
// does not know, or an argument it refused. `code` is the result's name
// (ZOLT_COMM_ERROR), `result` its number; `data` is the reply buffer as the
// library left it, for the commands that fill one.
class ZoltError extends Error {
    constructor(call, result, data) {
        const name = Result[result] ?? String(result);
        super(`zolt: ${call}: ZOLT_${name} (${meanings[result] ?? 'an unknown result'})`);
        this.name = 'ZoltError';
        this.code = `ZOLT_${name}`;
        this.result = result;
        if (data !== undefined) this.data = data;
    }
}

// A status (the board's answer) is returned; OK is what a call without an
// answer gives; anything else is thrown. `call` and the board's `position`
// name the call in the error's message.
function check(result, call, position, data) {
    if (result >= Result.STATUS_11 || result === Result.OK) return result;
    throw new ZoltError(position === undefined ? call : `${call} on board ${position}`, result, data);
}

module.exports = { Result, ZoltError, check };
