// SPDX-License-Identifier: MIT
// The binding against the scripted boards of bindings/testing/boards.sh, through
// the virtual D2XX driver: source bindings/testing/env.sh first.
using System;
using System.Collections.Generic;
using System.Threading;
using System.Threading.Tasks;

namespace Zolt.Tests
{
    internal static class BoardTests
    {
        private static byte[] Padded(int size, params byte[] reply)
        {
            var buffer = new byte[size];
            reply.CopyTo(buffer, 0);
            return buffer;
        }

        private static int Main()
        {
            return TestRunner.Run(new TestList
            {
                { "scan counts the virtual boards", () =>
                {
                    Assert.True(Environment.GetEnvironmentVariable("ZOLT_VIRTUAL_D2XX") != null,
                                "source bindings/testing/env.sh first");
                    Assert.Equal(4, Board.Scan());
                    Assert.Equal(4, Board.ScanAsync().Result);
                } },
                { "commands give the scripted statuses and data", () =>
                {
                    using (Board board = Board.Open(0))
                    {
                        Assert.Equal(Result.Ok, board.LineReset(), "LineReset");
                        Assert.Equal(Result.Status22, board.Standby(0), "Standby(0)");
                        Assert.Equal(Result.Status11, board.StandbyAsync(1).Result, "Standby(1)");
                        Reply data = board.GetData(0);
                        Assert.Equal(Result.Status44, data.Result, "GetData(0)");
                        Assert.Bytes(Padded(64, 0x44, 0x01, 0x02), data.Data, "GetData(0)");
                        Reply all = board.GetAllDataAsync(1, 6).Result;
                        Assert.Equal(Result.StatusEE, all.Result, "GetAllData(1)");
                        Assert.Bytes(Padded(6, 0xEE, 0xA1, 0xA2, 0xA3), all.Data, "GetAllData(1)");
                        // A status byte the library does not know.
                        Assert.Equal(Result.DeviceError, board.GetAllData(0).Result, "GetAllData(0)");
                    }
                } },
                { "the reply goes into the caller's buffer and no further", () =>
                {
                    using (Board board = Board.Open(0))
                    {
                        var buffer = new byte[] { 0xAA, 0xAA };
                        board.GetData(0, buffer);
                        Assert.Bytes(new byte[] { 0x44, 0x01 }, buffer);
                        var empty = new byte[0];
                        // No room for the reply: the library cannot check it.
                        Assert.Equal(Result.CommError, board.GetData(0, empty), "empty buffer");
                    }
                } },
                { "a record built by the binding reaches the board", () =>
                {
                    using (Board board = Board.Open(0))
                    {
                        Assert.Equal(Result.Status33, board.PutDataAsync(1, new byte[] { 0x10, 0x20 }).Result);
                        // The board keeps a good record as the unit's get-data data.
                        Reply reply = board.GetData(1, 4);
                        Assert.Equal(Result.Status11, reply.Result);
                        Assert.Bytes(new byte[] { 0x11, 0x10, 0x20, 0x00 }, reply.Data);
                    }
                    Assert.Bytes(new byte[] { 0, 0 }, Record.Build(new byte[0]));
                    Assert.Bytes(new byte[] { 2, 0x10, 0x20, 0x32 }, Record.Build(new byte[] { 0x10, 0x20 }));
                } },
                { "a raw record keeps the caller's check byte", () =>
                {
                    using (Board board = Board.Open(0))
                    {
                        Assert.Equal(Result.InvalidParameter, board.PutRecord(1, new byte[] { 2, 0x10, 0x20, 0x00 }));
                        Assert.Equal(Result.Status33, board.PutRecord(1, new byte[] { 2, 0x10, 0x20, 0x32 }));
                    }
                } },
                { "a board that NAKs gives CommError, then recovers", () =>
                {
                    using (Board board = Board.Open(1))
                    {
                        Assert.Equal(Result.CommError, board.LineReset());
                        Assert.Equal(Result.Ok, board.LineResetAsync().Result);
                    }
                } },
                { "bad arguments throw before the library", () =>
                {
                    using (Board board = Board.Open(0))
                    {
                        Assert.Throws<ArgumentOutOfRangeException>(() => board.Standby(2), "Standby(2)");
                        Assert.Throws<ArgumentOutOfRangeException>(() => board.GetData(-1), "GetData(-1)");
                        Assert.Throws<ArgumentNullException>(() => board.GetData(0, null), "null buffer");
                        Assert.Throws<ArgumentNullException>(() => board.PutData(0, null), "null data");
                        Assert.Throws<ArgumentNullException>(() => board.PutRecord(0, null), "null record");
                        Assert.Throws<ArgumentException>(() => board.PutData(0, new byte[256]), "256 bytes");
                        // Shorter than its count says: the library would read past its end.
                        Assert.Throws<ArgumentException>(() => board.PutRecord(0, new byte[] { 5, 1, 4 }), "short record");
                        Assert.Throws<ArgumentOutOfRangeException>(() => Board.Open(-1), "Open(-1)");
                    }
                } },
                { "open failures throw with the result", () =>
                {
                    var error = Assert.Throws<ZoltException>(() => Board.Open(4));
                    Assert.Equal(Result.InvalidParameter, error.Result);
                    using (Board.Open(2))
                        Assert.Throws<ZoltException>(() => Board.Open(2), "open already");
                } },
                { "use after close throws; a second close is harmless", () =>
                {
                    Board board = Board.Open(3);
                    Assert.Equal(Result.Ok, board.Close());
                    Assert.True(board.IsClosed, "IsClosed");
                    Assert.Throws<ObjectDisposedException>(() => board.LineReset());
                    Assert.Throws<ObjectDisposedException>(() => board.GetData(0, new byte[4]));
                    Assert.Equal(Result.Ok, board.Close());
                    board.Dispose();
                    Board.Open(3).Dispose(); // the position is free again
                } },
                { "two boards from two threads run at once", () =>
                {
                    // Board 2 answers 300 ms late. Board 3's command, started while board 2's
                    // runs, ends first only if the binding lets the two calls run at once.
                    var finished = new List<int>();
                    using (Board slow = Board.Open(2))
                    using (Board fast = Board.Open(3))
                    {
                        Func<Board, Reply> run = board =>
                        {
                            Reply reply = board.GetData(0, 3);
                            lock (finished) finished.Add(board.Position);
                            return reply;
                        };
                        Task<Reply> first = Task.Run(() => run(slow));
                        Thread.Sleep(50);
                        Task<Reply> second = Task.Run(() => run(fast));
                        Assert.Bytes(new byte[] { 0x11, 2, 2 }, first.Result.Data, "board 2");
                        Assert.Bytes(new byte[] { 0x11, 3, 3 }, second.Result.Data, "board 3");
                    }
                    Assert.Equal("3,2", string.Join(",", finished));
                } },
                { "scan waits for a running command", () =>
                {
                    var order = new List<string>();
                    using (Board slow = Board.Open(2)) // answers 300 ms late
                    {
                        Task command = Task.Run(() =>
                        {
                            slow.GetData(0, 3);
                            lock (order) order.Add("command");
                        });
                        Thread.Sleep(50);
                        Board.Scan();
                        lock (order) order.Add("scan");
                        command.Wait();
                    }
                    Assert.Equal("command,scan", string.Join(",", order));
                } },
            });
        }
    }
}
