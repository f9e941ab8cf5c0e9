// SPDX-License-Identifier: MIT
using System;
using System.Threading;
using System.Threading.Tasks;

namespace Zolt
{
    /// <summary>
    /// An open Vorlund cash device interface board. Dispose it (or Close it) when done.
    /// </summary>
    /// <remarks>
    /// Threads: commands on different boards may run from different threads at once;
    /// one board's commands run one at a time, and Scan, Open and Close run alone, with
    /// no command running. The class keeps these rules for the caller, and the Async
    /// helpers, which run the calls on the thread pool, keep them too.
    /// </remarks>
    public sealed class Board : IDisposable
    {
        // Commands hold it shared, Scan/Open/Close exclusive; a waiting writer holds back new readers.
        private static readonly ReaderWriterLockSlim Gate = new ReaderWriterLockSlim();

        private readonly NativeMethods native;
        private readonly object busy = new object();
        private IntPtr handle;
        private bool closed;

        private Board(NativeMethods native, int position, IntPtr handle)
        {
            this.native = native;
            this.handle = handle;
            Position = position;
        }

        /// <summary>The board's position among the boards, from 0.</summary>
        public int Position { get; }

        /// <summary>True once the board is closed.</summary>
        public bool IsClosed => Volatile.Read(ref closed);

        /// <summary>
        /// Loads the native library from this file instead of the one the package carries
        /// (for example the D2XX build of libzolt.so). Call it before anything else. Without
        /// it the file the ZOLT_LIBRARY environment variable names is loaded, else the one
        /// beside the application, else the system's.
        /// </summary>
        public static void LoadLibrary(string path)
        {
            if (path == null)
                throw new ArgumentNullException(nameof(path));
            NativeMethods.Load(path);
        }

        /// <summary>Counts the attached boards; call it before Open.</summary>
        /// <exception cref="ZoltException">The driver cannot list its devices.</exception>
        public static int Scan()
        {
            NativeMethods native = NativeMethods.Get();
            Result result;
            uint count;
            Gate.EnterWriteLock();
            try { result = native.Scan(out count); }
            finally { Gate.ExitWriteLock(); }
            if (result != Result.Ok)
                throw new ZoltException("Scan", result);
            return (int)count;
        }

        /// <summary>Opens the board at a position (from 0) among the boards Scan counted.</summary>
        /// <exception cref="ZoltException">No openable board there, or the driver failed.</exception>
        public static Board Open(int position)
        {
            if (position < 0)
                throw new ArgumentOutOfRangeException(nameof(position), position, "a board position is 0 or more");
            NativeMethods native = NativeMethods.Get();
            Result result;
            IntPtr opened;
            Gate.EnterWriteLock();
            try { result = native.Open((uint)position, out opened); }
            finally { Gate.ExitWriteLock(); }
            if (result != Result.Ok)
                throw new ZoltException("Open of board " + position, result);
            return new Board(native, position, opened);
        }

        /// <summary>Scan on the thread pool.</summary>
        public static Task<int> ScanAsync() => Task.Run(() => Scan());

        /// <summary>Open on the thread pool.</summary>
        public static Task<Board> OpenAsync(int position) => Task.Run(() => Open(position));

        /// <summary>Closes the board; a second Close returns Ok.</summary>
        public Result Close()
        {
            lock (busy)
            {
                if (closed)
                    return Result.Ok;
                Gate.EnterWriteLock();
                try
                {
                    Volatile.Write(ref closed, true);
                    return native.Close(handle);
                }
                finally
                {
                    handle = IntPtr.Zero;
                    Gate.ExitWriteLock();
                }
            }
        }

        /// <summary>Close on the thread pool.</summary>
        public Task<Result> CloseAsync() => Task.Run(() => Close());

        /// <summary>Closes the board.</summary>
        public void Dispose() => Close();

