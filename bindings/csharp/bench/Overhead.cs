// SPDX-License-Identifier: MIT
// The binding's cost of one call beside C's (bench/call_overhead.c):
// ZOLT_LineReset on a null handle, refused by the library at once, through the
// bare StdCall delegate and through Board.LineReset with its checks and locks.
// Built together with the assembly's sources, for the internal delegate.
using System;
using System.Diagnostics;
using System.Reflection;
using Zolt;

static class Overhead
{
    static double PerCall(Func<Result> call, int calls)
    {
        var clock = Stopwatch.StartNew();
        for (int i = 0; i < calls; ++i)
            call();
        return clock.Elapsed.TotalMilliseconds * 1e6 / calls;
    }

    static void Main()
    {
        NativeMethods native = NativeMethods.Get();
        // An open-looking board on a null handle.
        var board = (Board)typeof(Board).GetConstructor(BindingFlags.NonPublic | BindingFlags.Instance, null,
            new[] { typeof(NativeMethods), typeof(int), typeof(IntPtr) }, null)
            .Invoke(new object[] { native, 0, IntPtr.Zero });
        if (native.LineReset(IntPtr.Zero) != Result.InvalidHandle || board.LineReset() != Result.InvalidHandle)
            throw new Exception("LineReset(NULL) did not give InvalidHandle");
        const int calls = 2000000;
        PerCall(() => native.LineReset(IntPtr.Zero), calls / 10); // warm the JIT
        Console.WriteLine(".NET delegate {0,8:F1} ns a call", PerCall(() => native.LineReset(IntPtr.Zero), calls));
        Console.WriteLine(".NET Board    {0,8:F1} ns a call", PerCall(board.LineReset, calls));
    }
}
