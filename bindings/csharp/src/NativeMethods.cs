// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

namespace Zolt
{
    /// <summary>
    /// The library's eight functions, bound by name from the file that was loaded. Every one
    /// is __stdcall on 32-bit Windows (zolt.h's ZOLT_CALL), and the platform's C convention
    /// elsewhere, where the runtime takes StdCall for the platform's default. On .NET 8 and
    /// later they are unmanaged function pointers; on older runtimes and .NET Framework,
    /// delegates. Handles are plain pointers here: <see cref="BoardHandle"/> owns them.
    /// </summary>
    internal sealed unsafe partial class NativeMethods
    {
        internal readonly string Path;

#if NET
        /// <summary>How this build calls the functions.</summary>
        internal const string Binding = "function pointer";

        private readonly delegate* unmanaged[Stdcall]<uint*, Result> scan;
        private readonly delegate* unmanaged[Stdcall]<uint, IntPtr*, Result> open;
        private readonly delegate* unmanaged[Stdcall]<IntPtr, Result> close;
        private readonly delegate* unmanaged[Stdcall]<IntPtr, Result> lineReset;
        private readonly delegate* unmanaged[Stdcall]<IntPtr, uint, Result> standby;
        private readonly delegate* unmanaged[Stdcall]<IntPtr, uint, byte*, uint, Result> getAllData;
        private readonly delegate* unmanaged[Stdcall]<IntPtr, uint, byte*, uint, Result> getData;
        private readonly delegate* unmanaged[Stdcall]<IntPtr, uint, byte*, Result> putData;

        private NativeMethods(string path, IntPtr module)
        {
            Path = path;
            scan = (delegate* unmanaged[Stdcall]<uint*, Result>)Bind(module, "ZOLT_ScanInterface", 4);
            open = (delegate* unmanaged[Stdcall]<uint, IntPtr*, Result>)Bind(module, "ZOLT_OpenInterface", 8);
            close = (delegate* unmanaged[Stdcall]<IntPtr, Result>)Bind(module, "ZOLT_CloseInterface", 4);
            lineReset = (delegate* unmanaged[Stdcall]<IntPtr, Result>)Bind(module, "ZOLT_LineReset", 4);
            standby = (delegate* unmanaged[Stdcall]<IntPtr, uint, Result>)Bind(module, "ZOLT_Standby", 8);
            getAllData = (delegate* unmanaged[Stdcall]<IntPtr, uint, byte*, uint, Result>)Bind(module, "ZOLT_GetAllData", 16);
            getData = (delegate* unmanaged[Stdcall]<IntPtr, uint, byte*, uint, Result>)Bind(module, "ZOLT_GetData", 16);
            putData = (delegate* unmanaged[Stdcall]<IntPtr, uint, byte*, Result>)Bind(module, "ZOLT_PutData", 12);
        }

        internal Result Scan(out uint count)
        {
            uint n = 0;
            Result result = scan(&n);
            count = n;
            return result;
        }

        internal Result Open(uint index, out IntPtr handle)
        {
            IntPtr opened = IntPtr.Zero;
            Result result = open(index, &opened);
            handle = opened;
            return result;
        }

        internal Result Close(IntPtr handle) => close(handle);

        internal Result LineReset(IntPtr handle) => lineReset(handle);

        internal Result Standby(IntPtr handle, uint unit) => standby(handle, unit);

        internal Result GetReply(bool all, IntPtr handle, uint unit, byte[] buffer)
        {
            fixed (byte* bytes = buffer)
                return all ? getAllData(handle, unit, bytes, (uint)buffer.Length)
                           : getData(handle, unit, bytes, (uint)buffer.Length);
        }

        internal Result PutData(IntPtr handle, uint unit, byte[] record)
        {
            fixed (byte* bytes = record)
                return putData(handle, unit, bytes);
        }
#else
        /// <summary>How this build calls the functions.</summary>
        internal const string Binding = "StdCall delegate";

        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate Result ScanCall(out uint count);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate Result OpenCall(uint index, out IntPtr handle);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate Result HandleCall(IntPtr handle);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate Result UnitCall(IntPtr handle, uint unit);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate Result ReplyCall(IntPtr handle, uint unit, [In, Out] byte[] buffer, uint size);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate Result RecordCall(IntPtr handle, uint unit, [In] byte[] record);

