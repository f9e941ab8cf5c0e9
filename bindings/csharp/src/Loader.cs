// SPDX-License-Identifier: MIT
using System;
using System.Runtime.InteropServices;

namespace Zolt
{
    /// <summary>The operating system's own loader: LoadLibrary on Windows, dlopen elsewhere.</summary>
    internal static class Loader
    {
        internal static readonly bool IsWindows = Environment.OSVersion.Platform == PlatformID.Win32NT;

        /// <summary>The runtime identifier NuGet files this process's native library under.</summary>
        internal static string RuntimeId
        {
            get
            {
                string arch;
                switch (RuntimeInformation.ProcessArchitecture)
                {
                    case Architecture.X86: arch = "x86"; break;
                    case Architecture.X64: arch = "x64"; break;
                    case Architecture.Arm: arch = "arm"; break;
                    default: arch = "arm64"; break;
                }
                return (IsWindows ? "win-" : "linux-") + arch;
            }
        }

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
    }
}
