# SPDX-License-Identifier: MIT
# The tests run against the emulated boards of bindings/testing/boards.sh,
# through the virtual D2XX driver: source bindings/testing/env.sh first, and add
# the boards to lose (ZOLT_VIRTUAL_D2XX+=$ZOLT_VIRTUAL_D2XX_MORE).
import os
import sys
from pathlib import Path

import pytest

# The package from this source tree.
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import zolt  # noqa: E402


@pytest.fixture(scope="session")
def board_count() -> int:
    if "ZOLT_VIRTUAL_D2XX" not in os.environ:
        pytest.fail("source bindings/testing/env.sh first: the tests need the virtual driver")
    return zolt.scan()
