# SPDX-License-Identifier: MIT
"""Records for PutData: the data bytes a caller gives, checked, and the record built from them."""

from __future__ import annotations

from typing import Iterable, Union

Bytes = Union[bytes, bytearray, memoryview, Iterable[int]]


def data_bytes(data: Bytes) -> bytes:
    """The data bytes: a bytes-like object, or integers 0 to 255; at most 255 of them.

    Nothing else is taken for bytes: an int (bytes(16) would be sixteen
    zeros) and a str raise TypeError, a value above 255 raises ValueError.
    """
    if isinstance(data, (bytes, bytearray, memoryview)):
        raw = bytes(data)
    elif isinstance(data, (str, int)) or not hasattr(data, "__iter__"):
        raise TypeError(f"data must be bytes or integers 0-255, not {type(data).__name__}")
    else:
        values = list(data)
        for i, value in enumerate(values):
            if not isinstance(value, int):
                raise TypeError(f"data[{i}] must be an integer 0-255, not {type(value).__name__}")
            if not 0 <= value <= 255:
                raise ValueError(f"data[{i}] must be 0-255, not {value}")
        raw = bytes(values)
    if len(raw) > 255:
        raise ValueError(f"a record holds at most 255 data bytes, not {len(raw)}")
    return raw


def build_record(data: Bytes) -> bytes:
    """The record PutData sends: count, the data bytes, and their check byte."""
    raw = data_bytes(data)
    check = len(raw)
    for byte in raw:
        check ^= byte
    return bytes([len(raw)]) + raw + bytes([check])


def checked_record(record: Union[bytes, bytearray, memoryview]) -> bytes:
    """A raw record as given: count n, n data bytes, check byte.

    A record whose length does not match its count raises ValueError, since
    the library would read past its end.
    """
    if not isinstance(record, (bytes, bytearray, memoryview)):
        raise TypeError(f"a record is bytes, not {type(record).__name__}")
    record = bytes(record)
    if len(record) < 2 or len(record) != record[0] + 2:
        raise ValueError("a record is its count n, n data bytes and a check byte")
    return record
