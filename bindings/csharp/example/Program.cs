// SPDX-License-Identifier: MIT
// The first board's unit 0: its current data, then a record of two bytes.
using System;
using Zolt;

static class Example
{
    static void Main()
    {
        int count = Board.Scan();
        Console.WriteLine(count + " board(s)");
        if (count == 0) { Console.WriteLine("no board found"); return; }
        using (Board board = Board.Open(0))
        {
            Reply reply = board.GetData(0, 16);
            Console.WriteLine("GetData: " + reply.Result + " " + (reply.IsStatus ? BitConverter.ToString(reply.Data) : ""));
            Console.WriteLine("PutData: " + board.PutData(0, new byte[] { 0x10, 0x20 }));
        }
    }
}
