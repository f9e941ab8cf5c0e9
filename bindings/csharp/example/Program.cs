// SPDX-License-Identifier: MIT
// The first board's unit 0: its current data, then a record of two bytes.
using System;
using Zolt;

int count = Board.Scan();
Console.WriteLine($"{count} board(s)");
if (count == 0)
{
    Console.WriteLine("no board found");
    return 0;
}
using Board board = Board.Open(0);
try
{
    Reply reply = board.GetData(0, 16);              // unit 0, a 16-byte buffer
    Console.WriteLine($"GetData: {reply.Result} {BitConverter.ToString(reply.Data, 0, 3)}");
    Result status = board.PutData(0, new byte[] { 0x10, 0x20 });
    Console.WriteLine($"PutData: {status}");
    return 0;
}
catch (ZoltException e)                            // the board did not answer, or the driver failed
{
    Console.Error.WriteLine(e.Message);
    return 1;
}
