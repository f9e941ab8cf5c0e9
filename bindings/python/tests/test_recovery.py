# SPDX-License-Identifier: MIT
# Failures, unplug, reopen, and boards the program forgets to close, against the
# boards of bindings/testing/boards.sh with ZOLT_VIRTUAL_D2XX_MORE's added: board
# 1 NAKs its first command, board 5 leaves the bus at its second. Each of them
# plays its fault once a process.
import gc
import threading
import time

import pytest

import zolt
from zolt import Result, ZoltError


def with_recovery(board, command, attempts=3, pause=0.01):
    """The loop the README shows: statuses are answers; a lost line reopens the board."""
    for attempt in range(1, attempts + 1):
        try:
            return command()
        except ZoltError as error:
            if error.result not in (Result.COMM_ERROR, Result.INVALID_HANDLE) or attempt == attempts:
                raise
            time.sleep(pause)
            try:
                board.reopen()
            except ZoltError:
                pass  # the next attempt tells


def test_a_naking_board_raises_comm_error_and_the_recovery_loop_brings_the_command_through(board_count):
    failures = []

    def standby():
        try:
            return board.standby(0)
        except ZoltError as error:
            failures.append(error.result)
            raise

    with zolt.Board(1) as board:
        assert with_recovery(board, standby) is Result.STATUS_11
    assert failures == [Result.COMM_ERROR]


def test_an_unplugged_board_raises_comm_error_and_reopen_raises_while_it_is_gone(board_count):
    board = zolt.Board(5)
    board.line_reset()
    with pytest.raises(ZoltError) as caught:
        board.get_data(0)  # the frame that unplugs it
    assert caught.value.result is Result.COMM_ERROR
    with pytest.raises(ZoltError) as caught:
        board.line_reset()  # the stale handle
    assert caught.value.result is Result.COMM_ERROR
    assert zolt.scan() == board_count - 1
    # No board at position 5 now: the board has no handle; a later reopen may try again.
    for _ in range(2):
        with pytest.raises(ZoltError) as caught:
            board.reopen()
        assert caught.value.result is Result.INVALID_PARAMETER
        assert not board.closed
        with pytest.raises(ZoltError) as caught:
            board.line_reset()
        assert caught.value.result is Result.INVALID_HANDLE
    # The recovery loop keeps trying while the board is gone, and gives up after its attempts.
    attempts = []
    with pytest.raises(ZoltError) as caught:
        with_recovery(board, lambda: attempts.append(1) or board.standby(0))
    assert (caught.value.result, len(attempts)) == (Result.INVALID_HANDLE, 3)
    board.close()
    assert board.closed
    with pytest.raises(ValueError, match="board is closed"):
        board.line_reset()


def test_reopen_gives_the_same_board_a_new_handle(board_count):
    with zolt.Board(3) as board:
        board.reopen()
        assert board.get_data(0, 3) == (Result.STATUS_11, b"\x11\x03\x03")
        # Only one handle is open: the position is taken once.
        with pytest.raises(ZoltError):
            zolt.Board(3)
        board.close()
        with pytest.raises(ValueError, match="board is closed"):
            board.reopen()  # a closed board stays closed


@pytest.fixture
def closes():
    """The handles the library is asked to close, while the test runs."""
    native = zolt.load_library()
    real = native.close
    closed = []

    def close(handle):
        closed.append(handle)
        return real(handle)

    native.close = close
    yield closed
    native.close = real


def test_a_board_the_program_forgets_is_closed_once_and_never_after_close(board_count, closes):
    board = zolt.Board(3)
    board.close()
    del board
    gc.collect()
    assert len(closes) == 1
    # Let go of while open: closed when collected, and the position opens again.
    zolt.Board(3)
    gc.collect()
    assert len(closes) == 2 and closes[0] != closes[1]
    with zolt.Board(3) as again:
        assert again.get_data(0, 3).result is Result.STATUS_11
    assert len(closes) == 3


def test_a_board_forgotten_while_commands_run_is_closed_after_them_without_blocking(board_count, closes):
    forgotten = zolt.Board(3)
    with zolt.Board(2) as slow:  # answers 300 ms late
        command = threading.Thread(target=slow.get_data, args=(0, 3))
        command.start()
        time.sleep(0.05)
        del forgotten  # its close must wait for the command, but not here
        assert command.is_alive() and closes == []
        command.join()
        for _ in range(100):
            if closes:
                break
            time.sleep(0.01)
        assert len(closes) == 1
    with zolt.Board(3):
        pass
