# SPDX-License-Identifier: MIT
# The binding against the scripted boards of bindings/testing/boards.sh.
import pickle
import threading
import time

import pytest

import zolt
from zolt import Result, ZoltError


def test_scan_counts_the_virtual_boards(board_count):
    assert board_count == 6, "the four boards and ZOLT_VIRTUAL_D2XX_MORE's two"


@pytest.mark.parametrize(
    "command, expected, reply",
    [
        (lambda b: b.line_reset(), None, None),
        (lambda b: b.standby(0), Result.STATUS_22, None),
        (lambda b: b.standby(1), Result.STATUS_11, None),
        (lambda b: b.get_data(0), Result.STATUS_44, b"\x44\x01\x02"),
        (lambda b: b.get_all_data(1), Result.STATUS_EE, b"\xee\xa1\xa2\xa3"),
    ],
    ids=["line_reset", "standby0", "standby1", "get_data0", "get_all_data1"],
)
def test_commands_give_the_scripted_status_and_data(board_count, command, expected, reply):
    with zolt.Board(0) as board:
        outcome = command(board)
    if reply is None:
        assert outcome is expected
    else:
        result, data = outcome
        assert result is expected
        # The whole buffer as the library left it: the reply, then the zeros it started with.
        assert data == reply + bytes(64 - len(reply))


def test_an_unknown_status_byte_raises_with_the_boards_reply(board_count):
    buffer = bytearray(b"\xaa" * 4)
    with zolt.Board(0) as board:
        with pytest.raises(ZoltError) as caught:
            board.get_all_data(0, buffer)
    error = caught.value
    assert isinstance(error, OSError)
    assert error.result is Result.DEVICE_ERROR
    assert error.data is buffer and buffer == b"\x5a\xaa\xaa\xaa"  # the reply: 5A, no data
    assert "ZOLT_DEVICE_ERROR" in str(error)
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.result, copy.data, str(copy)) == (ZoltError, error.result, buffer, str(error))


def test_the_reply_goes_into_the_callers_buffer_and_no_further(board_count):
    buffer = bytearray(b"\xaa" * 5)
    with zolt.Board(0) as board:
        result, data = board.get_data(0, buffer)
        assert data is buffer
        assert (result, buffer) == (Result.STATUS_44, b"\x44\x01\x02\xaa\xaa")
        # Too small a buffer: the library keeps what fits, and the reply then fails its check.
        small = bytearray(b"\xaa" * 2)
        with pytest.raises(ZoltError) as caught:
            board.get_data(0, small)
    assert (caught.value.result, caught.value.data) == (Result.COMM_ERROR, b"\x44\x01")


def test_a_record_built_by_the_binding_reaches_the_board(board_count):
    with zolt.Board(0) as board:
        assert board.put_data(1, b"\x10\x20") is Result.STATUS_33
        # The board keeps a good record as the unit's get-data data.
        assert board.get_data(1, 4) == (Result.STATUS_11, b"\x11\x10\x20\x00")
        assert board.put_data(1, [0x30]) is Result.STATUS_33
        assert board.get_data(1, 4) == (Result.STATUS_11, b"\x11\x30\x00\x00")


def test_a_raw_record_keeps_the_callers_check_byte(board_count):
    with zolt.Board(0) as board:
        with pytest.raises(ZoltError) as caught:
            board.put_record(1, b"\x02\x10\x20\x00")
        assert caught.value.result is Result.INVALID_PARAMETER
        assert board.put_record(1, b"\x02\x10\x20\x32") is Result.STATUS_33


def test_build_record_check_byte():
    assert zolt.build_record(b"") == b"\x00\x00"
    assert zolt.build_record(b"\x10\x20") == b"\x02\x10\x20\x32"
    assert zolt.build_record([0x10, 0x20]) == b"\x02\x10\x20\x32"


@pytest.mark.parametrize(
    "data, error",
    [
        (16, TypeError),  # not sixteen zero bytes
        ("1020", TypeError),
        (1.5, TypeError),
        ([0x10, "1"], TypeError),
        ([0x10, 2.0], TypeError),
        ([256], ValueError),  # not cut to 00
        ([-1], ValueError),
        (bytes(256), ValueError),
    ],
    ids=["int", "str", "float", "str-item", "float-item", "256", "negative", "too-long"],
)
def test_put_data_takes_bytes_or_integers_0_to_255_only(board_count, data, error):
    with zolt.Board(0) as board:
        assert board.put_data(1, b"\x77") is Result.STATUS_33
        with pytest.raises(error):
            board.put_data(1, data)
        with pytest.raises(error):
            zolt.build_record(data)
        # Nothing reached the board: unit 1 still holds the last good record.
        assert board.get_data(1, 3) == (Result.STATUS_11, b"\x11\x77\x00")


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda b: b.standby(2), ValueError),
        (lambda b: b.standby("0"), TypeError),
        (lambda b: b.get_data(-1), ValueError),
        (lambda b: b.get_data(0, b"immutable"), TypeError),
        (lambda b: b.put_record(0, b"\x05\x01\x04"), ValueError),  # shorter than its count says
        (lambda b: b.put_record(0, b""), ValueError),
        (lambda b: b.put_record(0, [0, 0]), TypeError),
        (lambda b: zolt.Board(-1), ValueError),
        (lambda b: zolt.Board("0"), TypeError),
    ],
)
def test_mistakes_in_a_call_raise_before_the_library(board_count, call, error):
    with zolt.Board(0) as board:
        with pytest.raises(error):
            call(board)


def test_open_failures_raise_with_the_result(board_count):
    with pytest.raises(ZoltError) as caught:
        zolt.Board(board_count)
    assert caught.value.result is Result.INVALID_PARAMETER
    with zolt.Board(2):
        with pytest.raises(ZoltError) as caught:
            zolt.Board(2)  # open already
    assert caught.value.result is Result.INVALID_PARAMETER


def test_use_after_close_raises_and_close_twice_is_harmless(board_count):
    board = zolt.Board(3)
    board.close()
    assert board.closed
    with pytest.raises(ValueError, match="board is closed"):
        board.line_reset()
    board.close()
    # The position is free again.
    zolt.Board(3).close()


def test_two_boards_from_two_threads_run_at_once(board_count):
    # Board 2 answers 300 ms late. Board 3's command, started while board 2's
    # runs, ends first only if the binding lets the two calls run at once.
    finished, results = [], {}

    def run(board, position):
        results[position] = board.get_data(0, 3)
        finished.append(position)

    with zolt.Board(2) as slow, zolt.Board(3) as fast:
        threads = [threading.Thread(target=run, args=(slow, 2)), threading.Thread(target=run, args=(fast, 3))]
        threads[0].start()
        time.sleep(0.05)
        threads[1].start()
        for thread in threads:
            thread.join()
    assert results == {2: (Result.STATUS_11, b"\x11\x02\x02"), 3: (Result.STATUS_11, b"\x11\x03\x03")}
    assert finished == [3, 2]


def test_scan_waits_for_a_running_command(board_count):
    order = []
    with zolt.Board(2) as slow:  # answers 300 ms late
        command = threading.Thread(target=lambda: order.append(("command", slow.get_data(0, 3).result)))
        command.start()
        time.sleep(0.05)
        order.append(("scan", zolt.scan()))
        command.join()
    assert order == [("command", Result.STATUS_11), ("scan", board_count)]
