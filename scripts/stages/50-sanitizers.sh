# SPDX-License-Identifier: MIT
# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer (the asan
# preset, every finding fatal), then the unit tests once under Valgrind's
# memcheck. Any report fails the stage.
# time-bound: 480 (idle on two cores, packages in place: about 118 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_packages valgrind
stage_installs_done

cmake --preset asan >/dev/null
cmake --build --preset asan -j"$(jobs)"
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset asan -j"$(jobs)"

cmake --preset default >/dev/null
cmake --build --preset default -j"$(jobs)"
valgrind --error-exitcode=1 --leak-check=full --quiet \
    build/default/tests/zolt_unit_tests --gtest_brief=1
