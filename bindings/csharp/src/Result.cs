// SPDX-License-Identifier: MIT
namespace Zolt
{
    /// <summary>What every call of the library returns (zolt.h's ResultCode).</summary>
    public enum Result : uint
    {
        /// <summary>Success of a scan, open, close or line reset.</summary>
        Ok = 0,
        /// <summary>Not an open board of this library.</summary>
        InvalidHandle = 1,
        /// <summary>The board did not accept the command, or no valid reply came, after three attempts.</summary>
        CommError = 2,
        /// <summary>Bad unit, wrong record check byte, or no openable board at that position.</summary>
        InvalidParameter = 3,
        /// <summary>A driver call failed, or the board's status byte is unknown.</summary>
        DeviceError = 5,
        /// <summary>The board's status byte 0x11.</summary>
        Status11 = 6,
        /// <summary>The board's status byte 0x22.</summary>
        Status22 = 7,
        /// <summary>The board's status byte 0x33.</summary>
        Status33 = 8,
        /// <summary>The board's status byte 0x44.</summary>
        Status44 = 9,
        /// <summary>The board's status byte 0xEE.</summary>
        StatusEE = 10,
        /// <summary>The board's status byte 0xFF.</summary>
        StatusFF = 11,
    }

    /// <summary>
    /// A reply-bearing command's result and the buffer exactly as the library left it.
    /// The library does not report the reply's length: on a status result (Status11 and
    /// above) Data holds the reply, status byte first, then the unit's data, then whatever
    /// the buffer held before; on any other result its contents mean nothing.
    /// </summary>
    public struct Reply
    {
        /// <summary>A result and the buffer the library wrote.</summary>
        public Reply(Result result, byte[] data)
        {
            Result = result;
            Data = data;
        }

        /// <summary>The command's result.</summary>
        public Result Result { get; }

        /// <summary>The whole buffer as the library left it.</summary>
        public byte[] Data { get; }

        /// <summary>True when the board answered: Data starts with its status byte.</summary>
        public bool IsStatus => Result >= Result.Status11;
    }

    /// <summary>Scan or open failed; Result tells why.</summary>
    public class ZoltException : System.Exception
    {
        /// <summary>A failure of a call, with the library's result.</summary>
        public ZoltException(string call, Result result)
            : base(call + " failed: " + result)
        {
            Result = result;
        }

        /// <summary>The library's result.</summary>
        public Result Result { get; }
    }
}
