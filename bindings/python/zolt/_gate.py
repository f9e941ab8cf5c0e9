# SPDX-License-Identifier: MIT
"""The library's thread rule, kept for the caller.

Commands on different boards may run at once; scan, open and close change the
library's table of open boards and must run alone, with no command running.
Commands enter shared, scan/open/close exclusive; an exclusive caller waiting
holds back new commands so that it is not starved.
"""

from __future__ import annotations

import threading
from contextlib import contextmanager
from typing import Iterator


class Gate:
    def __init__(self) -> None:
        self._mutex = threading.Lock()
        self._changed = threading.Condition(self._mutex)
        self._commands = 0
        self._exclusive = False
        self._waiting = 0

    # The mutex itself, not the condition, on the commands' path: it is the cheaper way in.
    def enter_shared(self) -> None:
        with self._mutex:
            while self._exclusive or self._waiting:
                self._changed.wait()
            self._commands += 1

    def leave_shared(self) -> None:
        with self._mutex:
            self._commands -= 1
            if self._commands == 0 and self._waiting:
                self._changed.notify_all()

    @contextmanager
    def exclusive(self) -> Iterator[None]:
        with self._changed:
            self._waiting += 1
            while self._exclusive or self._commands:
                self._changed.wait()
            self._waiting -= 1
            self._exclusive = True
        try:
            yield
        finally:
            self.leave_exclusive()

    def try_exclusive(self) -> bool:
        """Enters exclusive if that needs no wait, not even for the mutex; else False.

        For a finalizer, which may run in a thread that is inside the gate.
        """
        if not self._mutex.acquire(blocking=False):
            return False
        try:
            if self._exclusive or self._commands or self._waiting:
                return False
            self._exclusive = True
            return True
        finally:
            self._mutex.release()

    def leave_exclusive(self) -> None:
        with self._changed:
            self._exclusive = False
            self._changed.notify_all()


gate = Gate()
