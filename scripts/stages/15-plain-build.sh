# SPDX-License-Identifier: MIT
# A user's build, not ours: the plain Release configuration a C++ developer
# types first, with Debian's compiler and none of our presets (so a warning
# stays a warning), built whole and tested; then the library alone, as the
# README shows it, configured without GoogleTest.
# time-bound: 420 (idle on two cores, packages in place: about 83 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
stage_installs_done

build=build/plain-release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
if ! cmake --build "$build" -j"$(jobs)" >"$build.log" 2>&1; then
    tail -n 60 "$build.log"
    exit 1
fi
# Shown, not fatal: what a user's compiler says of the files it compiled now.
echo "the plain build: $(grep -c 'warning:' "$build.log" || true) compiler warnings (log: $build.log)"
grep -A3 'warning:' "$build.log" || true
ctest --test-dir "$build" -j"$(jobs)" --output-on-failure

# The library alone: no test, tool or emulator is configured or built, and
# GoogleTest is never looked for.
library=build/library-only
rm -rf "$library"
cmake -S . -B "$library" -DCMAKE_BUILD_TYPE=Release -DZOLT_BUILD_TESTS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build "$library" --target zolt -j"$(jobs)"
cmake -DLIBRARY="$library/libzolt.so" -P tests/check_exports.cmake
