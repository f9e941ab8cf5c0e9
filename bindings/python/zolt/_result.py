# SPDX-License-Identifier: MIT
"""What the library returns: results, and the error a failure raises."""

from __future__ import annotations

from enum import IntEnum
from typing import Optional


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
_FIRST_STATUS = Result.STATUS_11.value

_MEANINGS = {
    Result.INVALID_HANDLE: "not an open board of this library",
    Result.COMM_ERROR: "the board did not take the command, or no valid reply came",
    Result.INVALID_PARAMETER: "refused by the library",
    Result.DEVICE_ERROR: "the driver failed, or the board answered a status the library does not know",
}


class ZoltError(OSError):
    """A failure the library returned, raised as pyserial raises SerialException.

    `result` is the Result: COMM_ERROR (no valid exchange with the board),
    DEVICE_ERROR (the driver failed, or the board answered a status byte the
    library does not know), INVALID_HANDLE or INVALID_PARAMETER. `data` is,
    for get_data and get_all_data, the buffer as the library left it (after a
    DEVICE_ERROR for an unknown status byte, the board's reply, that byte
    first); None for the other calls.
    """

    def __init__(self, call: str, result: Result, data: Optional[bytearray] = None) -> None:
        meaning = _MEANINGS.get(result, "an unknown result")
        super().__init__(f"zolt: {call}: ZOLT_{result.name} ({meaning})")
        self.call = call
        self.result = result
        self.data = data

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (type(self), (self.call, self.result, self.data))


def checked(code: int, call: str, board: Optional[int] = None, data: Optional[bytearray] = None) -> Result:
    """The result of a call that went through, a status or OK; raises ZoltError for the others.

    `call` names the call, and `board` the position of the board it was made
    on, for the error's message.
    """
    if code >= _FIRST_STATUS or code == 0:
        result = _RESULTS.get(code)
        if result is not None:
            return result
    raise ZoltError(call if board is None else f"{call} on board {board}", Result(code), data)
