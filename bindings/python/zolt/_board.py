# SPDX-License-Identifier: MIT
"""Boards: scan, open, the commands, close, reopen."""

from __future__ import annotations

import ctypes
import threading
import weakref
from typing import NamedTuple, Optional, Union

from ._gate import gate
from ._native import Native, load_library
from ._record import Bytes, build_record, checked_record
from ._result import Result, checked


class Reply(NamedTuple):
    """A command's status and the caller's buffer exactly as the library left it.

    The library does not report how long the reply was: the buffer holds the
    reply, status byte first, then the unit's data, and after that whatever
    the buffer held before.
    """

    result: Result
    data: bytearray


def _unit(unit: int) -> int:
    if not isinstance(unit, int):
        raise TypeError(f"unit must be 0 or 1, not {type(unit).__name__}")
    if unit not in (0, 1):
        raise ValueError(f"unit must be 0 or 1, not {unit!r}")
    return int(unit)


def _scan(native: Native) -> int:
    count = ctypes.c_uint32(0)
    checked(native.scan(ctypes.byref(count)), "scan")
    return count.value


def _open(native: Native, position: int) -> int:
    handle = ctypes.c_void_p()
    checked(native.open(position, ctypes.byref(handle)), "open", position)
    return handle.value  # type: ignore[return-value]


def scan() -> int:
    """Counts the attached boards. Call it before opening one. Raises ZoltError."""
    native = load_library()
    with gate.exclusive():
        return _scan(native)


class _Handle:
    """The open handle, shared by a board and its finalizer (which must not hold the board)."""

    __slots__ = ("value",)

    def __init__(self) -> None:
        self.value: Optional[int] = None


def _close_forgotten(native: Native, handle: _Handle) -> None:
    """Closes the handle of a board the program let go of without closing it."""
    value, handle.value = handle.value, None
    if value is None:
        return
    # The collector may run this in a thread that is inside the gate: wait for
    # the gate only in a thread of its own.
    if gate.try_exclusive():
        try:
            native.close(value)
        finally:
            gate.leave_exclusive()
        return

    def close_in_turn() -> None:
        with gate.exclusive():
            native.close(value)

    try:
        threading.Thread(target=close_in_turn, name="zolt close", daemon=True).start()
    except RuntimeError:
        pass  # the interpreter is shutting down: the process lets the board go


