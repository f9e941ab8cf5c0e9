# SPDX-License-Identifier: MIT
# The binding's cost of one call beside C's (bench/call_overhead.c):
# ZOLT_LineReset on a null handle, refused by the library at once, through the
# bare ctypes function and through Board.line_reset with its checks and locks.
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import zolt  # noqa: E402
from zolt._board import Board  # noqa: E402


def per_call(call, calls: int) -> float:
    started = time.perf_counter()
    for _ in range(calls):
        call()
    return (time.perf_counter() - started) / calls * 1e9


native = zolt.load_library()
assert native.line_reset(None) == zolt.Result.INVALID_HANDLE
board = Board.__new__(Board)  # an open-looking board on a null handle
board._native, board._lock, board._handle, board.position = native, threading.Lock(), 0, 0
assert board.line_reset() is zolt.Result.INVALID_HANDLE
calls = 200000
print(f"Python ctypes {per_call(lambda: native.line_reset(None), calls):8.1f} ns a call")
print(f"Python Board  {per_call(board.line_reset, calls):8.1f} ns a call")
