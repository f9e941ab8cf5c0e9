// SPDX-License-Identifier: MIT
// The binding against the scripted boards of bindings/testing/boards.sh, through the
// virtual D2XX driver: source bindings/testing/env.sh and add ZOLT_VIRTUAL_D2XX_MORE first.
// The boards are shared by the whole process, so the tests run one at a time.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Runtime.CompilerServices;
using System.Runtime.Versioning;
using System.Threading;
using System.Threading.Tasks;
using Xunit;

[assembly: CollectionBehavior(DisableTestParallelization = true)]

namespace Zolt.Tests
{
    public class BoardTests
    {
        private const int Scripted = 0, Naks = 1, Slow = 2, Plain = 3, Unplugs = 5;

        // Board 5 leaves the bus in one test, and the count with it.
        private static volatile bool unplugged;

        // Open needs a scan first; a scan in each test keeps them independent of their order.
        public BoardTests() => Board.Scan();

        private static byte[] Padded(int size, params byte[] reply)
        {
            var buffer = new byte[size];
            reply.CopyTo(buffer, 0);
            return buffer;
        }

        [Fact]
        public void TheAssemblyUnderTestIsTheBuildAskedFor()
        {
            string built = typeof(Board).Assembly.GetCustomAttributes(typeof(TargetFrameworkAttribute), false)
                .Cast<TargetFrameworkAttribute>().Single().FrameworkName;
#if ZOLT_NETSTANDARD
            Assert.StartsWith(".NETStandard,Version=v2.0", built);
#else
            Assert.StartsWith(".NETCoreApp,Version=v8.0", built);
#endif
        }

        [Fact]
        public async Task ScanCountsTheVirtualBoards()
        {
            Assert.True(Environment.GetEnvironmentVariable("ZOLT_VIRTUAL_D2XX") != null,
                        "source bindings/testing/env.sh first");
            int expected = unplugged ? 5 : 6;
            Assert.Equal(expected, Board.Scan());
            Assert.Equal(expected, await Board.ScanAsync());
        }

        [Fact]
        public async Task CommandsGiveTheScriptedStatusesAndData()
        {
            using (Board board = Board.Open(Scripted))
            {
                board.LineReset();
                await board.LineResetAsync();
                Assert.Equal(Result.Status22, board.Standby(0));
                Assert.Equal(Result.Status11, await board.StandbyAsync(1));
                Reply data = board.GetData(0);
                Assert.Equal(Result.Status44, data.Result);
                Assert.Equal(Padded(64, 0x44, 0x01, 0x02), data.Data);
                Reply all = await board.GetAllDataAsync(1, 6);
                Assert.Equal(Result.StatusEE, all.Result);
                Assert.Equal(Padded(6, 0xEE, 0xA1, 0xA2, 0xA3), all.Data);
            }
        }

        [Fact]
        public void AnUnknownStatusByteThrowsDeviceErrorWithTheReply()
        {
            using (Board board = Board.Open(Scripted))
            {
                var error = Assert.Throws<ZoltException>(() => board.GetAllData(0, 4));
                Assert.Equal(Result.DeviceError, error.Result);
                Assert.Equal(new byte[] { 0x5A, 0, 0, 0 }, error.ReplyData);
                var buffer = new byte[] { 0xAA, 0xAA };
                error = Assert.Throws<ZoltException>(() => board.GetAllData(0, buffer));
                Assert.Same(buffer, error.ReplyData);
                Assert.Equal(new byte[] { 0x5A, 0xAA }, buffer);
            }
        }

        [Fact]
        public void TheReplyGoesIntoTheCallersBufferAndNoFurther()
        {
            using (Board board = Board.Open(Scripted))
            {
                var buffer = new byte[] { 0xAA, 0xAA, 0xAA, 0xAA, 0xAA };
                Assert.Equal(Result.Status44, board.GetData(0, buffer));
                Assert.Equal(new byte[] { 0x44, 0x01, 0x02, 0xAA, 0xAA }, buffer);
                // No room for the whole reply: the library cannot check it.
                var error = Assert.Throws<ZoltException>(() => board.GetData(0, new byte[2]));
                Assert.Equal(Result.CommError, error.Result);
                Assert.Null(error.ReplyData);
            }
        }