class Board:
    """An open board, as a file is: close it, or use it in a `with` block.

    A board the program lets go of without closing it is closed when it is
    collected (and at exit); never twice, never after close().

    Commands on different boards may run from different threads at once; one
    board's commands, and scan/open/close, are run one at a time for you.
    """

    def __init__(self, position: int) -> None:
        """Opens the board at a position (from 0) among the boards scan() counted.

        Raises ZoltError when no board can be opened there.
        """
        if not isinstance(position, int):
            raise TypeError(f"position must be an int, not {type(position).__name__}")
        if position < 0 or position > 0xFFFFFFFF:
            raise ValueError(f"no board position {position}")
        self._setup(position, load_library())
        with gate.exclusive():
            handle = _open(self._native, position)
        self._adopt(handle)

    def _setup(self, position: int, native: Native) -> None:
        self.position = position
        self._native = native
        self._lock = threading.Lock()
        self._handle = _Handle()
        self._finalizer: Optional[weakref.finalize] = None
        # By close(); a failed reopen leaves the board open without a handle.
        self._closed = False

    def _adopt(self, handle: int) -> None:
        self._handle.value = handle
        self._finalizer = weakref.finalize(self, _close_forgotten, self._native, self._handle)

    def _take(self) -> Optional[int]:
        """Takes the handle away from the board and from its finalizer."""
        if self._finalizer is not None:
            self._finalizer.detach()
            self._finalizer = None
        value, self._handle.value = self._handle.value, None
        return value

    @property
    def closed(self) -> bool:
        """True once close() was called."""
        return self._closed

    def close(self) -> None:
        """Closes the board; a second close does nothing. Raises ZoltError if the driver fails."""
        with self._lock:
            self._closed = True
            handle = self._take()
            if handle is None:
                return
            with gate.exclusive():
                code = self._native.close(handle)
        checked(code, "close", self.position)

    def reopen(self) -> None:
        """The way back after an unplug: close (whatever that gives), scan, open the same position.

        The board then holds the new handle. When no board can be opened at
        its position this raises ZoltError, and the board is left without a
        handle: its commands raise ZoltError (INVALID_HANDLE) until a later
        reopen() succeeds. A closed board stays closed (ValueError).
        """
        with self._lock:
            if self._closed:
                raise ValueError("board is closed")
            old = self._take()
            with gate.exclusive():
                if old is not None:
                    self._native.close(old)
                _scan(self._native)
                handle = _open(self._native, self.position)
            self._adopt(handle)

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, *_: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<zolt.Board position={self.position} {state}>"

    def _call(self, function, *args) -> int:  # type: ignore[no-untyped-def]
        with self._lock:
            if self._closed:
                raise ValueError("board is closed")
            # None after a failed reopen: the library refuses it (INVALID_HANDLE, raised).
            handle = self._handle.value
            gate.enter_shared()
            try:
                return function(handle, *args)  # type: ignore[no-any-return]
            finally:
                gate.leave_shared()

    def line_reset(self) -> None:
        """Resets the board's line. Raises ZoltError."""
        checked(self._call(self._native.line_reset), "line_reset", self.position)

    def standby(self, unit: int) -> Result:
        """Puts unit 0 or 1 into standby: the board's status. Raises ZoltError."""
        code = self._call(self._native.standby, _unit(unit))
        return checked(code, "standby", self.position)

    def get_data(self, unit: int, buffer: Union[bytearray, int] = 64) -> Reply:
        """Asks a unit for its current data, into a new buffer of that size or the given one."""
        return self._get(self._native.get_data, "get_data", unit, buffer)

    def get_all_data(self, unit: int, buffer: Union[bytearray, int] = 64) -> Reply:
        """Asks a unit for all its data; otherwise as get_data."""
        return self._get(self._native.get_all_data, "get_all_data", unit, buffer)

    def _get(self, function, name: str, unit: int, buffer: Union[bytearray, int]) -> Reply:  # type: ignore[no-untyped-def]
        unit = _unit(unit)
        if isinstance(buffer, int):
            buffer = bytearray(buffer)
        if not isinstance(buffer, bytearray):
            raise TypeError("buffer must be a bytearray or a size")
        size = len(buffer)
        # An empty bytearray has no storage to point at; the library takes NULL with size 0.
        pointer = (ctypes.c_char * size).from_buffer(buffer) if size else None
        code = self._call(function, unit, pointer, size)
        return Reply(checked(code, name, self.position, buffer), buffer)

    def put_data(self, unit: int, data: Bytes) -> Result:
        """Sends a unit data bytes: bytes, or at most 255 integers 0-255.

        The record's count and check byte are built here. Anything else (an
        int, a str, a value above 255) raises before anything is sent.
        """
        return self._put(unit, build_record(data))

    def put_record(self, unit: int, record: Union[bytes, bytearray, memoryview]) -> Result:
        """Sends a record as given: count n, n data bytes, check byte.

        The check byte is the caller's: a wrong one raises ZoltError
        (INVALID_PARAMETER) and nothing is sent. A record whose length does not
        match its count raises ValueError, since the library would read past
        its end.
        """
        return self._put(unit, checked_record(record))

    def _put(self, unit: int, record: bytes) -> Result:
        code = self._call(self._native.put_data, _unit(unit), record)
        return checked(code, "put_data", self.position)


def _board_on(handle: Optional[int], position: int = 0) -> Board:
    """A board on a handle obtained elsewhere (the benchmark's null handle)."""
    board = Board.__new__(Board)
    board._setup(position, load_library())
    board._handle.value = handle
    return board
