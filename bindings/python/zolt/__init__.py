# SPDX-License-Identifier: MIT
"""zolt: the Vorlund cash device interface board, from Python, over ctypes.

    import zolt
    if zolt.scan() > 0:
        with zolt.Board(0) as board:
            result, reply = board.get_data(0)
"""

from ._board import Board, Reply, Result, ZoltError, build_record, scan
from ._native import load_library

__all__ = ["Board", "Reply", "Result", "ZoltError", "build_record", "load_library", "scan"]
__version__ = "1.0.0"
