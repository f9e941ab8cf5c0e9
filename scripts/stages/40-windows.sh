# SPDX-License-Identifier: MIT
# zolt.dll for 64-bit Windows, cross-built with MinGW-w64: its export table,
# then the unit tests, the D2XX binding tests (against a stand-in ftd2xx.dll),
# the export and version-resource checks, a Visual-Studio-style consumer
# (clang-cl, lld-link, zolt.lib), and the C host example and tests/virtual_d2xx
# against the virtual ftd2xx.dll, under 64-bit Wine, which runs without a
# display and keeps quiet.
# time-bound: 480 (idle on two cores, packages in place: about 98 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_windows_packages x64
stage_installs_done
build_and_test_windows_preset mingw
