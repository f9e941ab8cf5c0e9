# SPDX-License-Identifier: MIT
# The first board's unit 0: its current data, then a record of two bytes. A
# status is the board's answer; a failure (no board answering, a driver error)
# raises zolt.ZoltError.
import sys

import zolt

try:
    count = zolt.scan()
    print(f"{count} board(s)")
    if count > 0:
        with zolt.Board(0) as board:
            result, reply = board.get_data(0, 16)
            print("get_data:", result.name, reply.hex(" "))
            print("put_data:", board.put_data(0, b"\x10\x20").name)
except zolt.ZoltError as error:
    sys.exit(f"{error} (data: {error.data.hex(' ') if error.data else 'none'})")
