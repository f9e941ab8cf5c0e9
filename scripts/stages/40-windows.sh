# SPDX-License-Identifier: MIT
# zolt.dll for 64-bit Windows, cross-built with MinGW-w64: its export table,
# then the unit tests, the D2XX binding tests (against a stand-in ftd2xx.dll),
# the export and version-resource checks, a Visual-Studio-style consumer
# (clang-cl, lld-link, zolt.lib), and the C host example and tests/virtual_d2xx
# against the virtual ftd2xx.dll, under 64-bit Wine, which runs without a
# display and keeps quiet.
# Measured with the packages there: the build from scratch takes about 90 s of
# CPU (near 60 s on 2 idle cores; 270 s here, on 2 cores at load 11), the tests
# 5 to 40 s. The packages of both Windows stages took 330 s on this machine.
# time-bound: 480
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_windows_packages x64
stage_installs_done
build_and_test_windows_preset mingw
