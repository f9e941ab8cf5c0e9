# SPDX-License-Identifier: MIT
# zolt.dll for 64-bit Windows, cross-built with MinGW-w64: its export table,
# then the unit tests and the D2XX binding tests (against a stand-in
# ftd2xx.dll) under Wine, which runs without a display and keeps quiet.
# time-bound: 480
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_packages g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix wine wine64 googletest

# Wine's server outlives the last program for a while: stop it at the end.
export WINEPREFIX=$ZOLT_ROOT/build/mingw/wine
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

cmake --preset mingw >/dev/null
cmake --build --preset mingw -j"$(jobs)"
echo "zolt.dll exports:"
x86_64-w64-mingw32-objdump -p build/mingw/bin/zolt.dll |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p'
ctest --preset mingw -j"$(jobs)"
