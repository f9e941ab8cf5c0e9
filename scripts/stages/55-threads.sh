# SPDX-License-Identifier: MIT
# Commands on two boards from two threads at once, under ThreadSanitizer: the
# library has no locks, and this is the use it must bear without them.
# time-bound: 240 (idle on two cores, packages in place: about 17 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
stage_installs_done
cmake --preset tsan >/dev/null
cmake --build build/tsan -j"$(jobs)" --target zolt_thread_tests zolt-board
TSAN_OPTIONS="halt_on_error=1 exitcode=66" build/tsan/tests/threads/zolt_thread_tests
