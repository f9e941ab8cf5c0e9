// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

namespace Zolt
{
    /// <summary>
    /// The library's eight functions, bound from a file the caller may name. They are
    /// __stdcall on 32-bit Windows (the same convention elsewhere), so each is called
    /// through a delegate type marked StdCall, resolved from the loaded file by name.
    /// </summary>
    internal sealed class NativeMethods
    {
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        internal delegate Result ScanInterface(out uint count);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        internal delegate Result OpenInterface(uint index, out IntPtr handle);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        internal delegate Result HandleCall(IntPtr handle);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        internal delegate Result UnitCall(IntPtr handle, uint unit);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        internal delegate Result ReplyCall(IntPtr handle, uint unit, [In, Out] byte[] buffer, uint size);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        internal delegate Result RecordCall(IntPtr handle, uint unit, [In] byte[] record);

        internal readonly string Path;
        internal readonly ScanInterface Scan;
        internal readonly OpenInterface Open;
        internal readonly HandleCall Close;
        internal readonly HandleCall LineReset;
        internal readonly UnitCall Standby;
        internal readonly ReplyCall GetAllData;
        internal readonly ReplyCall GetData;
        internal readonly RecordCall PutData;

        private NativeMethods(string path, IntPtr module)
        {
            Path = path;
            Scan = Bind<ScanInterface>(module, "ZOLT_ScanInterface", 4);
            Open = Bind<OpenInterface>(module, "ZOLT_OpenInterface", 8);
            Close = Bind<HandleCall>(module, "ZOLT_CloseInterface", 4);
            LineReset = Bind<HandleCall>(module, "ZOLT_LineReset", 4);
            Standby = Bind<UnitCall>(module, "ZOLT_Standby", 8);
            GetAllData = Bind<ReplyCall>(module, "ZOLT_GetAllData", 16);
            GetData = Bind<ReplyCall>(module, "ZOLT_GetData", 16);
            PutData = Bind<RecordCall>(module, "ZOLT_PutData", 12);
        }

        private static readonly object LoadLock = new object();
        private static NativeMethods loaded;

        /// <summary>The loaded library; loads the default one on first use.</summary>
        internal static NativeMethods Get() => loaded ?? Load(null);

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
                foreach (string candidate in wanted != null ? new[] { wanted } : Candidates())
                {
                    IntPtr module = Loader.Open(candidate, out string error);
                    if (module == IntPtr.Zero)
                    {
                        errors.Add(candidate + ": " + error);
                        continue;
                    }
                    try
                    {
                        return loaded = new NativeMethods(candidate, module);
                    }
                    catch (EntryPointNotFoundException missing)
                    {
                        errors.Add(candidate + ": " + missing.Message);
                    }
                }
                throw new DllNotFoundException("zolt: no native library found (" + string.Join("; ", errors) + ")");
            }
        }

        // Beside the assembly as each kind of project lays the files out, then the system's.
        // On Windows the package's copy of zolt.dll is named zolt_native.dll: Windows's file
        // names ignore case, and zolt.dll would be this very assembly, Zolt.dll. For the same
        // reason no bare "zolt.dll" is tried there: the search would find the assembly first.
        private static IEnumerable<string> Candidates()
        {
            string file = Loader.IsWindows ? "zolt_native.dll" : "libzolt.so";
            string here = System.IO.Path.GetDirectoryName(typeof(NativeMethods).Assembly.Location) ?? ".";
            string[] local =
            {
                System.IO.Path.Combine(here, "runtimes", Loader.RuntimeId, "native", file),
                System.IO.Path.Combine(here, IntPtr.Size == 8 ? "x64" : "x86", file),
                System.IO.Path.Combine(here, file),
            };
            foreach (string path in local)
                if (File.Exists(path))
                    yield return path;
            if (!Loader.IsWindows)
            {
                yield return "libzolt.so.1";
                yield return "libzolt.so";
            }
        }

        private static T Bind<T>(IntPtr module, string name, int argumentBytes) where T : class
        {
            IntPtr function = Loader.Symbol(module, name);
            // A 32-bit Windows build without a .def file decorates __stdcall names.
            if (function == IntPtr.Zero && Loader.IsWindows && IntPtr.Size == 4)
                function = Loader.Symbol(module, "_" + name + "@" + argumentBytes);
            if (function == IntPtr.Zero)
                throw new EntryPointNotFoundException("zolt: the library has no " + name);
            return (T)(object)Marshal.GetDelegateForFunctionPointer(function, typeof(T));
        }
    }
}
