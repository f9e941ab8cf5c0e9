// SPDX-License-Identifier: MIT
using System;
using System.Threading;
using System.Threading.Tasks;

namespace Zolt
{
    /// <summary>
    /// An open Vorlund cash device interface board. Dispose it (or Close it) when done; a board
    /// the program forgets is closed by the runtime.
    /// </summary>
    /// <remarks>
    /// <para>Commands return the board's answer: its status (<see cref="Result.Status11"/> to
    /// <see cref="Result.StatusFF"/>), with the reply buffer for GetData and GetAllData. A
    /// failure throws a <see cref="ZoltException"/> carrying the library's result.</para>
    /// <para>Threads: commands on different boards may run from different threads at once;
    /// one board's commands run one at a time, and Scan, Open, Close and Reopen run alone,
    /// with no command running. The class keeps these rules for the caller, and the Async
    /// methods, which run the calls on the thread pool, keep them too.</para>
    /// </remarks>
    public sealed class Board : IDisposable
    {
        // Commands hold it shared, Scan/Open/Close exclusive; a waiting writer holds back new readers.
        internal static readonly ReaderWriterLockSlim Gate = new ReaderWriterLockSlim();

        private readonly NativeMethods native;
        private readonly object busy = new object();
        private BoardHandle handle; // null once a reopen found no board
        private volatile bool closed;

        internal Board(NativeMethods native, int position, BoardHandle handle)
        {
            this.native = native;
            this.handle = handle;
            Position = position;
        }

        /// <summary>The board's position among the boards, from 0.</summary>
        public int Position { get; }

        /// <summary>True once the board is closed (Close or Dispose).</summary>
        public bool IsClosed => closed;

        /// <summary>
        /// Loads the native library from this file instead of the one the package carries
        /// (for example the D2XX build of libzolt.so). Call it before anything else. Without
        /// it the file the ZOLT_LIBRARY environment variable names is loaded, else the
        /// package's, else (on Linux) the system's.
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
            Gate.EnterWriteLock();
            try
            {
                Result result = native.Scan(out uint count);
                if (result != Result.Ok)
                    throw new ZoltException("Scan", result);
                return (int)count;
            }
            finally
            {
                Gate.ExitWriteLock();
            }
        }

        /// <summary>Opens the board at a position (from 0) among the boards Scan counted.</summary>
        /// <exception cref="ZoltException">No openable board there (InvalidParameter), or the driver failed.</exception>
        public static Board Open(int position)
        {
            CheckPosition(position);
            NativeMethods native = NativeMethods.Get();
            return new Board(native, position, OpenHandle(native, position));
        }

        /// <summary>Scan on the thread pool.</summary>
        public static Task<int> ScanAsync() => Task.Run(() => Scan());

        /// <summary>Open on the thread pool.</summary>
        public static Task<Board> OpenAsync(int position)
        {
            CheckPosition(position);
            return Task.Run(() => Open(position));
        }

        /// <summary>
        /// The way back after an unplug: closes this board's handle (whatever that gives),
        /// scans, and opens the same position again; this board then holds the new handle.
        /// </summary>
        /// <exception cref="ZoltException">No openable board at the position now: the board
        /// stays without a handle (commands throw InvalidHandle) until a Reopen succeeds.</exception>
        /// <exception cref="ObjectDisposedException">The board was closed.</exception>
        public void Reopen()
        {
            lock (busy)
            {
                if (closed)
                    throw new ObjectDisposedException(ToString());
                handle?.Dispose();
                handle = null;
                Scan();
                handle = OpenHandle(native, Position);
            }
        }

        /// <summary>Reopen on the thread pool.</summary>
        public Task ReopenAsync() => Task.Run(() => Reopen());

        /// <summary>Closes the board; closing it again does nothing.</summary>
        /// <exception cref="ZoltException">The library's close failed (the handle is gone all the same).</exception>
        public void Close()
        {
            Result result = Release();
            if (result != Result.Ok)
                throw new ZoltException("Close of board " + Position, result);
        }

        /// <summary>Close on the thread pool.</summary>
        public Task CloseAsync() => Task.Run(() => Close());

        /// <summary>Closes the board, as Close does, but throws nothing.</summary>
        public void Dispose() => Release();

        /// <summary>Resets the board's line. No reply is awaited.</summary>
        /// <exception cref="ZoltException">The board did not accept the command (CommError), or the handle failed.</exception>
        public void LineReset()
        {
            BoardHandle held = Enter();
            try
            {
                Check("LineReset", native.LineReset(held.DangerousGetHandle()), null);
            }
            finally
            {
                Leave(held);
            }
        }

        /// <summary>Puts unit 0 or 1 into standby.</summary>
        /// <returns>The board's status.</returns>
        /// <exception cref="ZoltException">The command failed.</exception>
        public Result Standby(int unit)
        {
            uint u = CheckUnit(unit);
            BoardHandle held = Enter();
            try
            {
                return Check("Standby", native.Standby(held.DangerousGetHandle(), u), null);
            }
            finally
            {
                Leave(held);
            }
        }

