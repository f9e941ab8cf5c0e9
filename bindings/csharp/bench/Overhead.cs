// SPDX-License-Identifier: MIT
// The binding's cost of one call beside C's (bench/call_overhead.c): ZOLT_LineReset on
// a null handle, refused by the library at once, through the bare binding of the
// function (a function pointer in the net8.0 build, a StdCall delegate in the
// netstandard2.0 one), and through Board.LineReset, where the refusal is thrown.
using System;
using System.Diagnostics;
using Zolt;

static double PerCall(Action call, int calls)
{
    var clock = Stopwatch.StartNew();
    for (int i = 0; i < calls; ++i)
        call();
    return clock.Elapsed.TotalMilliseconds * 1e6 / calls;
}

NativeMethods native = NativeMethods.Get();
if (native.LineReset(IntPtr.Zero) != Result.InvalidHandle)
    throw new Exception("LineReset(NULL) did not give InvalidHandle");
// An open-looking board on a null handle.
var board = new Board(native, 0, new BoardHandle(native, IntPtr.Zero));
const int calls = 2000000;
PerCall(() => native.LineReset(IntPtr.Zero), calls / 10); // warm the JIT
Console.WriteLine($".NET {NativeMethods.Binding,-17}{PerCall(() => native.LineReset(IntPtr.Zero), calls),8:F1} ns a call");
void Refused()
{
    try { board.LineReset(); }
    catch (ZoltException) { }
}
PerCall(Refused, 1000);
Console.WriteLine($".NET Board, thrown    {PerCall(Refused, calls / 100),8:F1} ns a call (the refusal as a ZoltException)");
