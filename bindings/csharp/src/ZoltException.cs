// SPDX-License-Identifier: MIT
using System.IO;

namespace Zolt
{
    /// <summary>
    /// A call failed in the library or on the line: the board did not answer or its reply
    /// was bad (<see cref="Result.CommError"/>), the driver failed or the board's status byte
    /// is unknown (<see cref="Result.DeviceError"/>), the handle is no open board's
    /// (<see cref="Result.InvalidHandle"/>), or the library refused a parameter
    /// (<see cref="Result.InvalidParameter"/>). <see cref="Result"/> says which.
    /// </summary>
    /// <remarks>
    /// An <see cref="IOException"/>, as a serial port's failures are. After a
    /// <see cref="Result.CommError"/> or <see cref="Result.InvalidHandle"/> a program usually
    /// waits a moment and calls <see cref="Board.Reopen"/>.
    /// </remarks>
    public class ZoltException : IOException
    {
        /// <summary>A failure of a call, with the library's result and the reply buffer, if any.</summary>
        public ZoltException(string call, Result result, byte[] replyData = null)
            : base(call + " failed: " + result + " (" + Explain(result) + ")")
        {
            Result = result;
            ReplyData = replyData;
        }

        /// <summary>The library's result: one of the failures, never a status.</summary>
        public Result Result { get; }

        /// <summary>
        /// For a <see cref="Result.DeviceError"/> of GetData or GetAllData, the buffer as the
        /// library left it: a reply with a status byte the library does not know, status byte
        /// first (or, after an empty reply, the buffer as it was). Null for other failures.
        /// </summary>
        public byte[] ReplyData { get; }

        private static string Explain(Result result)
        {
            switch (result)
            {
                case Result.InvalidHandle: return "not an open board";
                case Result.CommError: return "no valid reply after three attempts";
                case Result.InvalidParameter: return "refused by the library";
                case Result.DeviceError: return "driver failure, or a status byte the library does not know";
                default: return "unexpected result";
            }
        }
    }
}
