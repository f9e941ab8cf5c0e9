# SPDX-License-Identifier: MIT
# zolt.dll for 32-bit Windows, cross-built with MinGW-w64: its export table
# (plain names at the .def's ordinals), then the same tests as the 64-bit
# stage under 32-bit Wine, and the check that each __stdcall function keeps
# its caller's stack balanced. 32-bit Wine needs Debian's i386 architecture,
# which the first run adds (a second apt-get update).
# time-bound: 480 (idle on two cores, packages in place: about 90 s)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$ZOLT_ROOT"
ensure_build_tools
ensure_windows_packages x86
stage_installs_done
build_and_test_windows_preset mingw-x86