        [Fact]
        public async Task ARecordBuiltByTheBindingReachesTheBoard()
        {
            using (Board board = Board.Open(Scripted))
            {
                Assert.Equal(Result.Status33, await board.PutDataAsync(1, new byte[] { 0x10, 0x20 }));
                // The board keeps a good record as the unit's get-data data.
                Assert.Equal(new byte[] { 0x11, 0x10, 0x20, 0x00 }, board.GetData(1, 4).Data);
                // A raw record keeps the caller's check byte: a wrong one is the library's to refuse.
                var error = Assert.Throws<ZoltException>(() => board.PutRecord(1, new byte[] { 2, 0x10, 0x20, 0x00 }));
                Assert.Equal(Result.InvalidParameter, error.Result);
                Assert.Equal(Result.Status33, board.PutRecord(1, new byte[] { 2, 0x10, 0x20, 0x32 }));
            }
        }

        [Theory]
        [InlineData(new byte[0], new byte[] { 0, 0 })]
        [InlineData(new byte[] { 0x10, 0x20 }, new byte[] { 2, 0x10, 0x20, 0x32 })]
        [InlineData(new byte[] { 0xFF }, new byte[] { 1, 0xFF, 0xFE })]
        public void RecordBuildAddsCountAndCheckByte(byte[] data, byte[] record)
        {
            Assert.Equal(record, Record.Build(data));
        }

        [Fact]
        public async Task ABoardThatNaksThrowsCommErrorThenRecovers()
        {
            using (Board board = Board.Open(Naks))
            {
                IOException error = Assert.Throws<ZoltException>(() => board.LineReset());
                Assert.Equal(Result.CommError, ((ZoltException)error).Result);
                await board.LineResetAsync();
            }
        }

        [Fact]
        public void BadArgumentsThrowBeforeTheLibrary()
        {
            using (Board board = Board.Open(Scripted))
            {
                var cases = new (Type, Action)[]
                {
                    (typeof(ArgumentOutOfRangeException), () => board.Standby(2)),
                    (typeof(ArgumentOutOfRangeException), () => board.GetData(-1)),
                    (typeof(ArgumentOutOfRangeException), () => board.GetAllData(0, -1)),
                    (typeof(ArgumentNullException), () => board.GetData(0, null)),
                    (typeof(ArgumentNullException), () => board.PutData(0, null)),
                    (typeof(ArgumentNullException), () => board.PutRecord(0, null)),
                    (typeof(ArgumentException), () => board.PutData(0, new byte[256])),
                    // Shorter than its count says: the library would read past its end.
                    (typeof(ArgumentException), () => board.PutRecord(0, new byte[] { 5, 1, 4 })),
                    (typeof(ArgumentOutOfRangeException), () => Board.Open(-1)),
                    (typeof(ArgumentOutOfRangeException), () => Board.OpenAsync(-1)),
                };
                foreach ((Type type, Action call) in cases)
                    Assert.IsType(type, Xunit.Record.Exception(call));
            }
        }

        [Fact]
        public void OpenFailuresThrowWithTheResult()
        {
            var error = Assert.Throws<ZoltException>(() => Board.Open(6));
            Assert.Equal(Result.InvalidParameter, error.Result);
            using (Board.Open(Plain))
                Assert.Equal(Result.InvalidParameter, Assert.Throws<ZoltException>(() => Board.Open(Plain)).Result);
        }

