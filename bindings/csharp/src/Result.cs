// SPDX-License-Identifier: MIT
namespace Zolt
{
    /// <summary>What every call of the library returns (zolt.h's ResultCode).</summary>
    /// <remarks>
    /// The board's statuses (<see cref="Status11"/> to <see cref="StatusFF"/>) are answers:
    /// commands return them. The failures (<see cref="InvalidHandle"/>, <see cref="CommError"/>,
    /// <see cref="InvalidParameter"/>, <see cref="DeviceError"/>) are thrown as a
    /// <see cref="ZoltException"/> that carries the value.
    /// </remarks>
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
        /// <summary>A driver call failed, or the board's status byte is unknown, or its reply empty.</summary>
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
    /// The board's answer to GetData or GetAllData: its status and the buffer exactly as the
    /// library left it, status byte first, then the unit's data, then whatever the buffer
    /// held before (the library does not report the reply's length).
    /// </summary>
    public readonly struct Reply
    {
        /// <summary>A status and the buffer the library wrote.</summary>
        public Reply(Result result, byte[] data)
        {
            Result = result;
            Data = data;
        }

        /// <summary>The board's status, <see cref="Zolt.Result.Status11"/> to <see cref="Zolt.Result.StatusFF"/>.</summary>
        public Result Result { get; }

        /// <summary>The whole buffer as the library left it.</summary>
        public byte[] Data { get; }

        /// <summary>The status and the buffer in hex.</summary>
        public override string ToString() => Result + " " + System.BitConverter.ToString(Data ?? new byte[0]);
    }
}
