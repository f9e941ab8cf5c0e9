# SPDX-License-Identifier: MIT
# zolt.dll for 32-bit Windows, cross-built with MinGW-w64: its export table
# (plain names at the .def's ordinals), then the same tests as the 64-bit
# stage under 32-bit Wine, and the check that each __stdcall function keeps
# its caller's stack balanced. 32-bit Wine needs Debian's i386 architecture,
# which the first run adds (a second apt-get update).
# Measured: about 330 s for the packages on a fresh machine (i386 added,
# wine32 and its i386 libraries), 150 s for the build, 30 s for the tests.
# time-bound: 660
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_windows_packages x86
build_and_test_windows_preset mingw-x86