        /// <summary>
        /// Asks a unit for its current data into the caller's buffer, status byte first, at
        /// most buffer.Length bytes; the rest of the buffer is left as it was.
        /// </summary>
        /// <returns>The board's status.</returns>
        /// <exception cref="ZoltException">The command failed; for a status byte the library
        /// does not know, DeviceError with the buffer in <see cref="ZoltException.ReplyData"/>.</exception>
        public Result GetData(int unit, byte[] buffer) => Get(false, unit, buffer);

        /// <summary>Asks a unit for its current data into a new zeroed buffer of that size.</summary>
        public Reply GetData(int unit, int size = 64) => GetReply(false, unit, size);

        /// <summary>Asks a unit for all its data into the caller's buffer; otherwise as GetData.</summary>
        public Result GetAllData(int unit, byte[] buffer) => Get(true, unit, buffer);

        /// <summary>Asks a unit for all its data into a new zeroed buffer of that size.</summary>
        public Reply GetAllData(int unit, int size = 64) => GetReply(true, unit, size);

        /// <summary>
        /// Sends a unit these data bytes (at most 255) as a record: the count, the data and the
        /// check byte are put together here.
        /// </summary>
        /// <returns>The board's status.</returns>
        /// <exception cref="ZoltException">The command failed.</exception>
        public Result PutData(int unit, byte[] data) => PutRecord(unit, Record.Build(data));

        /// <summary>
        /// Sends a record as given: count n, n data bytes, check byte. The check byte is the
        /// caller's: a wrong one throws InvalidParameter, and nothing is sent.
        /// </summary>
        public Result PutRecord(int unit, byte[] record)
        {
            uint u = CheckUnit(unit);
            Record.CheckLength(record);
            BoardHandle held = Enter();
            try
            {
                return Check("PutData", native.PutData(held.DangerousGetHandle(), u, record), null);
            }
            finally
            {
                Leave(held);
            }
        }

        /// <summary>LineReset on the thread pool.</summary>
        public Task LineResetAsync() => Task.Run(() => LineReset());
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

        private static BoardHandle OpenHandle(NativeMethods native, int position)
        {
            Gate.EnterWriteLock();
            try
            {
                Result result = native.Open((uint)position, out IntPtr opened);
                if (result != Result.Ok)
                    throw new ZoltException("Open of board " + position, result);
                return new BoardHandle(native, opened);
            }
            finally
            {
                Gate.ExitWriteLock();
            }
        }

        private Result Release()
        {
            lock (busy)
            {
                if (closed)
                    return Result.Ok;
                closed = true;
                BoardHandle released = handle;
                handle = null;
                if (released == null)
                    return Result.Ok;
                released.Dispose();
                return released.CloseResult;
            }
        }

        private Result Get(bool all, int unit, byte[] buffer)
        {
            uint u = CheckUnit(unit);
            if (buffer == null)
                throw new ArgumentNullException(nameof(buffer));
            BoardHandle held = Enter();
            try
            {
                Result result = native.GetReply(all, held.DangerousGetHandle(), u, buffer);
                return Check(all ? "GetAllData" : "GetData", result, buffer);
            }
            finally
            {
                Leave(held);
            }
        }

        private Reply GetReply(bool all, int unit, int size)
        {
            if (size < 0)
                throw new ArgumentOutOfRangeException(nameof(size), size, "a buffer size is 0 or more");
            var buffer = new byte[size];
            return new Reply(Get(all, unit, buffer), buffer);
        }

        // One command at a time on this board, none during a scan, open or close; the
        // handle cannot be released while the command runs.
        private BoardHandle Enter()
        {
            Monitor.Enter(busy);
            try
            {
                if (closed)
                    throw new ObjectDisposedException(ToString());
                if (handle == null)
                    throw new ZoltException(ToString() + " has no handle since a failed Reopen", Result.InvalidHandle);
                bool added = false;
                handle.DangerousAddRef(ref added);
                Gate.EnterReadLock();
                return handle;
            }
            catch
            {
                Monitor.Exit(busy);
                throw;
            }
        }

        private void Leave(BoardHandle held)
        {
            Gate.ExitReadLock();
            held.DangerousRelease();
            Monitor.Exit(busy);
        }

        // The board's statuses (and Ok) are answers; everything else is thrown.
        private Result Check(string call, Result result, byte[] buffer)
        {
            if (result == Result.Ok || result >= Result.Status11)
                return result;
            throw new ZoltException(call + " on board " + Position, result,
                                    result == Result.DeviceError ? buffer : null);
        }

        private static void CheckPosition(int position)
        {
            if (position < 0)
                throw new ArgumentOutOfRangeException(nameof(position), position, "a board position is 0 or more");
        }

        private static uint CheckUnit(int unit)
        {
            if (unit != 0 && unit != 1)
                throw new ArgumentOutOfRangeException(nameof(unit), unit, "a unit is 0 or 1");
            return (uint)unit;
        }
    }
}
