#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The virtual D2XX driver from outside, through its exported functions only.

Loads libftd2xx.so with ctypes, as a host program in another language would,
with boards configured in ZOLT_VIRTUAL_D2XX: lists them every way, opens
them by index, serial number, description and location, talks to one at
the line's pace, and unplugs and plugs back another.

usage: virtual_d2xx_check.py LIBFTD2XX.SO
"""
import ctypes
import os
import subprocess
import sys
import time

FT_OK, FT_INVALID_HANDLE, FT_DEVICE_NOT_FOUND, FT_IO_ERROR, FT_INVALID_PARAMETER = 0, 1, 2, 4, 6
OPEN_BY_SERIAL, OPEN_BY_DESCRIPTION, OPEN_BY_LOCATION = 1, 2, 4
LIST_NUMBER_ONLY, LIST_BY_INDEX = 0x80000000, 0x40000000
DESCRIPTION = b"Vorlund Cash Device Bridge"
CONFIG = ("--usb-serial ZB-CT1 --status 0:get-data=44 --data 0:get-data=0102 ; "
          "--unplug-after 2 --replug-after 200 ; ")

DWORD = ctypes.c_uint32
HANDLE = ctypes.c_void_p
results = {"passed": 0, "failed": 0}


def check(what, ok, detail=""):
    results["passed" if ok else "failed"] += 1
    print(("ok     " if ok else "FAILED ") + what + ("" if ok else ": " + str(detail)), flush=True)


def frame(payload):
    return bytes([0x16, len(payload) >> 8, len(payload) & 0xFF] + payload + [sum(payload) & 0xFF, 0x17])


def main(library):
    if len(sys.argv) > 2:  # the child that checks a refused configuration
        ft = ctypes.CDLL(library)
        count = DWORD(99)
        ft.FT_CreateDeviceInfoList(ctypes.byref(count))
        print("boards", count.value)
        return 0
    refused = subprocess.run([sys.executable, __file__, library, "child"], capture_output=True,
                             text=True, env=dict(os.environ, ZOLT_VIRTUAL_D2XX="--usb"))
    check("a configuration with --usb gives no boards and says why in one line",
          "boards 0" in refused.stdout and "zolt-board's own option" in refused.stderr
          and refused.stderr.count("\n") == 1, refused.stdout + refused.stderr)

    os.environ["ZOLT_VIRTUAL_D2XX"] = CONFIG
    ft = ctypes.CDLL(library)
    ft.FT_OpenEx.argtypes = [ctypes.c_void_p, DWORD, ctypes.POINTER(HANDLE)]
    ft.FT_ListDevices.argtypes = [ctypes.c_void_p, ctypes.c_void_p, DWORD]
    for name in ("FT_Close", "FT_Write", "FT_Read", "FT_SetTimeouts", "FT_GetQueueStatus"):
        getattr(ft, name).argtypes = [HANDLE] + {
            "FT_Close": [], "FT_Write": [ctypes.c_char_p, DWORD, ctypes.POINTER(DWORD)],
            "FT_Read": [ctypes.c_char_p, DWORD, ctypes.POINTER(DWORD)],
            "FT_SetTimeouts": [DWORD, DWORD], "FT_GetQueueStatus": [ctypes.POINTER(DWORD)]}[name]

    count = DWORD()
    check("three boards", ft.FT_CreateDeviceInfoList(ctypes.byref(count)) == FT_OK and count.value == 3,
          count.value)
    locations, serials = [], []
    for i in range(3):
        flags, kind, ident, location = DWORD(), DWORD(), DWORD(), DWORD()
        serial, description = ctypes.create_string_buffer(16), ctypes.create_string_buffer(64)
        handle = HANDLE()
        status = ft.FT_GetDeviceInfoDetail(DWORD(i), ctypes.byref(flags), ctypes.byref(kind),
                                           ctypes.byref(ident), ctypes.byref(location), serial,
                                           description, ctypes.byref(handle))
        locations.append(location.value)
        serials.append(serial.value)
        check("board %d: its details" % i, status == FT_OK and description.value == DESCRIPTION
              and ident.value == 0x04036001, (status, description.value, hex(ident.value)))
    check("serial numbers as configured, by place where not given",
          serials == [b"ZB-CT1", b"VIRT0002", b"VIRT0003"], serials)
    check("a location each, all different", len(set(locations)) == 3, locations)

    number = DWORD()
    ft.FT_ListDevices(ctypes.byref(number), None, LIST_NUMBER_ONLY)
    listed = ctypes.create_string_buffer(64)
    ft.FT_ListDevices(ctypes.c_void_p(1), listed, LIST_BY_INDEX | OPEN_BY_SERIAL)
    located = DWORD()
    ft.FT_ListDevices(ctypes.c_void_p(2), ctypes.byref(located), LIST_BY_INDEX | OPEN_BY_LOCATION)
    check("listings: the count, a serial number, a location",
          (number.value, listed.value, located.value) == (3, b"VIRT0002", locations[2]),
          (number.value, listed.value, located.value))

    for i, location in enumerate(locations):
        handle = HANDLE()
        status = ft.FT_OpenEx(ctypes.c_void_p(location), OPEN_BY_LOCATION, ctypes.byref(handle))
        check("board %d opens by its location %d" % (i, location), status == FT_OK and handle.value, status)
        ft.FT_Close(handle)
    handle = HANDLE()
    check("a location no board has", ft.FT_OpenEx(ctypes.c_void_p(999), OPEN_BY_LOCATION,
                                                   ctypes.byref(handle)) == FT_DEVICE_NOT_FOUND)
    check("a serial number that is no pointer's", ft.FT_OpenEx(None, OPEN_BY_SERIAL,
                                                                ctypes.byref(handle)) == FT_INVALID_PARAMETER)
    check("opens by description", ft.FT_OpenEx(DESCRIPTION, OPEN_BY_DESCRIPTION, ctypes.byref(handle)) == FT_OK)
    ft.FT_Close(handle)
    check("a handle it never gave", ft.FT_Close(HANDLE(0x7F7F01)) == FT_INVALID_HANDLE)

    # GetData on unit 0 of the first board, at the line's pace.
    board = HANDLE()
    check("opens by serial number", ft.FT_OpenEx(b"ZB-CT1", OPEN_BY_SERIAL, ctypes.byref(board)) == FT_OK)
    ft.FT_SetTimeouts(board, 500, 500)
    written = DWORD()
    start = time.monotonic()
    ft.FT_Write(board, frame([0x5A]), 6, ctypes.byref(written))
    answer = ctypes.create_string_buffer(13)
    got = DWORD()
    ft.FT_Read(board, answer, 13, ctypes.byref(got))
    took = time.monotonic() - start
    want = b"\x06" * 5 + frame([0x44, 1, 2])
    check("GetData: ACK and the scripted reply, in %.1f ms (19 bytes take 43.5 ms)" % (took * 1000),
          answer.raw[:got.value] == want and took >= 0.043, answer.raw[:got.value].hex())
    ft.FT_Write(board, b"\x06" * 5, 5, ctypes.byref(written))
    ft.FT_Close(board)

    # The second board leaves as its second frame comes, and is back 200 ms later.
    old = HANDLE()
    ft.FT_OpenEx(b"VIRT0002", OPEN_BY_SERIAL, ctypes.byref(old))
    ft.FT_SetTimeouts(old, 300, 300)
    for _ in range(2):
        ft.FT_Write(old, frame([0x5A]), 6, ctypes.byref(written))
        ft.FT_Read(old, answer, 13, ctypes.byref(got))
        ft.FT_Write(old, b"\x06" * 5, 5, ctypes.byref(written))
    queued = DWORD()
    gone = ft.FT_GetQueueStatus(old, ctypes.byref(queued))
    ft.FT_CreateDeviceInfoList(ctypes.byref(count))
    check("unplugged: its handle fails, two boards listed", gone == FT_IO_ERROR and count.value == 2,
          (gone, count.value))
    time.sleep(0.25)
    ft.FT_CreateDeviceInfoList(ctypes.byref(count))
    stale = ft.FT_Write(old, frame([0x5A]), 6, ctypes.byref(written))
    check("back: three boards, the old handle stays dead", count.value == 3 and stale == FT_IO_ERROR,
          (count.value, stale))
    fresh = HANDLE()
    check("close, then open by the same serial number",
          ft.FT_Close(old) == FT_OK and ft.FT_OpenEx(b"VIRT0002", OPEN_BY_SERIAL, ctypes.byref(fresh)) == FT_OK
          and fresh.value != old.value)
    ft.FT_SetTimeouts(fresh, 500, 500)
    ft.FT_Write(fresh, frame([0x5A]), 6, ctypes.byref(written))
    ft.FT_Read(fresh, answer, 11, ctypes.byref(got))
    check("the board back answers", answer.raw[:got.value] == b"\x06" * 5 + frame([0x11]),
          answer.raw[:got.value].hex())
    ft.FT_Close(fresh)
    print("%d passed, %d failed" % (results["passed"], results["failed"]))
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