        [Fact]
        public void UseAfterCloseThrowsAndClosingAgainDoesNothing()
        {
            Board board = Board.Open(Plain);
            board.Close();
            Assert.True(board.IsClosed);
            Assert.Throws<ObjectDisposedException>(() => board.LineReset());
            Assert.Throws<ObjectDisposedException>(() => board.GetData(0, new byte[4]));
            Assert.Throws<ObjectDisposedException>(() => board.Reopen());
            board.Close();
            board.Dispose();
            Board.Open(Plain).Dispose(); // the position is free again
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static WeakReference OpenAndForget(int position) => new WeakReference(Board.Open(position));

        [Fact]
        public void AForgottenBoardIsClosedByTheRuntime()
        {
            WeakReference forgotten = OpenAndForget(Plain);
            Assert.Throws<ZoltException>(() => Board.Open(Plain)); // still open
            for (int i = 0; i < 3 && forgotten.IsAlive; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            Assert.False(forgotten.IsAlive);
            Board.Open(Plain).Dispose();
        }

        [Fact]
        public async Task ReopenGivesTheBoardANewHandle()
        {
            using (Board board = Board.Open(Plain))
            {
                board.Reopen();
                Assert.Equal(new byte[] { 0x11, 3, 3 }, board.GetData(0, 3).Data);
                await board.ReopenAsync();
                board.LineReset();
            }
        }

        [Fact]
        public void AnUnpluggedBoardThrowsCommErrorAndReopenSaysItIsGone()
        {
            Assert.False(unplugged, "board 5 is unplugged once a process");
            Assert.Equal(6, Board.Scan());
            using (Board board = Board.Open(Unplugs))
            {
                board.LineReset();
                unplugged = true; // as the next frame arrives
                Assert.Equal(Result.CommError, Assert.Throws<ZoltException>(() => board.Standby(0)).Result);
                Assert.Equal(Result.CommError, Assert.Throws<ZoltException>(() => board.LineReset()).Result);
                // The way back: close, scan, open the same position. There is none now.
                Assert.Equal(Result.InvalidParameter, Assert.Throws<ZoltException>(() => board.Reopen()).Result);
                Assert.Equal(Result.InvalidHandle, Assert.Throws<ZoltException>(() => board.LineReset()).Result);
                Assert.Equal(Result.InvalidParameter, Assert.Throws<ZoltException>(() => board.Reopen()).Result);
            }
            Assert.Equal(5, Board.Scan());
        }

        [Fact]
        public void TwoBoardsFromTwoThreadsRunAtOnce()
        {
            // Board 2 answers 300 ms late. Board 3's command, started while board 2's runs,
            // ends first only if the binding lets the two calls run at once. Threads of their
            // own: the thread pool of a small machine may start the second one late.
            var finished = new List<int>();
            var replies = new Reply[2];
            using (Board slow = Board.Open(Slow))
            using (Board fast = Board.Open(Plain))
            {
                Thread Start(Board board, int slot)
                {
                    var thread = new Thread(() =>
                    {
                        replies[slot] = board.GetData(0, 3);
                        lock (finished) finished.Add(board.Position);
                    });
                    thread.Start();
                    return thread;
                }
                Thread first = Start(slow, 0);
                Thread.Sleep(50);
                Thread second = Start(fast, 1);
                first.Join();
                second.Join();
            }
            Assert.Equal(new byte[] { 0x11, 2, 2 }, replies[0].Data);
            Assert.Equal(new byte[] { 0x11, 3, 3 }, replies[1].Data);
            Assert.Equal(new[] { Plain, Slow }, finished);
        }

        [Fact]
        public void ScanWaitsForARunningCommand()
        {
            using (Board slow = Board.Open(Slow)) // answers 300 ms late
            {
                // Threads of their own: the thread pool may start a queued
                // task only once the command is over, and prove nothing.
                var command = new Thread(() => slow.GetData(0, 3));
                command.Start();
                Assert.True(SpinWait.SpinUntil(() => Board.Gate.CurrentReadCount == 1, 5000),
                            "the command never started");
                // With the command under way (some 300 ms left), a scan must
                // wait at the gate until the command is done.
                var scan = new Thread(() => Board.Scan());
                scan.Start();
                bool scanWaited = SpinWait.SpinUntil(() => Board.Gate.WaitingWriteCount == 1, 5000);
                command.Join();
                scan.Join();
                Assert.True(scanWaited, "the scan did not wait for the running command");
            }
        }
    }
}
