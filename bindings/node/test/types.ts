// SPDX-License-Identifier: MIT
// Compiled, never run: the declarations in index.d.ts describe the package as
// a TypeScript host program uses it (tsc --noEmit --strict in CI).
import * as zolt from '..';
async function main(): Promise<void> {
    const n: number = await zolt.scanAsync();
    const board: zolt.Board = zolt.open(n - 1);
    const r: zolt.Result = board.standby(0);
    const reply = board.getData(0, 16);
    const b: Buffer = reply.data;
    const own = board.getData(1, new Uint8Array(4));
    const u: Uint8Array = own.data;
    const name: string = zolt.Result[r];
    if (reply.result === zolt.Result.STATUS_44) console.log(name, b, u);
    await board.putDataAsync(1, [1, 2]);
    board.putRecord(0, zolt.buildRecord([1]));
    try { zolt.open(9); } catch (e) { if (e instanceof zolt.ZoltError) console.log(e.result); }
    await board.closeAsync();
}
main();
