// SPDX-License-Identifier: MIT
// The first board's unit 0: its current data, then a record of two bytes.
const zolt = require('zolt');

(async () => {
    const count = await zolt.scanAsync();
    if (count === 0) return console.log('no board found');
    const board = await zolt.openAsync(0);
    const { result, data } = await board.getDataAsync(0, 16);
    console.log('getData:', zolt.Result[result], result >= zolt.Result.STATUS_11 ? data : '');
    console.log('putData:', zolt.Result[await board.putDataAsync(0, [0x10, 0x20])]);
    await board.closeAsync();
})();
