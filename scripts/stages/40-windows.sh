# SPDX-License-Identifier: MIT
# zolt.dll for 64-bit Windows, cross-built with MinGW-w64: its export table,
# then the unit tests, the D2XX binding tests (against a stand-in ftd2xx.dll),
# the export and version-resource checks and a Visual-Studio-style consumer
# (clang-cl, lld-link, zolt.lib) under 64-bit Wine, which runs without a
# display and keeps quiet.
# Measured: about 40 s for the packages on a fresh machine (wine64, MinGW x64),
# 150 s for the build from scratch, 40 s for the tests, on 2 busy cores.
# time-bound: 480
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_windows_packages x64
build_and_test_windows_preset mingw