        /// <summary>Resets the board's line: Ok, or CommError.</summary>
        public Result LineReset() => Run(h => native.LineReset(h));

        /// <summary>Puts unit 0 or 1 into standby: the board's status, or a failure.</summary>
        public Result Standby(int unit)
        {
            uint u = CheckUnit(unit);
            return Run(h => native.Standby(h, u));
        }

        /// <summary>
        /// Asks a unit for its current data into the caller's buffer, status byte first, at
        /// most buffer.Length bytes; the rest of the buffer is left as it was.
        /// </summary>
        public Result GetData(int unit, byte[] buffer) => Get(native.GetData, unit, buffer);

        /// <summary>Asks a unit for its current data into a new buffer of that size.</summary>
        public Reply GetData(int unit, int size = 64) => GetReply(native.GetData, unit, size);

        /// <summary>Asks a unit for all its data into the caller's buffer; otherwise as GetData.</summary>
        public Result GetAllData(int unit, byte[] buffer) => Get(native.GetAllData, unit, buffer);

        /// <summary>Asks a unit for all its data into a new buffer of that size.</summary>
        public Reply GetAllData(int unit, int size = 64) => GetReply(native.GetAllData, unit, size);

        /// <summary>Sends a unit data bytes (at most 255); the record and its check byte are built here.</summary>
        public Result PutData(int unit, byte[] data) => PutRecord(unit, Record.Build(data));

        /// <summary>
        /// Sends a record as given: count n, n data bytes, check byte. The check byte is the
        /// caller's: a wrong one gives InvalidParameter and nothing is sent.
        /// </summary>
        public Result PutRecord(int unit, byte[] record)
        {
            uint u = CheckUnit(unit);
            Record.CheckLength(record);
            return Run(h => native.PutData(h, u, record));
        }

        /// <summary>LineReset on the thread pool.</summary>
        public Task<Result> LineResetAsync() => Task.Run(() => LineReset());
        /// <summary>Standby on the thread pool.</summary>
        public Task<Result> StandbyAsync(int unit) => Task.Run(() => Standby(unit));
        /// <summary>GetData into a new buffer, on the thread pool.</summary>
        public Task<Reply> GetDataAsync(int unit, int size = 64) => Task.Run(() => GetData(unit, size));
        /// <summary>GetAllData into a new buffer, on the thread pool.</summary>
        public Task<Reply> GetAllDataAsync(int unit, int size = 64) => Task.Run(() => GetAllData(unit, size));
        /// <summary>PutData on the thread pool.</summary>
        public Task<Result> PutDataAsync(int unit, byte[] data) => Task.Run(() => PutData(unit, data));

        /// <summary>The board's position, and whether it is closed.</summary>
        public override string ToString() => "zolt board " + Position + (IsClosed ? " (closed)" : "");

        private Result Get(NativeMethods.ReplyCall call, int unit, byte[] buffer)
        {
            uint u = CheckUnit(unit);
            if (buffer == null)
                throw new ArgumentNullException(nameof(buffer));
            return Run(h => call(h, u, buffer, (uint)buffer.Length));
        }

        private Reply GetReply(NativeMethods.ReplyCall call, int unit, int size)
        {
            if (size < 0)
                throw new ArgumentOutOfRangeException(nameof(size), size, "a buffer size is 0 or more");
            var buffer = new byte[size];
            return new Reply(Get(call, unit, buffer), buffer);
        }

        private Result Run(Func<IntPtr, Result> call)
        {
            lock (busy)
            {
                if (closed)
                    throw new ObjectDisposedException(ToString());
                Gate.EnterReadLock();
                try { return call(handle); }
                finally { Gate.ExitReadLock(); }
            }
        }

        private static uint CheckUnit(int unit)
        {
            if (unit != 0 && unit != 1)
                throw new ArgumentOutOfRangeException(nameof(unit), unit, "a unit is 0 or 1");
            return (uint)unit;
        }
    }
}
