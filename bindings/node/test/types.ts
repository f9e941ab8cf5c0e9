// SPDX-License-Identifier: MIT
// Compiled, never run: the declarations in index.d.ts describe the package as
// a TypeScript host program uses it (tsc --noEmit --strict in CI).
import * as zolt from '..';
async function main(): Promise<void> {
    const n: number = await zolt.scan();
    const board: zolt.Board = await zolt.open(n - 1);
    const s: zolt.Status = await board.standby(0);
    const reply = await board.getData(0, 16);
    const b: Buffer = reply.data;
    const own = board.getDataSync(1, new Uint8Array(4));
    const u: Uint8Array = own.data;
    const name: string = zolt.Result[s];
    if (reply.result === zolt.Result.STATUS_44) console.log(name, b, u);
    await board.putData(1, [1, 2]);
    board.putDataSync(1, Buffer.from([1, 2]));
    board.putRecordSync(0, zolt.buildRecord([1]));
    try {
        await board.lineReset();
    } catch (e) {
        if (e instanceof zolt.ZoltError && e.code === 'ZOLT_COMM_ERROR') await board.reopen();
        else if (e instanceof zolt.ZoltError) console.log(e.result, e.data);
    }
    const other = zolt.openSync(0);
    other.reopenSync();
    other.closeSync();
    await board[Symbol.asyncDispose]();
}
main();
