# SPDX-License-Identifier: MIT
"""Finds and loads the native zolt library and declares its eight functions."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from pathlib import Path
from typing import Optional

# The file each platform's package carries beside this module.
if sys.platform == "win32":
    _PACKAGED_NAME = "zolt.dll"
    _SYSTEM_NAMES = ("zolt.dll",)
elif sys.platform == "darwin":
    _PACKAGED_NAME = "libzolt.dylib"
    _SYSTEM_NAMES = ("libzolt.1.dylib", "libzolt.dylib")
else:
    _PACKAGED_NAME = "libzolt.so"
    _SYSTEM_NAMES = ("libzolt.so.1", "libzolt.so")

_lock = threading.Lock()
_library: Optional["Native"] = None


class Native:
    """The loaded library: its path and its eight functions, typed."""

    def __init__(self, path: str) -> None:
        # The functions are __stdcall on 32-bit Windows; WinDLL is CDLL elsewhere on Windows.
        loader = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL  # type: ignore[attr-defined]
        self.path = path
        self.dll = loader(path)
        u32, handle, buffer = ctypes.c_uint32, ctypes.c_void_p, ctypes.c_char_p
        self.scan = self._declare("ZOLT_ScanInterface", ctypes.POINTER(u32))
        self.open = self._declare("ZOLT_OpenInterface", u32, ctypes.POINTER(handle))
        self.close = self._declare("ZOLT_CloseInterface", handle)
        self.line_reset = self._declare("ZOLT_LineReset", handle)
        self.standby = self._declare("ZOLT_Standby", handle, u32)
        self.get_all_data = self._declare("ZOLT_GetAllData", handle, u32, ctypes.c_void_p, u32)
        self.get_data = self._declare("ZOLT_GetData", handle, u32, ctypes.c_void_p, u32)
        self.put_data = self._declare("ZOLT_PutData", handle, u32, buffer)

    def _declare(self, name: str, *argtypes: type) -> ctypes._CFuncPtr:  # type: ignore[name-defined]
        try:
            function = getattr(self.dll, name)
        except AttributeError:
            raise OSError(f"{self.path}: no function {name}: not a zolt library") from None
        function.argtypes = argtypes
        function.restype = ctypes.c_uint32
        return function


def _candidates() -> list[str]:
    beside = Path(__file__).resolve().parent / _PACKAGED_NAME
    found = [str(beside)] if beside.exists() else []
    found.extend(_SYSTEM_NAMES)
    located = ctypes.util.find_library("zolt")
    if located:
        found.append(located)
    return found


def load_library(path: Optional[str | os.PathLike[str]] = None) -> Native:
    """Loads the native library once per process and returns it.

    With a path, exactly that file is loaded (for example the D2XX build of
    libzolt.so). Without one: the file named by the ZOLT_LIBRARY environment
    variable, else the library carried beside this package, else the system's.
    A second call with another path than the loaded one raises RuntimeError:
    the process keeps the library it started with.
    """
    global _library
    with _lock:
        wanted = os.fspath(path) if path is not None else os.environ.get("ZOLT_LIBRARY")
        if _library is not None:
            if wanted is not None and os.path.abspath(wanted) != os.path.abspath(_library.path):
                raise RuntimeError(f"zolt is already loaded from {_library.path}")
            return _library
        if wanted is not None:
            _library = Native(wanted)
            return _library
        errors = []
        for candidate in _candidates():
            try:
                _library = Native(candidate)
                return _library
            except OSError as error:
                errors.append(f"{candidate}: {error}")
        raise OSError("zolt: no native library found (" + "; ".join(errors) + ")")