        private readonly ScanCall scan;
        private readonly OpenCall open;
        private readonly HandleCall close;
        private readonly HandleCall lineReset;
        private readonly UnitCall standby;
        private readonly ReplyCall getAllData;
        private readonly ReplyCall getData;
        private readonly RecordCall putData;

        private NativeMethods(string path, IntPtr module)
        {
            Path = path;
            scan = Delegate<ScanCall>(Bind(module, "ZOLT_ScanInterface", 4));
            open = Delegate<OpenCall>(Bind(module, "ZOLT_OpenInterface", 8));
            close = Delegate<HandleCall>(Bind(module, "ZOLT_CloseInterface", 4));
            lineReset = Delegate<HandleCall>(Bind(module, "ZOLT_LineReset", 4));
            standby = Delegate<UnitCall>(Bind(module, "ZOLT_Standby", 8));
            getAllData = Delegate<ReplyCall>(Bind(module, "ZOLT_GetAllData", 16));
            getData = Delegate<ReplyCall>(Bind(module, "ZOLT_GetData", 16));
            putData = Delegate<RecordCall>(Bind(module, "ZOLT_PutData", 12));
        }

        private static T Delegate<T>(IntPtr function) where T : class =>
            (T)(object)Marshal.GetDelegateForFunctionPointer(function, typeof(T));

        internal Result Scan(out uint count) => scan(out count);

        internal Result Open(uint index, out IntPtr handle) => open(index, out handle);

        internal Result Close(IntPtr handle) => close(handle);

        internal Result LineReset(IntPtr handle) => lineReset(handle);

        internal Result Standby(IntPtr handle, uint unit) => standby(handle, unit);

        internal Result GetReply(bool all, IntPtr handle, uint unit, byte[] buffer) =>
            (all ? getAllData : getData)(handle, unit, buffer, (uint)buffer.Length);

        internal Result PutData(IntPtr handle, uint unit, byte[] record) => putData(handle, unit, record);
#endif

        private static readonly object LoadLock = new object();
        private static volatile NativeMethods loaded;

        /// <summary>The loaded library; loads the default one on first use.</summary>
        internal static NativeMethods Get() => loaded ?? Load(null);

        /// <summary>
        /// Loads the file given, else the one ZOLT_LIBRARY names, else the package's or the
        /// system's. Once one is loaded, asking for another file is an error.
        /// </summary>
        internal static NativeMethods Load(string file)
        {
            lock (LoadLock)
            {
                string wanted = file ?? Environment.GetEnvironmentVariable("ZOLT_LIBRARY");
                if (loaded != null)
                {
                    if (wanted != null && System.IO.Path.GetFullPath(wanted) != System.IO.Path.GetFullPath(loaded.Path))
                        throw new InvalidOperationException("zolt is already loaded from " + loaded.Path);
                    return loaded;
                }
                var errors = new List<string>();
                if (wanted == null)
                {
                    IntPtr module = Loader.OpenFromPackage();
                    if (module != IntPtr.Zero && TryBind(Loader.FileName, module, errors))
                        return loaded;
                }
                foreach (string candidate in wanted != null ? new[] { wanted } : Loader.Candidates())
                {
                    IntPtr module = Loader.Open(candidate, out string error);
                    if (module == IntPtr.Zero)
                        errors.Add(candidate + ": " + error);
                    else if (TryBind(candidate, module, errors))
                        return loaded;
                }
                throw new DllNotFoundException("zolt: no native library found (" +
                                               (errors.Count == 0 ? "none in the package" : string.Join("; ", errors)) + ")");
            }
        }

        private static bool TryBind(string path, IntPtr module, List<string> errors)
        {
            try
            {
                loaded = new NativeMethods(path, module);
                return true;
            }
            catch (EntryPointNotFoundException missing)
            {
                errors.Add(path + ": " + missing.Message);
                return false;
            }
        }

        private static IntPtr Bind(IntPtr module, string name, int argumentBytes)
        {
            IntPtr function = Loader.Symbol(module, name);
            // A 32-bit Windows build without a .def file decorates __stdcall names.
            if (function == IntPtr.Zero && Loader.IsWindows && IntPtr.Size == 4)
                function = Loader.Symbol(module, "_" + name + "@" + argumentBytes);
            if (function == IntPtr.Zero)
                throw new EntryPointNotFoundException("zolt: the library has no " + name);
            return function;
        }
    }
}
