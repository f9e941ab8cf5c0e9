// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;

namespace Zolt.Tests
{
    /// <summary>Named test cases, in the order they are written.</summary>
    internal sealed class TestList : List<KeyValuePair<string, Action>>
    {
        internal void Add(string name, Action test) => Add(new KeyValuePair<string, Action>(name, test));
    }

    /// <summary>Runs named test cases in order and ends with "N passed, N failed".</summary>
    internal static class TestRunner
    {
        internal static int Run(IEnumerable<KeyValuePair<string, Action>> tests)
        {
            int passed = 0, failed = 0;
            foreach (var test in tests)
            {
                try
                {
                    test.Value();
                    ++passed;
                    Console.WriteLine("ok    " + test.Key);
                }
                catch (Exception error)
                {
                    ++failed;
                    Console.WriteLine("FAIL  " + test.Key + ": " + error);
                }
            }
            Console.WriteLine(passed + " passed, " + failed + " failed");
            return failed == 0 ? 0 : 1;
        }
    }

    internal static class Assert
    {
        internal static void Equal<T>(T expected, T actual, string what = "")
        {
            if (!EqualityComparer<T>.Default.Equals(expected, actual))
                throw new Exception(what + " expected " + expected + ", got " + actual);
        }

        internal static void Bytes(byte[] expected, byte[] actual, string what = "")
        {
            if (BitConverter.ToString(expected) != BitConverter.ToString(actual))
                throw new Exception(what + " expected " + BitConverter.ToString(expected) + ", got " +
                                    BitConverter.ToString(actual));
        }

        internal static void True(bool condition, string what)
        {
            if (!condition)
                throw new Exception(what);
        }

        internal static TException Throws<TException>(Action call, string what = "") where TException : Exception
        {
            try
            {
                call();
            }
            catch (TException error) when (error.GetType() == typeof(TException))
            {
                return error;
            }
            catch (Exception other)
            {
                throw new Exception(what + " threw " + other.GetType().Name + ", not " + typeof(TException).Name);
            }
            throw new Exception(what + " threw nothing, not " + typeof(TException).Name);
        }
    }
}
