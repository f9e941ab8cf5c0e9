# SPDX-License-Identifier: MIT
# The binding's cost of one call beside C's (bench/call_overhead.c), each time
# one ZOLT_LineReset on a null handle, which the library refuses at once:
# through the bare ctypes function; through Board.line_reset with its checks
# and locks, on a C function as cheap that answers OK (as a command's status is
# an answer); and a refusal as a program meets it, a ZoltError raised.
import ctypes
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import zolt  # noqa: E402
from zolt._board import _board_on  # noqa: E402


def per_call(call, calls: int) -> float:
    started = time.perf_counter()
    for _ in range(calls):
        call()
    return (time.perf_counter() - started) / calls * 1e9


def refused(board) -> None:
    try:
        board.line_reset()
    except zolt.ZoltError as error:
        assert error.result is zolt.Result.INVALID_HANDLE
        return
    raise AssertionError("LineReset(NULL) did not give INVALID_HANDLE")


native = zolt.load_library()
line_reset = native.line_reset
assert line_reset(None) == zolt.Result.INVALID_HANDLE
board = _board_on(0)  # an open-looking board on a null handle
calls = 200000
print(f"Python ctypes {per_call(lambda: line_reset(None), calls):8.1f} ns a call")
# The board's call on a C function as cheap as the refusal that returns 0: abs(0).
answered = ctypes.CDLL(None).abs
answered.argtypes, answered.restype = line_reset.argtypes, line_reset.restype
assert answered(None) == 0
native.line_reset = answered
print(f"Python Board  {per_call(board.line_reset, calls):8.1f} ns a call")
native.line_reset = line_reset
print(f"Python refused{per_call(lambda: refused(board), calls // 4):8.1f} ns a call (a ZoltError raised)")
