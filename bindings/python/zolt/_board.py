# SPDX-License-Identifier: MIT
"""Boards: scan, open, the commands, close."""

from __future__ import annotations

import ctypes
import threading
from enum import IntEnum
from typing import NamedTuple, Optional, Union

from ._gate import gate
from ._native import load_library


class Result(IntEnum):
    """What every call of the library returns (zolt.h's ResultCode)."""

    OK = 0
    INVALID_HANDLE = 1
    COMM_ERROR = 2
    INVALID_PARAMETER = 3
    DEVICE_ERROR = 5
    STATUS_11 = 6
    STATUS_22 = 7
    STATUS_33 = 8
    STATUS_44 = 9
    STATUS_EE = 10
    STATUS_FF = 11

    @property
    def is_status(self) -> bool:
        """True when the board answered: the reply's first byte is its status byte."""
        return self >= Result.STATUS_11


# Result(code) goes through the enum's metaclass; a dict is many times faster per call.
_RESULTS = {result.value: result for result in Result}


def _result(code: int) -> Result:
    try:
        return _RESULTS[code]
    except KeyError:
        return Result(code)  # raises ValueError: no code the library documents


class Reply(NamedTuple):
    """A command's result and the caller's buffer exactly as the library left it.

    The library does not report how long the reply was: on a status result the
    buffer holds the reply, status byte first, then the unit's data, and after
    that whatever the buffer held before. On any other result its contents mean
    nothing.
    """

    result: Result
    data: bytearray


class ZoltError(Exception):
    """Scan or open failed; `result` tells why."""

    def __init__(self, call: str, result: Result) -> None:
        super().__init__(f"{call} failed: {result.name}")
        self.result = result


def _unit(unit: int) -> int:
    if unit not in (0, 1):
        raise ValueError(f"unit must be 0 or 1, not {unit!r}")
    return int(unit)


def build_record(data: bytes) -> bytes:
    """The record PutData sends: count, the data bytes, and their check byte."""
    if len(data) > 255:
        raise ValueError(f"a record holds at most 255 data bytes, not {len(data)}")
    check = len(data)
    for byte in data:
        check ^= byte
    return bytes([len(data)]) + bytes(data) + bytes([check])


def scan() -> int:
    """Counts the attached boards. Call it before open(). Raises ZoltError."""
    native = load_library()
    count = ctypes.c_uint32(0)
    with gate.exclusive():
        result = Result(native.scan(ctypes.byref(count)))
    if result != Result.OK:
        raise ZoltError("scan", result)
    return count.value


class Board:
    """An open board. Close it, or use it in a `with` block.

    Commands on different boards may run from different threads at once; one
    board's commands, and scan/open/close, are run one at a time for you.
    """

    def __init__(self, position: int) -> None:
        """Opens the board at a position (from 0) among the boards scan() counted."""
        if position < 0 or position > 0xFFFFFFFF:
            raise ValueError(f"no board position {position}")
        self._native = load_library()
        self._lock = threading.Lock()
        self.position = position
        handle = ctypes.c_void_p()
        with gate.exclusive():
            result = Result(self._native.open(position, ctypes.byref(handle)))
        if result != Result.OK:
            raise ZoltError(f"open of board {position}", result)
        self._handle: Optional[int] = handle.value

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> Result:
        """Closes the board; a second close does nothing and returns OK."""
        with self._lock, gate.exclusive():
            if self._handle is None:
                return Result.OK
            handle, self._handle = self._handle, None
            return Result(self._native.close(handle))

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, *_: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<zolt.Board position={self.position} {state}>"

    def _call(self, function, *args) -> Result:  # type: ignore[no-untyped-def]
        with self._lock:
            if self._handle is None:
                raise ValueError("the board is closed")
            gate.enter_shared()
            try:
                return _result(function(self._handle, *args))
            finally:
                gate.leave_shared()

    def line_reset(self) -> Result:
        """Resets the board's line: OK, COMM_ERROR."""
        return self._call(self._native.line_reset)

    def standby(self, unit: int) -> Result:
        """Puts unit 0 or 1 into standby: the board's status, or a failure."""
        return self._call(self._native.standby, _unit(unit))

    def get_data(self, unit: int, buffer: Union[bytearray, int] = 64) -> Reply:
        """Asks a unit for its current data, into a new buffer of that size or the given one."""
        return self._get(self._native.get_data, unit, buffer)

    def get_all_data(self, unit: int, buffer: Union[bytearray, int] = 64) -> Reply:
        """Asks a unit for all its data; otherwise as get_data."""
        return self._get(self._native.get_all_data, unit, buffer)

    def _get(self, function, unit: int, buffer: Union[bytearray, int]) -> Reply:  # type: ignore[no-untyped-def]
        unit = _unit(unit)
        if isinstance(buffer, int):
            buffer = bytearray(buffer)
        if not isinstance(buffer, bytearray):
            raise TypeError("buffer must be a bytearray or a size")
        size = len(buffer)
        # An empty bytearray has no storage to point at; the library takes NULL with size 0.
        pointer = (ctypes.c_char * size).from_buffer(buffer) if size else None
        return Reply(self._call(function, unit, pointer, size), buffer)

    def put_data(self, unit: int, data: bytes) -> Result:
        """Sends a unit data bytes (at most 255); the record and its check byte are built here."""
        return self.put_record(unit, build_record(bytes(data)))

    def put_record(self, unit: int, record: bytes) -> Result:
        """Sends a record as given: count n, n data bytes, check byte.

        The check byte is the caller's: a wrong one gives INVALID_PARAMETER and
        nothing is sent. A record whose length does not match its count raises
        ValueError, since the library would read past its end.
        """
        unit = _unit(unit)
        record = bytes(record)
        if len(record) < 2 or len(record) != record[0] + 2:
            raise ValueError("a record is its count n, n data bytes and a check byte")
        return self._call(self._native.put_data, unit, record)
