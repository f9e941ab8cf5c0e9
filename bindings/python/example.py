# SPDX-License-Identifier: MIT
# The first board's unit 0: its current data, then a record of two bytes.
import zolt

count = zolt.scan()
print(f"{count} board(s)")
if count > 0:
    with zolt.Board(0) as board:
        result, reply = board.get_data(0, 16)
        print("get_data:", result.name, reply.hex(" ") if result.is_status else "")
        print("put_data:", board.put_data(0, b"\x10\x20").name)
else:
    print("no board found")
