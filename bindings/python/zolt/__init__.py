# SPDX-License-Identifier: MIT
"""zolt: the Vorlund cash device interface board, from Python, over ctypes.

    import zolt
    if zolt.scan() > 0:
        with zolt.Board(0) as board:
            result, reply = board.get_data(0)

The board's status bytes are results; a failure raises zolt.ZoltError.
"""

from ._board import Board, Reply, scan
from ._native import load_library
from ._record import build_record
from ._result import Result, ZoltError

__all__ = ["Board", "Reply", "Result", "ZoltError", "build_record", "load_library", "scan"]
__version__ = "1.0.0"
