// SPDX-License-Identifier: MIT
// The Zolt package end to end, as a program on the user's platform takes it, against the
// virtual boards of bindings/testing/boards.sh with ZOLT_VIRTUAL_D2XX_MORE added: on
// Windows (or Wine) with zolt_native.dll and the virtual ftd2xx.dll beside the program.
// One line per check, "ok" or "FAIL", and "N passed, N failed" at the end.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Runtime.CompilerServices;
using System.Runtime.Versioning;
using System.Threading;
using Zolt;

const int Scripted = 0, Naks = 1, Slow = 2, Plain = 3, Silent = 4, Unplugs = 5;
int passed = 0, failed = 0;

void Check(string name, Action check)
{
    try
    {
        check();
        ++passed;
        Console.WriteLine("ok    " + name);
    }
    catch (Exception error)
    {
        ++failed;
        Console.WriteLine("FAIL  " + name + ": " + error);
    }
}

void Expect<T>(T expected, T actual, string what)
{
    if (!EqualityComparer<T>.Default.Equals(expected, actual))
        throw new Exception($"{what}: expected {expected}, got {actual}");
}

void Bytes(string expected, byte[] actual, string what) =>
    Expect(expected, BitConverter.ToString(actual ?? new byte[0]), what);

ZoltException Throws(Result expected, Action call, string what)
{
    try
    {
        call();
    }
    catch (ZoltException error)
    {
        Expect(expected, error.Result, what);
        return error;
    }
    throw new Exception(what + ": threw nothing, not ZoltException " + expected);
}

string built = typeof(Board).Assembly.GetCustomAttributes(typeof(TargetFrameworkAttribute), false)
    .Cast<TargetFrameworkAttribute>().Single().FrameworkName;
Console.WriteLine($"Zolt {built} in a {IntPtr.Size * 8}-bit process on {Environment.OSVersion}");

Check("the assembly is the build asked for", () =>
{
#if ZOLT_NETSTANDARD
    Expect(true, built.StartsWith(".NETStandard,Version=v2.0"), built);
#else
    Expect(true, built.StartsWith(".NETCoreApp,Version=v8.0"), built);
#endif
});

Check("scan counts the virtual boards", () => Expect(6, Board.Scan(), "Scan"));

Check("every command gives the scripted status and data", () =>
{
    using Board board = Board.Open(Scripted);
    board.LineReset();
    Expect(Result.Status22, board.Standby(0), "Standby(0)");
    Expect(Result.Status11, board.StandbyAsync(1).Result, "Standby(1)");
    Reply data = board.GetData(0, 4);
    Expect(Result.Status44, data.Result, "GetData(0)");
    Bytes("44-01-02-00", data.Data, "GetData(0)");
    Reply all = board.GetAllDataAsync(1, 5).Result;
    Expect(Result.StatusEE, all.Result, "GetAllData(1)");
    Bytes("EE-A1-A2-A3-00", all.Data, "GetAllData(1)");
    Expect(Result.Status33, board.PutData(1, new byte[] { 0x10, 0x20 }), "PutData(1)");
    Bytes("11-10-20", board.GetData(1, 3).Data, "GetData(1) after PutData");
    Throws(Result.InvalidParameter, () => board.PutRecord(1, new byte[] { 2, 0x10, 0x20, 0x00 }), "a wrong check byte");
    ZoltException unknown = Throws(Result.DeviceError, () => board.GetAllData(0, 2), "GetAllData(0)");
    Bytes("5A-00", unknown.ReplyData, "GetAllData(0)'s reply");
});

Check("a NAK throws CommError, and the board answers the next command", () =>
{
    using Board board = Board.Open(Naks);
    Throws(Result.CommError, () => board.LineReset(), "LineReset");
    board.LineReset();
});

Check("a silent board throws CommError after three attempts", () =>
{
    using Board board = Board.Open(Silent);
    var clock = Stopwatch.StartNew();
    Throws(Result.CommError, () => board.GetData(0, 3), "GetData");
    Console.WriteLine($"      CommError after {clock.ElapsedMilliseconds} ms");
    Expect(true, clock.ElapsedMilliseconds > 1000 && clock.ElapsedMilliseconds < 5000, "about 1.5 s");
});

Check("an unplugged board throws CommError; Reopen finds it gone", () =>
{
    using Board board = Board.Open(Unplugs);
    board.LineReset();
    Throws(Result.CommError, () => board.Standby(0), "Standby as the board leaves");
    Throws(Result.InvalidParameter, () => board.Reopen(), "Reopen");
    Throws(Result.InvalidHandle, () => board.LineReset(), "LineReset after a failed Reopen");
    Expect(5, Board.Scan(), "Scan");
});

Check("Reopen gives a board a new handle", () =>
{
    using Board board = Board.Open(Plain);
    board.Reopen();
    Bytes("11-03-03", board.GetData(0, 3).Data, "GetData");
});

Check("two boards from two threads run at once", () =>
{
    // Board 2 answers 300 ms late: board 3's command, started while board 2's runs,
    // ends first only if the two calls run at once.
    var finished = new List<int>();
    var replies = new Reply[2];
    using Board slow = Board.Open(Slow), fast = Board.Open(Plain);
    var threads = new[] { slow, fast }.Select((board, slot) => new Thread(() =>
    {
        replies[slot] = board.GetData(0, 3);
        lock (finished) finished.Add(board.Position);
    })).ToArray();
    threads[0].Start();
    Thread.Sleep(50);
    threads[1].Start();
    foreach (Thread thread in threads)
        thread.Join();
    Bytes("11-02-02", replies[0].Data, "board 2");
    Bytes("11-03-03", replies[1].Data, "board 3");
    Expect("3,2", string.Join(",", finished), "the order they finished in");
});

Check("many calls in a row keep the stack as it was", () =>
{
    // A caller that takes the library's __stdcall functions for cdecl ones pops their
    // arguments a second time: on 32-bit Windows the stack is off after every call.
    int count = 0;
    for (int i = 0; i < 2000; ++i)
        count += Board.Scan();
    Expect(2000 * 5, count, "boards counted");
});

[MethodImpl(MethodImplOptions.NoInlining)]
static WeakReference OpenAndForget(int position) => new WeakReference(Board.Open(position));

Check("a forgotten board is closed by the runtime", () =>
{
    WeakReference forgotten = OpenAndForget(Plain);
    for (int i = 0; i < 3 && forgotten.IsAlive; ++i)
    {
        GC.Collect();
        GC.WaitForPendingFinalizers();
    }
    Board.Open(Plain).Dispose();
});

Console.WriteLine($"{passed} passed, {failed} failed");
return failed == 0 ? 0 : 1;
