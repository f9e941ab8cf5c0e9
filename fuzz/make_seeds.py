#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the fuzz targets (fuzz/corpus/<target>/).

Each seed is a small, readable case in the input format described at the top
of the target's source; the fuzzer mutates from there. Run it again after a
change of an input format.
"""
import os
import shutil

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

SYN, ETB, ACK, NAK = 0x16, 0x17, 0x06, 0x15
ACKS = [ACK] * 5
NAKS = [NAK] * 5


def frame(payload):
    n = len(payload)
    return [SYN, n >> 8, n & 0xFF] + payload + [sum(payload) & 0xFF, ETB]


# exchange: flags, unit, size (16 bits), wrap, then runs of
# (arrival ms, 16 bits; length; bytes), or (arrival, 0x80 + k, byte) for k * 16 + 16 copies.
STANDBY, GET_ALL, GET, PUT = 0, 1, 2, 3
AT_ONCE, NULL_BUFFER, WRAP, BAD_CHECK = 0x04, 0x08, 0x10, 0x20


def run(at_ms, data):
    # Literal runs hold at most 127 bytes; longer ones follow on at once.
    out = []
    for i in range(0, max(len(data), 1), 127):
        part = data[i:i + 127]
        out += [at_ms >> 8, at_ms & 0xFF, len(part)] + part
    return out


def flood(at_ms, byte, sixteens):
    return [at_ms >> 8, at_ms & 0xFF, 0x7F + sixteens, byte]


def exchange(flags, unit, size, runs, wrap=0):
    out = [flags, unit, size >> 8, size & 0xFF, wrap]
    for r in runs:
        out += r
    return out


# The call starts at 0 ms; the purge ends after about 21 ms, then the command
# frame goes out: acknowledgements from 25 ms on, replies from 40 ms on.
EXCHANGE = {
    "standby_ok": exchange(STANDBY, 0, 0, [run(25, ACKS), run(40, frame([0x11]))]),
    "get_all_data_unit1": exchange(GET_ALL, 1, 64,
                                   [run(25, ACKS), run(40, frame([0x11, 1, 2, 3]))]),
    "get_data_short_buffer": exchange(GET, 0, 1, [run(25, ACKS), run(40, frame([0x11, 0x22])),
                                                  run(400, frame([0x44]))]),
    "put_data": exchange(PUT, 0, 2, [run(25, ACKS), run(40, frame([0x22]))]),
    "put_data_bad_check": exchange(PUT | BAD_CHECK, 1, 3, [run(25, ACKS)]),
    "nak_then_ack": exchange(GET, 1, 8, [run(25, NAKS), run(40, ACKS), run(60, frame([0xEE, 9]))]),
    "noise_flood": exchange(GET, 0, 16, [run(25, ACKS), flood(40, 0x00, 80),
                                         run(3000, frame([0x33, 7]))]),
    "endless_noise": exchange(GET, 0, 16, [run(25, ACKS), flood(40, 0x55, 128), flood(40, 0x17, 128),
                                           run(40, frame([0x11]))]),
    "silent_board": exchange(GET, 0, 16, []),
    "tick_wrap": exchange(WRAP | STANDBY, 0, 0, [run(25, ACKS), run(40, frame([0xFF]))], wrap=2),
    "bad_unit": exchange(GET, 0xF5, 4, [run(25, ACKS)]),
    "null_buffer_size0": exchange(NULL_BUFFER | GET_ALL, 0, 0,
                                  [run(25, ACKS), run(40, frame([0x11]))]),
    "bad_checksum_then_good": exchange(STANDBY, 1, 0, [run(25, ACKS), run(40, [SYN, 0, 1, 0x11, 0x12, ETB]),
                                                       run(200, frame([0x11]))]),
    "bad_end_then_good": exchange(GET, 0, 4, [run(25, ACKS), run(40, [SYN, 0, 1, 0x11, 0x11, 0x18]),
                                              run(300, frame([0x22]))]),
    "at_once": exchange(AT_ONCE | GET, 0, 32, [run(25, ACKS), run(40, frame([0x11] + [0x16] * 20))]),
    "empty_reply": exchange(GET, 0, 8, [run(25, ACKS), run(40, frame([]))]),
    "unknown_status": exchange(STANDBY, 0, 0, [run(25, ACKS), run(40, frame([0x12]))]),
    "long_reply": exchange(GET_ALL, 0, 300, [run(25, ACKS), run(40, frame(list(range(256)) + [1] * 40))]),
}

# session: layout, boards, a script per board, then operations.
SCAN, OPEN, CLOSE, COMMAND, FAIL, CLEAR, CLOCK, STALE = 0, 1, 2, 3, 8, 9, 10, 11
LINE_RESET, C_STANDBY, C_GET_ALL, C_GET, C_PUT = 0, 1, 2, 3, 4
NAMES = ["FT_ListDevices", "FT_Open", "FT_Close", "FT_ResetDevice", "FT_SetBaudRate",
         "FT_SetDataCharacteristics", "FT_SetFlowControl", "FT_SetDtr", "FT_ClrDtr",
         "FT_SetRts", "FT_ClrRts", "FT_SetBreakOff", "FT_SetTimeouts", "FT_Write", "FT_Read",
         "FT_GetStatus"]
IO_ERROR, INVALID_HANDLE = 0, 1
ONCE, ALWAYS = 0, 3
H_NULL, H_FIRST = 0, 3  # handle choices: null, the first handle an open returned

DEFAULT_SCRIPT = [0x11, 0x22, 4, 3, 0x00]


def cmd(which, handle, unit=0, size=16):
    out = [COMMAND, which, handle]
    if which != LINE_RESET:
        out.append(unit)
    return out + [size >> 8, size & 0xFF]


def fail(name, device, status=IO_ERROR, times=ONCE, skip=0):
    return [FAIL, NAMES.index(name), device, status, times, skip]


def session(layout, boards, scripts, ops):
    out = [layout, boards]
    for s in scripts:
        out += s
    for op in ops:
        out += op
    return out


ROUND = [[SCAN, 1], [OPEN, 0], cmd(C_STANDBY, H_FIRST), cmd(C_GET_ALL, H_FIRST, 1, 64),
         cmd(C_GET, H_FIRST, 0, 2), cmd(C_PUT, H_FIRST, 1, 0x0003), cmd(LINE_RESET, H_FIRST),
         [CLOSE, H_FIRST], [SCAN, 1]]

SESSION = {
    "round_trip": session(2, 0b01, [DEFAULT_SCRIPT], ROUND),
    "two_boards": session(3, 0b101, [DEFAULT_SCRIPT, [0x44, 0xEE, 0, 0, 0x10]],
                          [[SCAN, 1], [OPEN, 1], [OPEN, 0], cmd(C_GET, 3, 0, 8),
                           cmd(C_GET, 4, 1, 8), [CLOSE, 3], [CLOSE, 3], [CLOSE, 4]]),
    "config_fails": session(1, 1, [DEFAULT_SCRIPT],
                            [[SCAN, 1], fail("FT_SetBaudRate", 0), [OPEN, 0], [OPEN, 0],
                             cmd(C_STANDBY, H_FIRST), [CLOSE, H_FIRST]]),
    "close_refused": session(1, 1, [DEFAULT_SCRIPT],
                             [[SCAN, 1], fail("FT_Close", 3, IO_ERROR, ALWAYS),
                              fail("FT_SetDtr", 3), [OPEN, 0], [CLEAR], [OPEN, 0], [CLOSE, 2]]),
    "write_fails": session(1, 1, [DEFAULT_SCRIPT],
                           [[SCAN, 1], [OPEN, 0], fail("FT_Write", 1, IO_ERROR, ONCE, 2),
                            cmd(C_GET, H_FIRST, 0, 8), fail("FT_GetStatus", 1, IO_ERROR, 2, 5),
                            cmd(C_PUT, H_FIRST, 0, 0x0010), [CLOSE, H_FIRST]]),
    "listing_fails": session(2, 0b11, [DEFAULT_SCRIPT, DEFAULT_SCRIPT],
                             [[SCAN, 1], fail("FT_ListDevices", 0, INVALID_HANDLE), [OPEN, 0],
                              fail("FT_ListDevices", 2), [SCAN, 1], [OPEN, 0], [CLOSE, 3]]),
    "far_board": session(0x80 | 1, 1, [DEFAULT_SCRIPT],
                         [[SCAN, 1], [OPEN, 0], [OPEN, 1], cmd(C_STANDBY, H_FIRST), [CLOSE, 3]]),
    "unplug_and_rescan": session(3, 0b111, [DEFAULT_SCRIPT] * 3,
                                 [[SCAN, 1], [OPEN, 2], [CLOCK, 1, 0], [SCAN, 1],
                                  cmd(C_GET, H_FIRST, 0, 4), [CLOSE, H_FIRST], [OPEN, 0]]),
    "faulty_board": session(1, 1, [[0x11, 0x11, 10, 10, 0x2F, 0, 1, 2, 3, 4, 1, 2, 0x16, 0x17]],
                            [[SCAN, 1], [OPEN, 0], cmd(C_GET, H_FIRST, 0, 32),
                             cmd(C_GET_ALL, H_FIRST, 1, 32), cmd(C_STANDBY, H_FIRST, 0),
                             cmd(C_PUT, H_FIRST, 0, 0x0005), [CLOSE, H_FIRST]]),
    "silent_board": session(1, 1, [[0x11, 0x11, 0, 0, 0xC0]],
                            [[SCAN, 1], [OPEN, 0], cmd(C_STANDBY, H_FIRST), [CLOSE, H_FIRST]]),
    "stale_and_wrap": session(1, 1, [DEFAULT_SCRIPT],
                              [[SCAN, 1], [OPEN, 0], [STALE, 0, 0, 4, 1, 2, 3, 4],
                               [CLOCK, 0, 0x84], cmd(C_GET, H_FIRST, 1, 16),
                               cmd(C_GET, 1, 0, 16), cmd(C_GET, H_FIRST, 7, 0x8004),
                               [CLOSE, H_FIRST]]),
}


# usbip: start (1: attached, as the kernel's), then operations: receive n
# bytes (n - 1, then the bytes), run the clock (0x80 + ms), read the replies
# (0xC0), run to the next wake (0xE0).
import struct

OP_DEVLIST, OP_IMPORT = 0x8005, 0x8003
SUBMIT, UNLINK = 1, 2
IN, OUT = 1, 0
READ, NEXT = 0xC0, 0xE0


def receive(data):
    out = []
    for i in range(0, len(data), 128):
        part = data[i:i + 128]
        out += [len(part) - 1] + list(part)
    return out


def clock(ms):
    out = []
    while ms > 0:
        step = min(ms, 63)
        out.append(0x80 + step)
        ms -= step
    return out


def op_request(code, busid=None):
    data = struct.pack(">HHI", 0x0111, code, 0)
    if busid is not None:
        data += busid.encode().ljust(32, b"\0")
    return data


def urb(seqnum, direction, ep, length, setup=bytes(8), data=b"", command=SUBMIT, target=0):
    flags = target if command == UNLINK else 0
    return struct.pack(">IIIIIIiiii", command, seqnum, 0x10002, direction, ep, flags, length, 0,
                       0, 0) + setup + data


def control(seqnum, request_type, request, value=0, index=0, length=0):
    setup = struct.pack("<BBHHH", request_type, request, value, index, length)
    direction = IN if request_type & 0x80 else OUT
    return urb(seqnum, direction, 0, length, setup, bytes(length) if direction == OUT else b"")


# What ftdi_sio sends as it binds and a program opens the tty at 4800 8E1.
PROBE = (control(1, 0x80, 6, 0x0100, 0, 18) + control(2, 0x00, 9, 1) + control(3, 0xC0, 0x0A, 0, 0, 1)
         + control(4, 0x40, 0x09, 1) + control(5, 0xC0, 0x90, 0, 0x0A, 2) + control(6, 0x40, 0x00)
         + control(7, 0x40, 0x03, 0x0271) + control(8, 0x40, 0x04, 0x0208) + control(9, 0x40, 0x02)
         + control(10, 0x40, 0x01, 0x0303))
GET_DATA = bytes(frame([0x5A]))
EXCHANGE_USB = (receive(urb(20, OUT, 2, len(GET_DATA), data=GET_DATA)) + receive(urb(21, IN, 1, 64))
                + receive(urb(22, IN, 1, 64)) + [NEXT, READ] * 8 + clock(40) + [NEXT, READ] * 8)

USBIP = {
    "list": [0] + receive(op_request(OP_DEVLIST)) + [READ],
    "import_and_exchange": [0] + receive(op_request(OP_IMPORT, "1-1")) + [READ] + receive(PROBE)
    + [READ] + EXCHANGE_USB,
    "attached_exchange": [1] + receive(PROBE) + [READ] + EXCHANGE_USB,
    "unlink_read_and_held_write": [1] + receive(control(1, 0x40, 0x03, 0x0271))
    + receive(urb(2, IN, 1, 64)) + receive(urb(3, OUT, 2, 600, data=bytes(600)))
    + clock(5) + receive(urb(4, 0, 0, 0, command=UNLINK, target=2))
    + receive(urb(5, 0, 0, 0, command=UNLINK, target=3)) + [READ, NEXT, READ],
    "writes_back_to_back": [1] + receive(control(1, 0x40, 0x03, 0x0271))
    + sum((receive(urb(10 + i, OUT, 2, 700, data=bytes([i]) * 700)) for i in range(4)), [])
    + [NEXT, READ] * 12,
    "reads_unread": [1] + receive(control(1, 0x40, 0x09, 1))
    + sum((receive(urb(10 + i, IN, 1, 64)) for i in range(40)), []) + clock(63) * 4,
    "wrong_device_then_garbage": [0] + receive(op_request(OP_IMPORT, "3-9")) + receive(b"GET / HTTP/1.0"),
}


def write(target, seeds):
    path = os.path.join(ROOT, target)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(bytes(data))


write("exchange", EXCHANGE)
write("session", SESSION)
write("usbip", USBIP)
