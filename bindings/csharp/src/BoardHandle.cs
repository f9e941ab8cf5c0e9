// SPDX-License-Identifier: MIT
using System;
using System.Runtime.InteropServices;

namespace Zolt
{
    /// <summary>
    /// An open board's handle. Released once: by Board.Close, Dispose or Reopen, or, for a
    /// board the program forgot, by the runtime's finalizer; never twice.
    /// </summary>
    internal sealed class BoardHandle : SafeHandle
    {
        private readonly NativeMethods native;

        internal BoardHandle(NativeMethods native, IntPtr handle) : base(IntPtr.Zero, ownsHandle: true)
        {
            this.native = native;
            SetHandle(handle);
        }

        public override bool IsInvalid => handle == IntPtr.Zero;

        /// <summary>What the library's close returned, once the handle is released.</summary>
        internal Result CloseResult { get; private set; } = Result.Ok;

        protected override bool ReleaseHandle()
        {
            // Close changes the library's table of open boards: no command may run meanwhile.
            Board.Gate.EnterWriteLock();
            try
            {
                CloseResult = native.Close(handle);
            }
            finally
            {
                Board.Gate.ExitWriteLock();
            }
            // The handle is gone whatever the driver said: there is nothing to retry.
            return true;
        }
    }
}
