// SPDX-License-Identifier: MIT
using System;

namespace Zolt
{
    /// <summary>The data record PutData sends: count n, n data bytes, check byte.</summary>
    public static class Record
    {
        /// <summary>The record of these data bytes (at most 255), with its check byte.</summary>
        public static byte[] Build(byte[] data)
        {
            if (data == null)
                throw new ArgumentNullException(nameof(data));
            if (data.Length > 255)
                throw new ArgumentException("a record holds at most 255 data bytes, not " + data.Length, nameof(data));
            var record = new byte[data.Length + 2];
            record[0] = (byte)data.Length;
            byte check = record[0];
            for (int i = 0; i < data.Length; ++i)
            {
                record[i + 1] = data[i];
                check ^= data[i];
            }
            record[data.Length + 1] = check;
            return record;
        }

        // The library reads count + 2 bytes: a shorter record would be read past its end.
        internal static void CheckLength(byte[] record)
        {
            if (record == null)
                throw new ArgumentNullException(nameof(record));
            if (record.Length < 2 || record.Length != record[0] + 2)
                throw new ArgumentException("a record is its count n, n data bytes and a check byte", nameof(record));
        }
    }
}
