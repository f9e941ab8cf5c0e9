// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

namespace Zolt
{
    /// <summary>
    /// Finds and loads the native library: the file the caller names, else the package's copy
    /// for this process's platform, else (on Linux) the system's.
    /// </summary>
    internal static class Loader
    {
        internal static readonly bool IsWindows = Environment.OSVersion.Platform == PlatformID.Win32NT;

        /// <summary>
        /// The package's file name for this system. On Windows zolt.dll travels as
        /// zolt_native.dll: Windows's file names ignore case, and zolt.dll would be the
        /// assembly Zolt.dll. For the same reason no bare "zolt.dll" is ever searched for.
        /// </summary>
        internal static readonly string FileName = IsWindows ? "zolt_native.dll" : "libzolt.so";

        /// <summary>The files to try, in order, when the caller names none.</summary>
        internal static IEnumerable<string> Candidates()
        {
            string here = Path.GetDirectoryName(typeof(Loader).Assembly.Location);
            if (string.IsNullOrEmpty(here))
                here = AppContext.BaseDirectory; // a single-file application
            var local = new List<string>();
            foreach (string rid in RuntimeIds())
                local.Add(Path.Combine(here, "runtimes", rid, "native", FileName));
            // A .NET Framework project: beside the program (x86 or x64), or in x86\ and x64\ (AnyCPU).
            local.Add(Path.Combine(here, IntPtr.Size == 8 ? "x64" : "x86", FileName));
            local.Add(Path.Combine(here, FileName));
            foreach (string path in local)
                if (File.Exists(path))
                    yield return path;
            if (!IsWindows)
            {
                yield return "libzolt.so.1";
                yield return "libzolt.so";
            }
        }

        /// <summary>
        /// The runtime identifiers NuGet may have filed this process's library under, without
        /// asking RuntimeInformation (which .NET Framework before 4.7.1 lacks in mscorlib).
        /// A library of the wrong architecture fails to load and the next one is tried.
        /// </summary>
        private static IEnumerable<string> RuntimeIds()
        {
            if (IsWindows)
                return new[] { IntPtr.Size == 8 ? "win-x64" : "win-x86" };
            return IntPtr.Size == 8 ? new[] { "linux-x64", "linux-arm64" } : new[] { "linux-arm" };
        }

#if NET
        internal static IntPtr Open(string path, out string error)
        {
            error = null;
            try
            {
                return NativeLibrary.Load(path);
            }
            catch (Exception e) when (e is DllNotFoundException || e is BadImageFormatException)
            {
                error = e.Message;
                return IntPtr.Zero;
            }
        }

        /// <summary>The package's file where the application's own dependency list puts it.</summary>
        internal static IntPtr OpenFromPackage()
        {
            return NativeLibrary.TryLoad(FileName, typeof(Loader).Assembly, null, out IntPtr module)
                ? module : IntPtr.Zero;
        }

        internal static IntPtr Symbol(IntPtr module, string name) =>
            NativeLibrary.TryGetExport(module, name, out IntPtr address) ? address : IntPtr.Zero;
#else
        internal static IntPtr Open(string path, out string error)
        {
            error = null;
            if (IsWindows)
            {
                IntPtr module = LoadLibraryW(path);
                if (module == IntPtr.Zero)
                    error = "Windows error " + Marshal.GetLastWin32Error();
                return module;
            }
            IntPtr handle = Dl.Open(path);
            if (handle == IntPtr.Zero)
                error = Dl.Error();
            return handle;
        }

        internal static IntPtr OpenFromPackage() => IntPtr.Zero;

        internal static IntPtr Symbol(IntPtr module, string name) =>
            IsWindows ? GetProcAddress(module, name) : Dl.Symbol(module, name);

        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        private static extern IntPtr LoadLibraryW(string path);

        [DllImport("kernel32", CharSet = CharSet.Ansi, ExactSpelling = true, BestFitMapping = false)]
        private static extern IntPtr GetProcAddress(IntPtr module, string name);

        /// <summary>dlopen and friends: in libdl.so.2 up to glibc 2.33, in libc from 2.34 on.</summary>
        private static class Dl
        {
            private const int RTLD_NOW = 2;
            private static bool inLibc;

            internal static IntPtr Open(string path)
            {
                if (!inLibc)
                {
                    try { return LibDl.dlopen(path, RTLD_NOW); }
                    catch (DllNotFoundException) { inLibc = true; }
                }
                return LibC.dlopen(path, RTLD_NOW);
            }

            internal static IntPtr Symbol(IntPtr handle, string name) =>
                inLibc ? LibC.dlsym(handle, name) : LibDl.dlsym(handle, name);

            internal static string Error() =>
                Marshal.PtrToStringAnsi(inLibc ? LibC.dlerror() : LibDl.dlerror()) ?? "not loaded";

            private static class LibDl
            {
                [DllImport("libdl.so.2")] internal static extern IntPtr dlopen(string path, int flags);
                [DllImport("libdl.so.2")] internal static extern IntPtr dlsym(IntPtr handle, string name);
                [DllImport("libdl.so.2")] internal static extern IntPtr dlerror();
            }

            private static class LibC
            {
                [DllImport("libc.so.6")] internal static extern IntPtr dlopen(string path, int flags);
                [DllImport("libc.so.6")] internal static extern IntPtr dlsym(IntPtr handle, string name);
                [DllImport("libc.so.6")] internal static extern IntPtr dlerror();
            }
        }
#endif
    }
}
