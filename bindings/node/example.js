// SPDX-License-Identifier: MIT
// The first board's unit 0: its current data, then a record of two bytes.
// A status is the board's answer; a failure (no board answering, a driver
// error) rejects with a zolt.ZoltError.
const zolt = require('zolt');

async function main() {
    const count = await zolt.scan();
    console.log(`${count} board(s)`);
    if (count === 0) return;
    const board = await zolt.open(0);
    try {
        const { result, data } = await board.getData(0, 16);
        console.log('getData:', zolt.Result[result], data);
        console.log('putData:', zolt.Result[await board.putData(0, [0x10, 0x20])]);
    } finally {
        await board.close();
    }
}

main().catch((error) => {
    console.error(error instanceof zolt.ZoltError ? `${error.code}: ${error.message}` : error);
    process.exitCode = 1;
});
